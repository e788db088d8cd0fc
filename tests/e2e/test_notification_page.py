"""The page's Notification class and badging functions, in the real engine, against the native
side: a mock notification server records what arrives and clicks; a bus peer records the
launcher entry signals. Each test drives the driver page (fixtures/site/bridge/driver.js) and
reads the events the page's notifications received from a log the test keeps in the page.

Variant: notify-page (start page /bridge/driver.html).
"""

import harness
from notify_peers import GtkNotificationServer
from test_notifications import QUIET, NotificationTest

PORT = harness.port("notify-page")

# Keeps the events of the page's notifications in window.events, each as "name:type".
TRACK = """
    window.events = window.events || [];
    window.track = (n, name) => {
      for (const type of ["show", "close", "error", "click"]) {
        n.addEventListener(type, event => {
          window.events.push(name + ":" + type + (event.target === n ? "" : ":wrong-target"));
        });
      }
      return n;
    };"""


class PageTest(NotificationTest):
    port = PORT
    variant = "notify-page"

    def start(self, with_server=True):
        self.watch_site_errors(self.server)
        super().start(with_server)
        self.page.value(TRACK)
        # The window manager's first focus of the window counts as the user's coming back, which
        # would mark a notification raised before it as read: the cases begin once it is here.
        harness.wait_until(lambda: self.page.value("return document.hasFocus();"), 20, "focus")

    def events(self):
        return self.page.value("return window.events;")

    def wait_events(self, *wanted):
        def seen():
            events = self.events()
            return events if all(w in events for w in wanted) else None

        return harness.wait_until(seen, 20, f"the page events {wanted}")

    def signals(self):
        return [s["args"][1] for s in self.peer.launcher()]


