"""The application menu driven as a user drives it (its keys, and the menu bar opened with F10
and walked with the arrow keys), window-state persistence across starts, Clear Cache & Restart
and the install step.

Variant chrome-menu ( multi_window, enable_find, hide_on_close).
"""

import configparser
import json
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import harness
import xwindows
from xwindows import run_tool

START_TIMEOUT = 20
IDENTIFIER = "online.ombrel.desktop"
VARIANT = "chrome-menu"
START_URL = f"http://127.0.0.1:{harness.port(VARIANT)}/chrome/page.html#start"
# Keys that the page scripts answer: the page sees them first, and the menu does not act on them
# again. (Those that
# reload, navigate, open the find panel or go full screen are left out: the page would change
# under the test.)
PAGE_KEYS = ("ctrl+g", "ctrl+shift+g", "ctrl+equal", "ctrl+minus", "ctrl+0",
             "ctrl+bracketright")
# Keys of the "Window" submenu's "Toggle Always on Top" once F10 has opened the bar: go to the
# sixth submenu, past Minimize and Maximize (the separator is skipped).
ALWAYS_ON_TOP = ("Right", "Right", "Right", "Right", "Right", "Down", "Down", "Down", "Return")


class ChromeMenu(harness.E2ETestCase):
    port = harness.port(VARIANT)

    def start_shown(self, extra_env=None):
        app = self.env.start_app(VARIANT, extra_env=extra_env)
        report = self.server.wait_for_report(
            lambda r: r.kind == "loaded" and r.request.time >= app.started, START_TIMEOUT)
        window, _ = app.wait_for_visible_window(START_TIMEOUT)
        window.activate()
        return app, window, report

    def keys(self, *keys):
        for key in keys:
            xwindows.key(self.env.vars, key)

    def clipboard(self):
        result = run_tool(["xclip", "-o", "-selection", "clipboard"], self.env.vars)
        return result.stdout if result.returncode == 0 else None

    def key_reports(self, since):
        """The page's key reports since `since`, in the order the page saw the keys."""
        return sorted((r.data["data"] for r in self.server.reports("key")
                       if r.request.time >= since), key=lambda key: key["number"])

    def loaded_after(self, since, path):
        return self.server.wait_for_report(
            lambda r: r.kind == "loaded" and r.request.time >= since
            and r.data["href"].split("#")[0].endswith(path), START_TIMEOUT)

    def test_menu_keys_and_items(self):
        app, window, _ = self.start_shown()
        info = window.info()
        self.assertEqual(info.wm_class, (IDENTIFIER, IDENTIFIER))

        # Copy URL: the whole address with its fragment, no line break. The page sees the key
        # first and leaves it to the menu.
        since = time.monotonic()
        self.keys("ctrl+l")
        copied = harness.wait_until(self.clipboard, 20, "the URL on the clipboard")
        self.assertEqual(copied, START_URL)

        # The page's own keys reach the page, one report each.
        self.keys(*PAGE_KEYS)
        reports = harness.wait_until(
            lambda: (lambda r: r if len([k for k in r if k["key"] != "Control"
                                         and k["key"] != "Shift"]) > len(PAGE_KEYS) else None)(
                self.key_reports(since)), 10, "the page's keys in the page")
        keys = [(k["key"].lower(), k["ctrl"], k["shift"]) for k in reports
                if k["key"] not in ("Control", "Shift")]
        self.assertEqual(keys, [("l", True, False), ("g", True, False), ("g", True, True),
                                ("=", True, False), ("-", True, False), ("0", True, False),
                                ("]", True, False)])
        self.assertFalse(window.info().fullscreen, "F11 was taken from the page")

        # Go Home from another page returns to the configured start address.
        self.server.alias("/chrome/other.html", "chrome/page.html")
        since = time.monotonic()
        self.keys("n")
        self.loaded_after(since, "/chrome/other.html")
        since = time.monotonic()
        self.keys("ctrl+shift+h")
        home = self.loaded_after(since, "/chrome/page.html")
        self.assertEqual(home.data["href"], START_URL)

        # Toggle Always on Top, twice, through the menu bar.
        harness.menu_keys(self.env.vars, app.pid, ALWAYS_ON_TOP)
        harness.wait_until(lambda: "_NET_WM_STATE_ABOVE" in window.info().net_wm_state, 20,
                           "the window to stay on top")
        harness.menu_keys(self.env.vars, app.pid, ALWAYS_ON_TOP)
        harness.wait_until(lambda: "_NET_WM_STATE_ABOVE" not in window.info().net_wm_state, 20,
                           "the window to leave the top")

        # New Window, then Quit from the keyboard.
        self.keys("ctrl+n")
        harness.wait_until(lambda: len(app.visible_windows()) == 2, 10, "the new window")
        self.keys("ctrl+q")
        self.assertEqual(app.wait(timeout=10), 0, app.stderr())

    def test_window_state_survives_a_restart(self):
        state_file = self.env.data_home / IDENTIFIER / ".window-state.json"
        app, window, _ = self.start_shown()
        window.configure(width=700, height=500)
        sized = harness.wait_until(
            lambda: (lambda i: i if (i.width, i.height) == (700, 500) else None)(window.info()),
            20, "the window's new size", seen=window.info)
        window.configure(x=260, y=140)
        moved = harness.wait_until(
            lambda: (lambda i: i if (i.x, i.y) != (sized.x, sized.y) else None)(window.info()),
            20, "the window's new place", seen=window.info)
        self.assertEqual((moved.width, moved.height), (700, 500))
        self.keys("ctrl+q")
        self.assertEqual(app.wait(timeout=10), 0, app.stderr())
        saved = json.loads(state_file.read_text())["vekk"]
        self.assertEqual((saved["width"], saved["height"]), (700, 500))

        again, window, _ = self.start_shown()
        info = window.info()
        self.assertEqual((info.x, info.y, info.width, info.height),
                         (moved.x, moved.y, moved.width, moved.height))
        self.assertNotIn("window state", again.stderr())
        again.stop()

        # A damaged file gives the configured geometry and one line.
        state_file.write_text('{"vekk": {"width": "wide"')
        third, window, _ = self.start_shown()
        info = window.info()
        # The configured 900 x 640 is the page's; the menu bar sits above it.
        self.assertEqual(info.width, 900)
        self.assertTrue(640 < info.height < 700, info)
        lines = [l for l in third.stderr().splitlines() if "window state" in l]
        self.assertEqual(len(lines), 1, third.stderr())
        self.assertTrue(lines[0].startswith("[Vekk] Ignoring the window state"), lines[0])

    def test_clear_cache_and_restart(self):
        app, _, first = self.start_shown()
        self.assertIsNone(first.data["data"]["mark"])
        # The page has marked its storage; a plain restart would find the mark.
        since = time.monotonic()
        self.keys("ctrl+shift+BackSpace")
        self.assertEqual(app.wait(timeout=15), 0, app.stderr())
        report = self.loaded_after(since, "/chrome/page.html")
        self.assertIsNone(report.data["data"]["mark"], "the website data survived the restart")

    def test_install_step(self):
        cmake = shutil.which("cmake")
        if cmake is None:
            self.skipTest("cmake is not on PATH")
        prefix = Path(tempfile.mkdtemp(prefix="vekk-install-"))
        self.addCleanup(shutil.rmtree, prefix, ignore_errors=True)
        result = subprocess.run([cmake, "--install", str(harness.BIN_DIR.parent), "--prefix",
                                 str(prefix)], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        program = prefix / "bin" / "vekk-ombrel"
        self.assertTrue(program.resolve().is_file())
        self.assertTrue((program.resolve().parent / "libvekk-webext.so").is_file())
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(prefix / "share" / "applications" / f"{IDENTIFIER}.desktop")
        section = entry["Desktop Entry"]
        self.assertEqual(section["Name"], "Ombrel")
        self.assertEqual(section["Exec"], str(program))
        self.assertEqual(section["Icon"], IDENTIFIER)
        self.assertEqual(section["StartupWMClass"], IDENTIFIER)
        icon = prefix / "share" / "icons" / "hicolor" / "512x512" / "apps" / f"{IDENTIFIER}.png"
        self.assertEqual(icon.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    harness.main()
