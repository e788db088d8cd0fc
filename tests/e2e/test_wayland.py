"""The program in a Wayland session: weston's headless backend, GDK's Wayland backend and no X
display at all. Start, the page and its bridge, close to hide, a second launch, and every way to
quit (the menu bar's Quit, the tray's Quit, SIGTERM, SIGINT, SIGHUP), each ending with status 0
within a few seconds and with the last URL and the window state stored.

No X tool works here, so the test watches what the program itself shows: the page's reports
(its load, each change of its visibility, the bridge's answer), the launcher entry on the bus, the
tray item's D-Bus menu through a tray host of the test's own (sni_watcher.py), and the menu bar
through the accessibility tree (atspi_probe.py, as a screen reader reads and clicks it).

Variant wl-basic: hide_on_close, restore_last_url, the tray on, one window and an
activation shortcut, which a Wayland session cannot bind (one line says so).
"""

import json
import shutil
import signal
import time

import harness
import notify_peers
import sni_watcher

VARIANT = "wl-basic"
PORT = harness.port(VARIANT)
START_URL = f"http://127.0.0.1:{PORT}/wl/home.html"
IDENTIFIER = "online.ombrel.desktop"
START_TIMEOUT = 45  # a program start on a loaded machine
EXIT_TIMEOUT = 5
# The lines a start without a tray host under Wayland prints, and nothing else.
EXPECTED_LINES = (
    "[Vekk] No tray host on the session bus; the tray icon appears when one starts",
    "[Vekk] Failed to bind global shortcut 'CmdOrCtrl+Shift+K': global shortcuts need an X11 "
    "display",
)