class PageWithServer(PageTest):
    def setUp(self):
        super().setUp()
        self.start()

    def test_interface_and_native_round_trips(self):
        page = self.page
        # Permission: granted from the start, and what the page assigns.
        self.assertEqual(page.value("""
            const seen = [];
            const before = [Notification.permission,
                            await Notification.requestPermission(p => seen.push(p))];
            Notification.permission = "denied";
            const after = [Notification.permission,
                           await Notification.requestPermission(p => seen.push(p))];
            Notification.permission = "granted";
            return [before, after, seen];"""),
            [["granted", "granted"], ["denied", "denied"], ["granted", "denied"]])

        # Without arguments: empty title and body; the id passes the native check.
        self.assertEqual(page.value("""
            const n = track(new Notification(), "empty");
            return [n.title, n.body, n.tag, n.dir, n.data, n.silent, /^vekk-1-[a-z0-9]{1,8}$/.test(n._id),
                    Object.keys(n).includes("_id"), n instanceof EventTarget];"""),
            ["", "", "", "auto", None, False, True, False, True])
        notify = self.peer.wait_calls("Notify", 1)[0]["args"]
        self.assertEqual(notify[3:5], ["", ""])
        self.wait_events("empty:show")
        # A shown notification nobody reacted to raises the badge; the next click clears it.
        self.assertEqual(self.peer.wait_launcher(1)[-1]["args"][1],
                         {"count": 1, "count-visible": True})
        page.value("document.body.click();")
        self.assertEqual(self.peer.wait_launcher(2)[-1]["args"][1], {"count-visible": False})

        # An icon path gets the page's origin.
        self.assertEqual(page.value(
            'return track(new Notification("I", {icon: "/i.png"}), "icon").icon;'),
            f"http://127.0.0.1:{PORT}/i.png")
        self.peer.wait_calls("Notify", 2)

        # Click: the native click reaches onclick with the notification as target; assigning
        # null removes that handler, listeners stay.
        page.value("""
            window.clicked = [];
            window.c = track(new Notification("Click", {body: "me"}), "c");
            c.onclick = event => clicked.push(event.target === c ? "onclick" : "wrong");""")
        self.peer.wait_calls("Notify", 3)
        self.wait_events("c:show")
        self.peer.request("emit", member="ActionInvoked", signature="us", args=[3, "default"])
        self.wait_events("c:click")
        self.assertEqual(page.value("return clicked;"), ["onclick"])
        self.assertEqual(page.value("""
            c.onclick = null;
            const reads = c.onclick;
            window.__vekkNotificationClick(c._id);
            window.__vekkNotificationClick("vekk-999-never");
            return [reads, clicked, events.filter(e => e === "c:click").length];"""),
            [None, ["onclick"], 2])

        # Same tag: the first is closed (natively too) and only the second can be clicked.
        page.value("""window.a = track(new Notification("A", {tag: "t"}), "a");""")
        self.peer.wait_calls("Notify", 4)
        self.wait_events("a:show")
        page.value("""window.b = track(new Notification("B", {tag: "t"}), "b");""")
        self.wait_events("a:close", "b:show")
        self.assertIn([4], [c["args"] for c in self.peer.wait_calls("CloseNotification", 2)])
        page.value("window.__vekkNotificationClick(a._id); window.__vekkNotificationClick(b._id);")
        self.wait_events("b:click")
        self.assertNotIn("a:click", self.events())

        # Closed before its reply: withdrawn, "close" once, never "show".
        page.value("""
            window.q = track(new Notification("Quick"), "q");
            q.close(); q.close();""")
        self.peer.wait_calls("Notify", 6)

        def closed_once():
            return ([e for e in self.events() if e.startswith("q:")] == ["q:close"]
                    and [6] in [c["args"] for c in self.peer.calls("CloseNotification")])

        def seen():
            return self.events(), self.peer.calls("CloseNotification")

        harness.wait_until(closed_once, 10, "the quick notification closed", seen=seen)
        harness.assert_stays(closed_once, QUIET, "one close and no show of the quick one",
                             seen=seen)

        # The 201st live notification closes the oldest.
        page.value("""
            window.many = [];
            for (let i = 0; i < 201; i++) many.push(new Notification("m" + i));
            track(many[0], "m0");""")
        self.wait_events("m0:close")

    def test_dismissal_on_the_desktop_closes_the_notification(self):
        page = self.page
        page.value('window.d = track(new Notification("Dismiss", {body: "me"}), "d");')
        self.peer.wait_calls("Notify", 1)
        self.wait_events("d:show")
        # The user dismissed it (reason 2): the page hears "close" once.
        self.peer.request("emit", member="NotificationClosed", signature="uu", args=[1, 2])
        self.wait_events("d:close")
        # It is no longer live: a click report and close() change nothing, nothing is withdrawn.
        page.value("window.__vekkNotificationClick(d._id); d.close();")

        def dismissed_once():
            return ([e for e in self.events() if e.startswith("d:")] == ["d:show", "d:close"]
                    and self.peer.calls("CloseNotification") == [])

        harness.assert_stays(dismissed_once, QUIET, "one close and no withdrawal",
                             seen=lambda: (self.events(), self.peer.calls("CloseNotification")))

    def test_badging_interface(self):
        page = self.page
        base = self.plain_icon_digest()

        def badge(expression):
            return page.run(f"return await {expression};")

        self.assertEqual(badge("navigator.setAppBadge()"), {"ok": True, "value": None})
        self.assertEqual(self.peer.wait_launcher(1)[-1]["args"][1], {"count-visible": False})
        harness.wait_until(lambda: self.icon_digest() != base, 10, "the dot on the icon")
        for number, (value, count) in enumerate((("3.7", 3), ("1e6", 99999)), start=2):
            self.assertEqual(badge(f"navigator.setAppBadge({value})"), {"ok": True, "value": None})
            self.assertEqual(self.peer.wait_launcher(number)[-1]["args"][1],
                             {"count": count, "count-visible": True})
        sent = len(self.peer.wait_launcher(3))
        self.assertEqual(sent, 3)
        for value in ('"5"', "null", "NaN", "Infinity"):
            self.assertEqual(page.run(f"""
                try {{ await navigator.setAppBadge({value}); return "resolved"; }}
                catch (e) {{ return [e.name, e.message]; }}"""),
                {"ok": True, "value": ["TypeError", "Badge count must be a finite number."]})
        # The page manages the badge: notifications leave it alone, page clicks do not clear it.
        self.assertEqual(badge("navigator.setAppBadge(5)"), {"ok": True, "value": None})
        self.peer.wait_launcher(sent + 1)
        page.value('new Notification("while managed"); document.body.click();')
        self.peer.wait_calls("Notify", 1)
        harness.assert_stays(
            lambda: self.signals()[sent:] == [{"count": 5, "count-visible": True}], QUIET,
            "the page's badge of 5 alone", seen=lambda: self.signals()[sent:])
        for expression in ("navigator.setAppBadge(0)", "navigator.setAppBadge(-2)",
                           "navigator.clearAppBadge()"):
            self.assertEqual(badge(expression), {"ok": True, "value": None})
        self.assertEqual(self.peer.wait_launcher(sent + 4)[sent + 1:],
                         [{"path": self.peer.launcher()[-1]["path"],
                           "args": [self.peer.launcher()[-1]["args"][0],
                                    {"count-visible": False}]}] * 3)
        harness.wait_until(lambda: self.icon_digest() == base, 10, "the icon without badge")


