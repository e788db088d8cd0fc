"""The ways back to a hidden program: the tray icon (a StatusNotifierItem seen by a tray host of
the test's own on the private session bus), a second launch (single instance), and the
activation shortcut (a global key grab).

Variants, each on a port of its own: chrome-tray (hide_on_close, single window, shortcut
Ctrl+Shift+K), chrome-tray-multi (multi_window), chrome-badkey (a shortcut that does not
parse).
"""

import json
import time

import harness
import xwindows
import sni_watcher

START_TIMEOUT = 20
IDENTIFIER = "online.ombrel.desktop"
# The program drops a press of the activation shortcut that comes less than this long after the
# last press it acted on.
SHORTCUT_REST = 0.3


class ChromeTray(harness.E2ETestCase):
    port = None

    def serve(self, port):
        server = harness.FixtureServer(port, harness.SITE_DIR)
        self.addCleanup(server.close)
        return server

    @property
    def bus(self):
        return self.env.vars["DBUS_SESSION_BUS_ADDRESS"]

    def start_watcher(self):
        watcher = sni_watcher.Watcher(self.bus)
        self.addCleanup(watcher.close)
        return watcher

    def client(self, service):
        client = sni_watcher.ItemClient(self.bus, service)
        self.addCleanup(client.close)
        return client

    def start_shown(self, variant, server):
        app = self.env.start_app(variant)
        server.wait_for_report(lambda r: r.kind == "loaded" and r.request.time >= app.started,
                               START_TIMEOUT)
        window, _ = app.wait_for_visible_window(START_TIMEOUT)
        return app, window

    def key(self, *keys):
        xwindows.key(self.env.vars, *keys)

    def wait_visible(self, app, count, what, timeout=10):
        return harness.wait_until(lambda: len(app.visible_windows()) == count or None,
                                  timeout, what)

    def wait_toggled(self, app, count, what):
        """Waits for a press of the shortcut to show `count` windows; returns the moment the
        test saw it, which is after the program acted on the press."""
        self.wait_visible(app, count, what)
        return time.monotonic()

    @staticmethod
    def rest_after(toggled_at):
        """Lets the shortcut's rest after the press that the test saw act at `toggled_at` run
        out: only what remains of it once the test has seen the toggle."""
        time.sleep(max(0.0, toggled_at + SHORTCUT_REST - time.monotonic()))

    # Tray icon ----------------------------------------------------------------------------------

    def test_tray_item_menu_activate_and_quit(self):
        server = self.serve(harness.port("chrome-tray"))
        watcher = self.start_watcher()
        app, window = self.start_shown("chrome-tray", server)
        shown = window.info()
        _, service = watcher.wait_for_item()
        tray = self.client(service)

        self.assertEqual([label for _, label, _ in tray.menu_entries()], ["Hide", "Show", "Quit"])
        self.assertTrue(all(enabled for _, _, enabled in tray.menu_entries()))
        sizes = [(w, h, len(data)) for w, h, data in tray.property("IconPixmap")]
        self.assertTrue(sizes and all(n == w * h * 4 for w, h, n in sizes), sizes)

        # A left click (the host's Activate) hides all windows, the next shows them again.
        tray.activate()
        self.wait_visible(app, 0, "the windows to be hidden by the tray icon")
        tray.activate()
        self.wait_visible(app, 1, "the windows to be shown by the tray icon")
        tray.click("Hide")
        self.wait_visible(app, 0, "the windows to be hidden by the tray menu")
        tray.click("Show")
        self.wait_visible(app, 1, "the windows to be shown by the tray menu")

        # The shell's own entry ("vekk-tray") was removed before it could register.
        harness.assert_stays(lambda: len(watcher.items) == 1, 0.5, "one registered tray item",
                             seen=lambda: watcher.items)

        tray.click("Quit")
        self.assertEqual(app.wait(timeout=10), 0, app.stderr())
        state = json.loads((self.env.data_home / IDENTIFIER / ".window-state.json").read_text())
        # The window's size: the configured 900 x 640 is the page's, the menu bar sits above it.
        self.assertEqual((state["vekk"]["width"], state["vekk"]["height"]),
                         (shown.width, shown.height))
        self.assertEqual(shown.width, 900)
        self.assertTrue(640 < shown.height < 700, shown)
        self.assertTrue(state["vekk"]["visible"])

    def test_tray_menu_with_multi_window_and_a_second_launch_opens_a_window(self):
        server = self.serve(harness.port("chrome-tray-multi"))
        watcher = self.start_watcher()
        app, _ = self.start_shown("chrome-tray-multi", server)
        _, service = watcher.wait_for_item()
        self.assertEqual([label for _, label, _ in self.client(service).menu_entries()],
                         ["New Window", "Hide", "Show", "Quit"])

        second = self.env.start_app("chrome-tray-multi")
        self.assertEqual(second.wait(timeout=START_TIMEOUT), 0, second.stderr())
        # The new window is built at once and shown when its page has loaded.
        self.wait_visible(app, 2, "the window that the second launch opened", timeout=15)
        self.assertEqual(len(app.windows()), 2)

    def test_without_a_tray_host_the_item_registers_when_one_appears(self):
        server = self.serve(harness.port("chrome-tray"))
        app, _ = self.start_shown("chrome-tray", server)
        app.wait_for_stderr(r"^\[Vekk\] No tray host on the session bus", 10)
        watcher = self.start_watcher()
        _, service = watcher.wait_for_item()
        tray = self.client(service)
        tray.activate()
        self.wait_visible(app, 0, "the windows to be hidden by the late tray host")
        self.assertIsNone(app.returncode)

    # Single instance ------------------------------------------------------------------------------

    def test_second_launch_shows_the_hidden_main_window(self):
        server = self.serve(harness.port("chrome-tray"))
        app, window = self.start_shown("chrome-tray", server)
        window.request_close()
        self.wait_visible(app, 0, "the main window to be hidden by its close button")

        second = self.env.start_app("chrome-tray")
        self.assertEqual(second.wait(timeout=START_TIMEOUT), 0, second.stderr())
        # The first program has run its callback before the second one ended.
        shown = app.visible_windows()
        self.assertEqual([w for w, _ in shown], [window])
        self.assertEqual(len(app.windows()), 1)
        self.assertEqual(len([r for r in server.requests("/chrome/page.html")]), 1)

    def test_without_a_session_bus_every_launch_is_its_own(self):
        server = self.serve(harness.port("chrome-badkey"))
        no_bus = {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.env.root}/no-bus"}
        first = self.env.start_app("chrome-badkey", extra_env=no_bus)
        first.wait_for_visible_window(START_TIMEOUT)
        second = self.env.start_app("chrome-badkey", extra_env=no_bus)
        second.wait_for_visible_window(START_TIMEOUT)
        for app in (first, second):
            self.assertIsNone(app.returncode)
            lines = [l for l in app.stderr().splitlines()
                     if "running as an independent instance" in l]
            self.assertEqual(len(lines), 1, app.stderr())
            self.assertTrue(lines[0].startswith("[Vekk] No session bus"), lines[0])

    # Activation shortcut ------------------------------------------------------------------------------

    def test_activation_shortcut_toggles_once_per_stroke(self):
        server = self.serve(harness.port("chrome-tray"))
        app, window = self.start_shown("chrome-tray", server)
        # The X server repeats a held key here: a plain key held in the page arrives repeated.
        window.activate()
        xwindows.key_down(self.env.vars, "a")
        try:
            harness.wait_until(
                lambda: [r for r in server.reports("key") if r.data["data"]["repeat"]], 10,
                "auto-repeated key presses in the page")
        finally:
            xwindows.key_up(self.env.vars, "a")

        self.key("ctrl+shift+k")
        hidden_at = self.wait_toggled(app, 0, "the shortcut to hide the windows")
        self.rest_after(hidden_at)
        self.key("ctrl+shift+k")
        shown_at = self.wait_toggled(app, 1, "the shortcut to show the windows")

        # Held for well over the repeat delay: one toggle, and the release does not toggle back.
        self.rest_after(shown_at)
        xwindows.key_down(self.env.vars, "ctrl+shift+k")
        self.wait_visible(app, 0, "the held shortcut to hide the windows")
        harness.assert_stays(lambda: app.visible_windows() == [], 1.5,
                             "the windows hidden while the shortcut is held", interval=0.05,
                             seen=app.visible_windows)
        xwindows.key_up(self.env.vars, "ctrl+shift+k")
        harness.assert_stays(lambda: app.visible_windows() == [], 1.0,
                             "the windows hidden after the held shortcut's release",
                             seen=app.visible_windows)
        # The key never reached the page: the grab takes it.
        self.assertEqual([r for r in server.reports("key") if r.data["data"]["key"] in "kK"], [])

    def test_unparsable_shortcut_is_reported_and_the_program_runs(self):
        server = self.serve(harness.port("chrome-badkey"))
        app, _ = self.start_shown("chrome-badkey", server)
        app.wait_for_stderr(
            r"^\[Vekk\] Invalid activation shortcut 'Ctrl\+Shift\+Nope': unknown key 'Nope'$", 5)
        self.assertNotIn("Failed to bind", app.stderr())
        self.assertIsNone(app.returncode)


if __name__ == "__main__":
    harness.main()