class Wayland(harness.E2ETestCase):
    port = PORT
    accessibility_bus = True
    wayland = True

    # Helpers ----------------------------------------------------------------------------------

    @property
    def data_dir(self):
        return self.env.data_home / IDENTIFIER

    def start(self, accessible=False):
        """Starts the variant and waits until its page has loaded and been shown."""
        extra = {"NO_AT_BRIDGE": None} if accessible else None
        app = self.env.start_app(VARIANT, extra_env=extra)
        self.server.wait_for_report(
            lambda r: r.kind == "loaded" and r.request.time >= app.started, START_TIMEOUT)
        self.wait_visibility(app, "visible")
        return app

    def visibility(self, since):
        """The page's visibility as its last report after `since` gave it, or None."""
        reports = [r for r in self.server.reports()
                   if r.kind in ("loaded", "visibility") and r.request.time >= since]
        return reports[-1].data["data"] if reports else None

    def wait_visibility(self, app, state, since=None):
        since = app.started if since is None else since
        harness.wait_until(lambda: self.visibility(since) == state, START_TIMEOUT,
                           f"the page to be {state}")

    def probe(self, app, *args):
        return harness.atspi_probe(self.env, args[0], app.pid, *args[1:])

    def click_menu(self, app, menu, item):
        # Until the bridge has registered the window its menus are not found.
        harness.wait_until(lambda: self.probe(app, "menu", menu, item), START_TIMEOUT,
                           f"{menu} > {item} to be clicked through the accessibility tree")

    def assert_only_expected_lines(self, app):
        lines = [line for line in app.stderr().splitlines() if line.startswith("[Vekk] ")]
        self.assertEqual(sorted(lines), sorted(EXPECTED_LINES), app.stderr())

    def assert_quit_cleanly(self, app, how, size=None):
        started = time.monotonic()
        status = app.wait(EXIT_TIMEOUT)
        self.assertEqual(status, 0, f"exit status after {how}")
        self.assertLess(time.monotonic() - started, EXIT_TIMEOUT)
        self.assertEqual((self.data_dir / "last-url.txt").read_text(), START_URL)
        state = json.loads((self.data_dir / ".window-state.json").read_text())
        saved = (state["vekk"]["width"], state["vekk"]["height"])
        if size is not None:
            self.assertEqual(saved, size)
        else:
            # The configured 1200 x 780 is the page's; the menu bar sits above it.
            self.assertEqual(saved[0], 1200)
            self.assertTrue(780 < saved[1] < 840, saved)
        return state["vekk"]

    # Tests ------------------------------------------------------------------------------------

    def test_page_bridge_hide_second_launch_and_sigterm(self):
        """The page loads in a shown window and its bridge call is answered; the launcher entry
        gets the badge. File > Close Window hides the window, a second launch shows it again, and
        SIGTERM ends the program with status 0, the last URL and the window state stored."""
        peer = notify_peers.BusPeer(self.env)
        app = self.start(accessible=True)
        bridge = self.server.wait_for_report(lambda r: r.kind == "bridge", START_TIMEOUT)
        self.assertEqual(bridge.data["data"], {"ok": True, "value": None})
        update = harness.wait_until(lambda: peer.launcher(), START_TIMEOUT, "the launcher entry")
        self.assertEqual(update[0]["args"][0], f"application://{IDENTIFIER}.desktop")
        self.assertEqual(update[0]["args"][1]["count"], 7)
        self.assert_only_expected_lines(app)

        hidden_at = time.monotonic()
        self.click_menu(app, "File", "Close Window")
        self.wait_visibility(app, "hidden", since=hidden_at)
        self.assertIsNone(app.returncode)

        shown_at = time.monotonic()
        second = self.env.start_app(VARIANT)
        self.assertEqual(second.wait(START_TIMEOUT), 0)
        self.wait_visibility(app, "visible", since=shown_at)

        app.proc.send_signal(signal.SIGTERM)
        self.assert_quit_cleanly(app, "SIGTERM")

    def test_quit_from_the_menu_bar(self):
        """Vekk > Quit, clicked through the accessibility tree."""
        app = self.start(accessible=True)
        self.click_menu(app, "Vekk", "Quit")
        self.assert_quit_cleanly(app, "the menu's Quit")

    def test_quit_from_the_tray(self):
        """The tray item's "Quit", clicked through its D-Bus menu as a tray host does."""
        watcher = sni_watcher.Watcher(self.env.vars["DBUS_SESSION_BUS_ADDRESS"])
        self.addCleanup(watcher.close)
        app = self.start()
        _, service = watcher.wait_for_item(START_TIMEOUT)
        tray = sni_watcher.ItemClient(self.env.vars["DBUS_SESSION_BUS_ADDRESS"], service)
        self.addCleanup(tray.close)
        tray.click("Quit")
        self.assert_quit_cleanly(app, "the tray's Quit")

    def test_size_is_restored_and_a_position_left_as_it_was(self):
        """A compositor places windows itself: a position saved in an X11 session is neither
        applied nor overwritten, while the saved size is restored and saved again."""
        saved = {"width": 1000, "height": 700, "x": 321, "y": 123, "maximized": False,
                 "visible": True, "decorated": True, "fullscreen": False}
        self.data_dir.mkdir(parents=True)
        (self.data_dir / ".window-state.json").write_text(json.dumps({"vekk": saved}))
        app = self.start()
        harness.wait_until(
            lambda: [r.data["data"] for r in self.server.reports("width")][-1:] == [1000],
            START_TIMEOUT, "the page to be 1000 pixels wide")
        app.proc.send_signal(signal.SIGTERM)
        state = self.assert_quit_cleanly(app, "SIGTERM", size=(1000, 700))
        self.assertEqual((state["x"], state["y"]), (321, 123))
        self.assert_only_expected_lines(app)

    def test_signals_end_the_program_cleanly(self):
        for signum in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signum.name):
                shutil.rmtree(self.data_dir, ignore_errors=True)
                app = self.start()
                app.proc.send_signal(signum)
                self.assert_quit_cleanly(app, signum.name)


if __name__ == "__main__":
    harness.main()
