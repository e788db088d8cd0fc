"""Native notifications and the launcher badge, seen from the desktop's side of the session bus.

A mock notification server (python3-dbusmock's notification daemon, with the "actions"
capability) records what the program sends it and emits the signals a user's click would; a bus
peer records the launcher entry signals. Pages call the commands through the page bridge of the
driver page (fixtures/site/bridge/driver.js), as the main page script does.

Variant: notify (start page /bridge/driver.html).
"""

import stat
import struct
import subprocess
import urllib.parse
from pathlib import Path

import harness
from notify_peers import BusPeer, GtkNotificationServer, start_notification_server
from test_bridge import PageDriver
import xwindows

PORT = harness.port("notify")
START_TIMEOUT = 30
IDENTIFIER = "online.ombrel.desktop"
DEMANDS_ATTENTION = "_NET_WM_STATE_DEMANDS_ATTENTION"
# How long to watch for something that must not happen; what does happen shows well within it.
QUIET = 1.5
NO_SERVER = ("Failed to show notification: no notification server on the session bus (nothing "
             "owns or can start org.freedesktop.Notifications or org.gtk.Notifications)")


def send(page, id, title="Hello", body="World", icon=""):
    return page.invoke("send_notification",
                       {"params": {"id": id, "title": title, "body": body, "icon": icon}})


def resolved(value=None):
    return {"ok": True, "value": value}


def rejected(text):
    return {"ok": False, "error": text}