class PageWithoutServer(PageTest):
    """The notification service reports no clicks: a window focus soon after a notification
    raised in the background counts as its click. GNOME Shell's own interface, which GIO hands
    notifications to, stands in for the desktop; without it nothing shows a notification."""

    def test_nothing_to_show_it(self):
        self.start(with_server=False)
        self.page.value('window.n = track(new Notification("nobody"), "n");')
        self.wait_events("n:error")
        # A failed notification is not live: a click report reaches nothing.
        self.page.value("window.__vekkNotificationClick(n._id); n.close();")
        harness.assert_stays(lambda: self.events() == ["n:error"], QUIET, "the error alone",
                             seen=self.events)

    def test_focus_approximation(self):
        GtkNotificationServer(self.env)
        self.start(with_server=False)
        page = self.page
        # The page can report before its window has taken the focus the window manager gives it.
        harness.wait_until(lambda: page.value("return document.hasFocus();"), 20, "focus")

        # Raised while the page has the focus: never a candidate.
        page.value('window.f = track(new Notification("focused"), "f");')
        self.wait_events("f:show")
        self.take_focus_away()
        self.window.activate()
        harness.wait_until(lambda: page.value("return document.hasFocus();"), 20, "focus")

        # Two in the background, then focus within the minute: the later one is clicked.
        self.take_focus_away()
        page.value("""
            window.x = track(new Notification("x"), "x");
            window.y = track(new Notification("y"), "y");""")
        self.wait_events("x:show", "y:show")
        self.window.activate()
        self.wait_events("y:click")

        # The user clicked in the page first: no click on focus.
        self.take_focus_away()
        page.value('window.z = track(new Notification("z"), "z");')
        self.wait_events("z:show")
        page.value("document.body.click();")
        self.window.activate()

        # More than a minute later: no click (the page's clock is moved on).
        self.take_focus_away()
        page.value('window.late = track(new Notification("late"), "late");')
        self.wait_events("late:show")
        page.value("""
            const now = Date.now.bind(Date), start = now();
            Date.now = () => now() + 60001 + (now() - start);""")
        self.window.activate()
        def clicks():
            return [e for e in self.events() if e.endswith(":click")]

        harness.wait_until(lambda: clicks() == ["y:click"], 10, "the one click", seen=clicks)
        harness.assert_stays(lambda: clicks() == ["y:click"], QUIET, "the one click alone",
                             seen=clicks)


if __name__ == "__main__":
    harness.main()
