"""The desktop's colour-scheme preference reaches the pages: a stand-in for the desktop portal's
settings (settings_portal.py) on the private session bus answers org.freedesktop.appearance
color-scheme and announces its changes; the page reads prefers-color-scheme. A theme the
configuration or the page sets wins over the desktop's.

Variants, on one port: theme-desktop (no theme configured), theme-configured (dark_mode on); both
open the bridge driver page (fixtures/site/bridge/driver.js).
"""

import json
import subprocess
from pathlib import Path

import harness
from notify_peers import SYSTEM_PYTHON
from test_bridge import PageDriver

PORT = harness.port("theme-desktop")
START_TIMEOUT = 30
PORTAL = Path(__file__).resolve().parent / "settings_portal.py"
# How long to watch for something that must not happen; what does happen shows well within it.
QUIET = 1.5
DARK, LIGHT, NO_PREFERENCE = 1, 2, 0


class SettingsPortal:
    """settings_portal.py on the test's session bus; `set(scheme)` changes the setting."""

    def __init__(self, env, scheme, *args):
        self.env = env
        self.log = env.artifacts / "settings-portal.log"
        out = open(self.log, "ab")
        env._stack.callback(out.close)
        self.proc = subprocess.Popen([SYSTEM_PYTHON, "-u", str(PORTAL), str(scheme), *args],
                                     env=env.vars, stdin=subprocess.PIPE, stdout=out,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        env._stack.callback(harness._stop_process_group, self.proc)
        self._wait(lambda lines: any(line.get("ready") for line in lines), "the settings portal")

    def _lines(self):
        return [json.loads(line) for line in self.log.read_text().splitlines()
                if line.startswith("{")]

    def _wait(self, condition, what):
        harness.wait_until(lambda: condition(self._lines()), harness.STARTUP_TIMEOUT, what)

    def reads(self):
        return [line["method"] for line in self._lines() if "method" in line]

    def set(self, scheme):
        count = sum(1 for line in self._lines() if "changed" in line)
        self.proc.stdin.write(f"{scheme}\n".encode())
        self.proc.stdin.flush()
        self._wait(lambda lines: sum(1 for line in lines if "changed" in line) > count,
                   f"the portal to announce {scheme}")

    def stop(self):
        harness._stop_process_group(self.proc)


class DesktopTheme(harness.E2ETestCase):
    port = PORT

    def start(self, variant="theme-desktop"):
        self.driver = PageDriver([self.server])
        self.app = self.env.start_app(variant)
        self.page = self.driver.new_page(timeout=START_TIMEOUT)

    def dark(self):
        return self.page.value('return matchMedia("(prefers-color-scheme: dark)").matches;')

    def wait_scheme(self, dark, what):
        harness.wait_until(lambda: self.dark() == dark, 20, what, seen=self.dark)

    def stays(self, dark, what):
        harness.assert_stays(lambda: self.dark() == dark, QUIET, what, seen=self.dark)

    def test_the_page_follows_the_portal_until_it_sets_a_theme(self):
        portal = SettingsPortal(self.env, DARK)
        self.start()
        self.wait_scheme(True, "the desktop's dark preference in the page")
        # Another peer's signal of the same shape is not the desktop's.
        subprocess.run(["gdbus", "emit", "--session", "--object-path",
                        "/org/freedesktop/portal/desktop", "--signal",
                        "org.freedesktop.portal.Settings.SettingChanged",
                        "org.freedesktop.appearance", "color-scheme", "<uint32 2>"],
                       env=self.env.vars, check=True, capture_output=True, timeout=10)
        self.stays(True, "the dark preference after a forged signal")
        for scheme, dark in ((LIGHT, False), (DARK, True), (NO_PREFERENCE, False)):
            portal.set(scheme)
            self.wait_scheme(dark, f"the page after the desktop's change to {scheme}")
        # The page declares its own theme: the desktop's changes no longer reach it.
        portal.set(DARK)
        self.wait_scheme(True, "the dark preference again")
        self.assertEqual(self.page.invoke("update_theme_mode", {"mode": "light"}),
                         {"ok": True, "value": None})
        self.wait_scheme(False, "the page's own light theme")
        portal.set(LIGHT)
        portal.set(DARK)
        self.stays(False, "the page's own theme")

    def test_a_portal_that_comes_late_and_goes(self):
        self.start()
        self.assertFalse(self.dark())
        # A portal from before ReadOne, started after the program.
        portal = SettingsPortal(self.env, DARK, "--no-read-one")
        self.wait_scheme(True, "the late portal's dark preference")
        self.assertIn("Read", portal.reads())
        # Without the portal the toolkit's setting (light here) holds again.
        portal.stop()
        self.wait_scheme(False, "the toolkit's preference after the portal went")

    def test_a_configured_theme_wins(self):
        portal = SettingsPortal(self.env, LIGHT)
        self.start("theme-configured")
        self.wait_scheme(True, "the configured dark theme")
        harness.wait_until(portal.reads, 20, "the program to read the portal")
        self.stays(True, "the configured theme over the desktop's light preference")
        portal.set(NO_PREFERENCE)
        portal.set(LIGHT)
        self.stays(True, "the configured theme after the desktop's changes")


if __name__ == "__main__":
    harness.main()
