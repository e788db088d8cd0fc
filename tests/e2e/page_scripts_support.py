"""The test case of the page-script end-to-end tests (test_page_*.py, one file per page script):
a variant started on its fixture page with a page driver, and the keys a user presses there.

Variants: page-scripts (find on, transparent title bar, configured zoom 120) and
page-scripts-undecorated (no window decorations, so the page has a drag strip). A second fixture
server serves the same site as an origin without permissions (page-scripts-other-origin and
page-scripts-undecorated-other-origin in ports.txt). The pages run scripts that the test sends
them (fixtures/site/bridge/driver.js). The address of each variant is built into it, so the files
on page-scripts share its ports and take turns (ports.txt lists them all for those ports).
"""

import json

import harness
import xwindows
from harness import FixtureServer
from test_bridge import PageDriver

PORT = harness.port("page-scripts")
OTHER_PORT = harness.port("page-scripts-other-origin")
IMMERSIVE_PORT = harness.port("page-scripts-undecorated")
IMMERSIVE_OTHER_PORT = harness.port("page-scripts-undecorated-other-origin")
ORIGIN = f"http://127.0.0.1:{PORT}"
OTHER_ORIGIN = f"http://127.0.0.1:{OTHER_PORT}"
PAGE = "/page-scripts/page.html"
START_TIMEOUT = 30
# Generous: the page sees a key only after the X server, the program and the engine have
# passed it on, each of which a loaded machine may hold up for seconds.
KEY_TIMEOUT = 30


class PageScripts(harness.E2ETestCase):
    port = PORT
    other_port = OTHER_PORT
    variant = "page-scripts"
    origin = ORIGIN
    start_path = PAGE

    def setUp(self):
        super().setUp()
        self.other_server = FixtureServer(self.other_port, harness.SITE_DIR)
        self.addCleanup(self.other_server.close)
        self.watch_site_errors(self.server, self.other_server)
        self.driver = PageDriver([self.server, self.other_server])
        self.app = self.env.start_app(self.variant)
        self.page = self.driver.new_page(lambda p: p.href == self.origin + self.start_path)
        self.window, _ = self.app.wait_for_visible_window(START_TIMEOUT)

    def info(self):
        return self.window.info()

    def set_content(self, html):
        self.page.value(f"document.getElementById('content').innerHTML = {json.dumps(html)};")

    def wait_fullscreen(self, want, timeout=10):
        return harness.wait_until(lambda: self.info().fullscreen == want or None, timeout,
                                  f"the window's fullscreen to be {want}")

    def keyups(self):
        """How many key releases the page has seen; counting starts at the first call."""
        return self.page.value("""
            if (!window.__testKeyups) {
              window.__testKeyups = { count: 0 };
              window.addEventListener("keyup", () => { window.__testKeyups.count++; }, true);
            }
            return window.__testKeyups.count;""")

    def wait_keyups(self, count):
        """Waits until the page has seen `count` key releases in all. A key's release reaches the
        page after its press has been handled there, so what the press did can be checked at
        once, however loaded the machine is."""
        harness.wait_until(lambda: self.page.value("return window.__testKeyups.count;") >= count,
                           KEY_TIMEOUT, "the page to see the keys")

    def key(self, keys, wait=True):
        before = self.keyups() if wait else 0
        self.window.key(keys)
        if wait:
            self.wait_keyups(before + len(keys.split("+")))

    def ctrl_key(self, key, wait=True):
        """Control held around a whole press and release of `key`, as a user types a shortcut
        (a key combination lets go of Control first, and these shortcuts act on release).
        Without `wait` (a key that replaces the page) nothing waits for the page to see it."""
        before = self.keyups() if wait else 0
        self.window.activate()
        xwindows.ctrl_key(self.env.vars, key)
        if wait:
            self.wait_keyups(before + 2)

    def type_text(self, text):
        before = self.keyups()
        xwindows.type_text(self.env.vars, text, delay=0.03)
        self.wait_keyups(before + len(text))

    def reload_page(self):
        self.page.value("setTimeout(() => location.reload(), 0);")
        self.page = self.driver.new_page(lambda p: p.href == self.origin + self.start_path)