class NotificationTest(harness.E2ETestCase):
    port = PORT
    variant = "notify"
    server_capabilities = "body actions"

    def start(self, with_server=True):
        if with_server:
            start_notification_server(self.env, self.server_capabilities)
        self.peer = BusPeer(self.env)
        self.driver = PageDriver([self.server])
        self.app = self.env.start_app(self.variant)
        self.page = self.driver.new_page(timeout=START_TIMEOUT)
        self.window, _ = self.app.wait_for_visible_window(START_TIMEOUT)

    def state(self):
        info = self.window.info()
        self.assertIsNotNone(info)
        return info

    def take_focus_away(self):
        """Gives the focus to another program's window, shown the first time."""
        if not getattr(self, "elsewhere", None):
            other = subprocess.Popen(["xmessage", "-geometry", "+900+700", "elsewhere"],
                                     env=self.env.vars, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
            self.addCleanup(harness._stop_process_group, other)
            def shown():
                found = xwindows.visible_windows_of_class(self.env.vars, "Xmessage")
                return found[0] if found else None

            self.elsewhere = harness.wait_until(shown, 10, "the other window")
        self.elsewhere.activate()
        harness.wait_until(lambda: not self.page.value("return document.hasFocus();"), 20,
                           "the page to lose the focus")

    def icon_digest(self):
        digest = self.window.property_digest("_NET_WM_ICON")
        self.assertIsNotNone(digest, "the window has no icon")
        return digest

    def plain_icon_digest(self):
        """The digest of the program's own icons, once the window has them: it gets them only
        once it is on screen."""
        harness.wait_until(lambda: self.window.icon_sizes() == xwindows.PROGRAM_ICON_SIZES, 20,
                           "the program's icons on its window")
        return self.icon_digest()


class NativeNotifications(NotificationTest):
    def setUp(self):
        super().setUp()
        self.start()

    def test_delivery_withdrawal_click_and_refusals(self):
        # A notification reaches the server with the program's name, the text, the click action
        # and the desktop entry.
        self.assertEqual(send(self.page, "n1", "Hello", "World"),
                         resolved({"nativeClick": True, "suppressed": False}))
        notify = self.peer.wait_calls("Notify", 1)[0]["args"]
        app_name, replaces, _icon, title, body, actions, hints, timeout = notify
        self.assertEqual((app_name, replaces, title, body, timeout),
                         ("Ombrel", 0, "Hello", "World", -1))
        self.assertEqual(actions[0::2], ["default"])
        self.assertEqual(hints["desktop-entry"], IDENTIFIER)
        # The icon is named, not carried: one small PNG file for every notification.
        self.assertNotIn("image-data", hints)
        icon = Path(urllib.parse.unquote(urllib.parse.urlparse(hints["image-path"]).path))
        self.assertTrue(hints["image-path"].startswith("file://"), hints["image-path"])
        png = icon.read_bytes()
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", png[16:24]), (128, 128))
        self.assertEqual(stat.S_IMODE(icon.stat().st_mode), 0o600)

        # Withdrawal closes the server's notification of that id.
        self.assertEqual(self.page.invoke("close_notification", {"id": "n1"}), resolved())
        self.assertEqual(self.peer.wait_calls("CloseNotification", 1)[0]["args"], [1])
        # An id never shown: nothing to close, still a success.
        self.assertEqual(self.page.invoke("close_notification", {"id": "never"}), resolved())

        # A close that arrives before the server has answered Notify is carried out when the
        # id arrives.
        both = self.page.value("""
            const send = window.__SHELL__.invoke("send_notification",
                {params: {id: "n2", title: "Quick", body: "gone", icon: ""}});
            const close = window.__SHELL__.invoke("close_notification", {id: "n2"});
            return await Promise.all([send, close]);""")
        self.assertEqual(both, [{"nativeClick": True, "suppressed": False}, None])
        self.assertEqual([c["args"] for c in self.peer.wait_calls("CloseNotification", 2)],
                         [[1], [2]])

        # A click: the window comes back from the task bar, is focused, and the page's hook gets
        # the id; the server's notification is closed.
        self.page.value("""
            window.__VEKK__.notificationClick = id => { e2eReport("clicked", id); };""")
        self.assertEqual(send(self.page, "n3", "Click", "me")["ok"], True)
        self.peer.wait_calls("Notify", 3)
        self.window.minimize()
        harness.wait_until(lambda: self.state().wm_state == "Iconic", 10, "the window minimized")
        # A peer that is not the server cannot click.
        self.peer.request("forge", member="ActionInvoked", signature="us", args=[3, "default"])
        harness.assert_stays(
            lambda: self.server.reports("clicked") == [] and self.state().wm_state == "Iconic",
            QUIET, "no click and the window minimized",
            seen=lambda: (self.server.reports("clicked"), self.state()))
        # Another action than the click does nothing either.
        self.peer.request("emit", member="ActionInvoked", signature="us", args=[3, "other"])
        self.peer.request("emit", member="ActionInvoked", signature="us", args=[3, "default"])
        report = harness.wait_until(lambda: self.server.reports("clicked"), 10,
                                    "the page's click hook")
        self.assertEqual([r.data["data"] for r in report], ["n3"])
        info = harness.wait_until(
            lambda: (lambda i: i if i.viewable and i.wm_state == "Normal" else None)(self.state()),
            10, "the window shown again")
        self.assertTrue(info.viewable)
        harness.wait_until(lambda: self.page.value("return document.hasFocus();"), 10,
                           "the page to have the focus")
        self.assertEqual(self.peer.wait_calls("CloseNotification", 3)[2]["args"], [3])
        # A second click on the same, removed notification reaches nobody.
        self.peer.request("emit", member="ActionInvoked", signature="us", args=[3, "default"])
        harness.assert_stays(lambda: len(self.server.reports("clicked")) == 1, QUIET,
                             "one click", seen=lambda: self.server.reports("clicked"))

        # Refused ids, each after an attention request: the task bar shows the window wants
        # attention until the user comes to it.
        self.take_focus_away()
        self.assertNotIn(DEMANDS_ATTENTION, self.state().net_wm_state)
        for bad_id, text in (("", "Notification id must be 1-64 characters"),
                             ("a" * 65, "Notification id must be 1-64 characters"),
                             ("a.b", "Notification id must be alphanumeric, '-' or '_'"),
                             ("caf\u00e9", "Notification id must be alphanumeric, '-' or '_'")):
            self.assertEqual(send(self.page, bad_id), rejected(text))
        self.assertEqual(self.page.invoke("close_notification", {"id": "a|b"}),
                         rejected("Notification id must be alphanumeric, '-' or '_'"))
        harness.wait_until(lambda: DEMANDS_ATTENTION in self.state().net_wm_state, 10,
                           "the attention request")
        self.window.activate()
        harness.wait_until(lambda: DEMANDS_ATTENTION not in self.state().net_wm_state, 10,
                           "the attention request to end at focus")
        self.assertEqual(len(self.peer.calls("Notify")), 3)
        # Malformed arguments are refused before anything happens.
        self.assertEqual(
            self.page.invoke("send_notification", {"params": {"id": "x", "title": "t",
                                                              "body": 5, "icon": ""}})["ok"],
            False)
        self.assertEqual(len(self.peer.calls("Notify")), 3)

    def test_two_windows_show_one_of_the_same_message(self):
        # A second window (an in-app pop-up, "vekk-1") that runs the driver page too.
        self.page.value("""
            const popup = window.open();
            popup.location.href = "/bridge/driver.html?second";""")
        second = self.driver.new_page(lambda p: p.href.endswith("?second"), START_TIMEOUT)
        self.assertTrue(second.has_bridge)
        first = send(self.page, "w1", "Same", "message")
        # The same message from the other window, once the first is on the desktop.
        self.peer.wait_calls("Notify", 1)
        repeat = send(second, "w2", "Same", "message")
        self.assertEqual(first, resolved({"nativeClick": True, "suppressed": False}))
        self.assertEqual(repeat, resolved({"nativeClick": False, "suppressed": True}))
        self.peer.wait_calls("Notify", 1)
        harness.assert_stays(lambda: len(self.peer.calls("Notify")) == 1, QUIET,
                             "one Notify call", seen=lambda: self.peer.calls("Notify"))
        # Past the second, the other window's message is shown; a click on it goes to that
        # window's page.
        second.value("""
            window.__VEKK__.notificationClick = id => { e2eReport("clicked-second", id); };""")
        self.assertEqual(send(second, "w3", "Same", "message"),
                         resolved({"nativeClick": True, "suppressed": False}))
        self.peer.wait_calls("Notify", 2)
        self.peer.request("emit", member="ActionInvoked", signature="us", args=[2, "default"])
        report = harness.wait_until(lambda: self.server.reports("clicked-second"), 10,
                                    "the second page's click hook")
        self.assertEqual([r.data["data"] for r in report], ["w3"])
        self.assertEqual(self.peer.wait_calls("CloseNotification", 1)[0]["args"], [2])
        # Withdrawal is per window: in the first window the id "w3" names nothing.
        self.assertEqual(send(second, "w4", "Other", "message")["ok"], True)
        self.peer.wait_calls("Notify", 3)
        self.assertEqual(self.page.invoke("close_notification", {"id": "w4"}), resolved())
        harness.assert_stays(lambda: len(self.peer.calls("CloseNotification")) == 1, QUIET,
                             "one CloseNotification call",
                             seen=lambda: self.peer.calls("CloseNotification"))
        self.assertEqual(second.invoke("close_notification", {"id": "w4"}), resolved())
        self.assertEqual(self.peer.wait_calls("CloseNotification", 2)[1]["args"], [3])

    def test_same_window_repeats_are_shown(self):
        first = send(self.page, "r1", "Same", "text")
        second = send(self.page, "r2", "Same", "text")
        self.assertEqual([first, second],
                         [resolved({"nativeClick": True, "suppressed": False})] * 2)
        self.assertEqual(len(self.peer.wait_calls("Notify", 2)), 2)

    def test_launcher_badge(self):
        before = self.plain_icon_digest()

        def badge(command, args=None):
            return self.page.invoke(command, args)

        def last_signal(count):
            uri, properties = self.peer.wait_launcher(count)[-1]["args"]
            self.assertEqual(uri, f"application://{IDENTIFIER}.desktop")
            return properties

        steps = [
            ("increment_dock_badge", None, resolved(), {"count": 1, "count-visible": True}),
            ("increment_dock_badge", None, resolved(), {"count": 2, "count-visible": True}),
            ("set_dock_badge", {"count": 99999}, resolved(), {"count": 99999, "count-visible": True}),
            ("increment_dock_badge", None, resolved(), {"count": 99999, "count-visible": True}),
            ("set_dock_badge", {"count": 42}, resolved(), {"count": 42, "count-visible": True}),
            ("increment_dock_badge", None, resolved(), {"count": 43, "count-visible": True}),
            ("set_dock_badge", {"count": 100000}, resolved(), {"count-visible": False}),
            ("increment_dock_badge", None, resolved(), {"count": 1, "count-visible": True}),
            ("set_dock_badge", {}, resolved(), {"count-visible": False}),
            ("set_dock_badge", {"count": 5}, resolved(), {"count": 5, "count-visible": True}),
            ("clear_dock_badge", None, resolved(), {"count-visible": False}),
        ]
        for number, (command, args, answer, properties) in enumerate(steps, start=1):
            self.assertEqual(badge(command, args), answer, command)
            self.assertEqual(last_signal(number), properties, f"{command} {args}")
        sent = len(steps)
        # The icon is back as it was once the badge is cleared (the window manager's copy of it
        # follows a moment later).
        harness.wait_until(lambda: self.icon_digest() == before, 20, "the icon without badge")

        # A text badge: the launcher entry carries no count, the window icon shows it.
        sixteen = "\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00e4\u00f4\u00f6\u00fb\u00fc\u00e7" \
                  "\u00ee\u00ef\u00f1\u00df"
        self.assertEqual(len(sixteen), 16)
        self.assertEqual(badge("set_dock_badge", {"count": 5}), resolved())
        self.assertEqual(badge("set_dock_badge_label", {"label": "  " + sixteen + " "}),
                         resolved())
        self.assertEqual(last_signal(sent + 2), {"count-visible": False})
        harness.wait_until(lambda: self.icon_digest() != before, 20, "the badged icon")
        self.assertEqual(badge("set_dock_badge_label", {"label": sixteen + "x"}),
                         rejected("Badge label must be 16 characters or fewer"))
        # The refused label reset the count, so an increment starts again at 1.
        self.assertEqual(badge("increment_dock_badge"), resolved())
        self.assertEqual(last_signal(sent + 3), {"count": 1, "count-visible": True})
        harness.wait_until(lambda: self.icon_digest() != before, 20, "the badged icon")
        self.assertEqual(badge("set_dock_badge", {"count": 2.5})["ok"], False)
        self.assertEqual(badge("set_dock_badge_label", {"label": "   "}), resolved())
        self.assertEqual(last_signal(sent + 4), {"count-visible": False})
        harness.wait_until(lambda: self.icon_digest() == before, 20, "the icon without badge")
        self.assertEqual(len(self.peer.launcher()), sent + 4)


class MarkupServer(NotificationTest):
    server_capabilities = "body body-markup actions"

    def test_markup_is_escaped_for_a_server_that_reads_it(self):
        self.start()
        body = 'see <a href="file:///etc/passwd">this</a> & <b>that</b>'
        self.assertEqual(send(self.page, "m1", "T", body)["ok"], True)
        notify = self.peer.wait_calls("Notify", 1)[0]["args"]
        self.assertEqual(notify[4], 'see &lt;a href=&quot;file:///etc/passwd&quot;&gt;this&lt;/a&gt;'
                                    ' &amp; &lt;b&gt;that&lt;/b&gt;')


class WithoutNotificationServer(NotificationTest):
    def test_notification_service_path(self):
        # GNOME Shell's own interface, which GIO hands notifications to, stands in for the server.
        gtk = GtkNotificationServer(self.env)
        self.start(with_server=False)
        replies = [send(self.page, "s1", "Same", "text"), send(self.page, "s2", "Same", "text")]
        self.assertEqual(replies, [resolved({"nativeClick": False, "suppressed": False})] * 2)
        harness.wait_until(lambda: gtk.added() == ["Same", "Same"], 10,
                           "two notifications handed to org.gtk.Notifications",
                           seen=gtk.added)
        self.assertEqual(self.page.invoke("close_notification", {"id": "s1"}), resolved())
        self.assertEqual(send(self.page, "bad id"),
                         rejected("Notification id must be alphanumeric, '-' or '_'"))


class ServerComesAndGoes(NotificationTest):
    def test_the_server_is_followed_on_the_bus(self):
        self.start(with_server=False)
        # Nothing on the bus can show a notification: the page is told, not answered "shown".
        self.assertEqual(send(self.page, "early"), rejected(NO_SERVER))

        server = start_notification_server(self.env)

        # The program asks the server that came for its information and sends it the next ones,
        # with the click action.
        def native():
            reply = send(self.page, "late", "Late", "one")
            return reply["ok"] and reply["value"]["nativeClick"]

        harness.wait_until(native, 20, "a notification that goes to the new server")
        # (Those that went through GIO meanwhile reached the server too, without the action.)
        notify = harness.wait_until(
            lambda: (lambda calls: calls if calls and calls[-1]["args"][5] else None)(
                self.peer.calls("Notify")), 10, "the notification with its click action")
        self.assertEqual((notify[-1]["args"][3], notify[-1]["args"][5][0::2]),
                         ("Late", ["default"]))
        self.page.value("""
            window.__VEKK__.notificationClick = id => { e2eReport("clicked", id); };
            window.__VEKK__.notificationClosed = id => { e2eReport("closed", id); };""")
        self.peer.request("emit", member="ActionInvoked", signature="us",
                          args=[len(self.peer.calls("Notify")), "default"])
        report = harness.wait_until(lambda: self.server.reports("clicked"), 10, "the click")
        self.assertEqual([r.data["data"] for r in report], ["late"])

        # The user dismisses one (reason 2): its page hears of it. Another peer's signal of the
        # same shape, and the server's signal for an id the page withdrew itself, tell it nothing.
        self.assertEqual(send(self.page, "dismissed", "Dismiss", "me")["ok"], True)
        self.assertEqual(send(self.page, "withdrawn", "Withdraw", "me")["ok"], True)
        notify = harness.wait_until(
            lambda: (lambda calls: calls if calls[-1]["args"][3] == "Withdraw" else None)(
                self.peer.calls("Notify")), 10, "the two notifications on the server")
        # The mock numbers every notification it is given from 1, those GIO gave it included.
        ids = {call["args"][3]: number for number, call in enumerate(notify, start=1)}
        self.peer.request("forge", member="NotificationClosed", signature="uu",
                          args=[ids["Dismiss"], 2])
        self.assertEqual(self.page.invoke("close_notification", {"id": "withdrawn"}), resolved())
        self.peer.wait_calls("CloseNotification", 2)
        harness.assert_stays(lambda: self.server.reports("closed") == [], QUIET,
                             "no dismissal", seen=lambda: self.server.reports("closed"))
        self.peer.request("emit", member="NotificationClosed", signature="uu",
                          args=[ids["Dismiss"], 2])
        report = harness.wait_until(lambda: self.server.reports("closed"), 10, "the dismissal")
        self.assertEqual([r.data["data"] for r in report], ["dismissed"])
        # A second signal for the same notification reaches nobody.
        self.peer.request("emit", member="NotificationClosed", signature="uu",
                          args=[ids["Dismiss"], 2])
        harness.assert_stays(lambda: len(self.server.reports("closed")) == 1, QUIET,
                             "one dismissal", seen=lambda: self.server.reports("closed"))

        # The server goes away: the notifications after it are refused again.
        harness._stop_process_group(server)
        harness.wait_until(lambda: send(self.page, "gone") == rejected(NO_SERVER), 20,
                           "the refusal without a server")


if __name__ == "__main__":
    harness.main()
