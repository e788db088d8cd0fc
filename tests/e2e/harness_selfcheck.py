"""Checks the end-to-end harness itself against WebKitGTK's own MiniBrowser, a real GTK and
WebKit program that does not depend on this project's build.

Not part of the CTest suite: run it by hand after changing the harness or the test machine
(python3 -u tests/e2e/harness_selfcheck.py). It uses its own port in ports.txt (harness-selfcheck).
"""

import os
import subprocess
import time
import unittest
import urllib.request
from pathlib import Path

import harness

MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
PORT = harness.port("harness-selfcheck")


@unittest.skipUnless(MINIBROWSER.is_file(), "WebKitGTK's MiniBrowser is not installed")
class HarnessSelfCheck(harness.E2ETestCase):
    port = PORT

    def start_browser(self, path):
        return self.env.start_program(MINIBROWSER, args=[self.server.url(path)])

    def test_reports_windows_and_close(self):
        browser = self.start_browser("/config.html")
        # Both frames report; MiniBrowser defines no page configuration global.
        for frame in ("main", "child"):
            report = self.server.wait_for_report(
                lambda r, f=frame: r.kind == "config" and r.data["frame"] == f, timeout=20)
            self.assertIsNone(report.data["data"])
        self.assertTrue(self.server.requests("/config-frame.html"))

        window, info = browser.wait_for_visible_window(timeout=10)
        self.assertGreater(info.width, 100)
        self.assertEqual(info.wm_state, "Normal")
        self.assertFalse(info.fullscreen)
        shot = self.env.screenshot("browser")
        self.assertTrue(shot and shot.stat().st_size > 0)

        window.activate()
        window.key("F11")
        harness.wait_until(lambda: window.info().fullscreen, 10, "fullscreen")
        self.assertEqual(window.info().width, 1280)

        window.request_close()
        self.assertEqual(browser.wait(timeout=10), 0)

    def test_slow_page_and_programmed_routes(self):
        self.server.alias("/start", "slow.html", delay=0.5)
        browser = self.start_browser("/start?seconds=2")
        parsed = self.server.wait_for_report(lambda r: r.kind == "parsed", timeout=20)
        loaded = self.server.wait_for_report(lambda r: r.kind == "loaded", timeout=10)
        self.assertGreaterEqual(loaded.request.time - parsed.request.time, 1.8)
        start = self.server.requests("/start")[0]
        self.assertEqual(start.query, {"seconds": "2"})
        with self.assertRaises(TimeoutError):
            self.server.wait_for_report(lambda r: r.kind == "never", timeout=0.3)
        browser.stop()
        self.assertIsNotNone(browser.returncode)
        # A paced body arrives whole, its pieces the wait apart.
        body = bytes(range(256)) * (3 * harness.Response.PIECE // 256 + 1)
        self.server.route("/paced", harness.Response(body=body, piece_delay=0.2))
        began = time.monotonic()
        with urllib.request.urlopen(self.server.url("/paced"), timeout=10) as answer:
            self.assertEqual(answer.read(), body)
        self.assertGreaterEqual(time.monotonic() - began, 0.6)

    def test_isolation_and_clean_up(self):
        env = self.env
        self.assertTrue(str(env.vars["HOME"]).startswith(str(env.root)))
        self.assertEqual(os.stat(env.runtime_dir).st_mode & 0o777, 0o700)
        bus = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
            env=env.vars, capture_output=True, text=True, timeout=10)
        self.assertEqual(bus.returncode, 0, bus.stderr)
        sleeper = env.start_program("/bin/sleep", args=["600"])
        root, display = env.root, env.display
        env.close()
        self.assertIsNotNone(sleeper.returncode)
        self.assertFalse(root.exists())
        socket = Path("/tmp/.X11-unix") / f"X{display.lstrip(':')}"
        harness.wait_until(lambda: not socket.exists(), 5, "the X server to end")

    def test_no_display(self):
        env = harness.Environment(self.id() + ".nodisplay", display=False)
        try:
            self.assertNotIn("DISPLAY", env.vars)
            started = time.monotonic()
            app = env.start_program("/bin/sh", args=["-c", "echo out; echo err >&2; exit 3"])
            self.assertEqual(app.wait(timeout=5), 3)
            self.assertLess(time.monotonic() - started, 5)
            self.assertEqual(app.stdout(), "out\n")
            self.assertTrue(app.wait_for_stderr(r"^err$", timeout=1))
        finally:
            env.close()


if __name__ == "__main__":
    harness.main()
