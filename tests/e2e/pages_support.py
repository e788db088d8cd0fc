"""The test case of the routing end-to-end tests (test_page_helpers.py, test_page_links.py,
test_page_frame_links.py and test_page_popups.py, one file per behaviour of the page scripts'
routing), also used by other files that drive the pages driver: a variant started on
/pages/driver.html with a page driver, and what the user's default browser was given.

The driver page runs the scripts the test sends it (fixtures/site/bridge/driver.js). The test's
HOME has a "default browser" for http, https, mailto and tel that only records the addresses it
is given, so what the program opens in the browser is observed, not assumed. The same server
under the name "localhost" is another site.
"""

import json
import textwrap
import time

import harness
from test_bridge import PageDriver

DRIVER = "/pages/driver.html"
LANDING = "/pages/landing.html"
START_TIMEOUT = 30
OPEN_TIMEOUT = 10
# How long to wait for an effect that must not happen, after a later effect that must has shown.
QUIET = 0.7  # seconds for which something that must not happen is watched for
# The program opens at most one window a second for a page's script without the user's click,
# and says so when it refuses one for that pace.
POPUP_PACE = 1.0
PACE_REFUSAL = ("[Vekk] Refused a window that a page opened without the user (another opened "
                "less than a second ago)")

BROWSER_DESKTOP = """[Desktop Entry]
Type=Application
Name=Recording browser
Exec=/bin/sh {script} %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;
NoDisplay=true
"""
BROWSER_SCRIPT = 'printf "%s\\n" "$1" >> "{log}"\n'


def install_recording_browser(env):
    """Makes a recording script the default handler of the four schemes in the test's HOME;
    returns the file it appends each opened address to."""
    log = env.root / "opened.txt"
    script = env.root / "browser.sh"
    script.write_text(BROWSER_SCRIPT.format(log=log))
    applications = env.data_home / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "vekk-recording-browser.desktop").write_text(
        BROWSER_DESKTOP.format(script=script))
    schemes = ("http", "https", "mailto", "tel")
    defaults = "".join(f"x-scheme-handler/{s}=vekk-recording-browser.desktop\n" for s in schemes)
    (env.config_home / "mimeapps.list").write_text("[Default Applications]\n" + defaults)
    return log


class PagesCase(harness.E2ETestCase):
    variant = None
    port = None

    def setUp(self):
        super().setUp()
        self.opened_log = install_recording_browser(self.env)
        self.watch_site_errors(self.server)
        self.driver = PageDriver([self.server])
        self.app = self.env.start_app(self.variant)
        self.page = self.driver.new_page(lambda p: p.href == self.server.url(DRIVER))
        self.marks = 0
        self.script_window_at = None

    # What the browser was given ---------------------------------------------------------------

    def opened(self):
        try:
            return self.opened_log.read_text().splitlines()
        except FileNotFoundError:
            return []

    def open_by_script(self, script, page=None):
        """Runs `script`, which opens a window by script alone, and returns its value. The
        program opens at most one such window a second and says so when it refuses one for
        that pace: the script runs again while it does, until the window is let through."""
        page = page or self.page
        deadline = time.monotonic() + OPEN_TIMEOUT
        while True:
            refusals = self.app.stderr().count(PACE_REFUSAL)
            value = page.value(script)
            # The refusal is written before window.open returns to the page.
            if self.app.stderr().count(PACE_REFUSAL) == refusals:
                self.script_window_at = time.monotonic()
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"the program still refused a window for its pace after "
                                     f"{OPEN_TIMEOUT} s: {script}")
            time.sleep(0.1)

    def open_after_pace(self, script):
        """Runs `script`, which opens a window by script alone that must not be refused (a
        sign-in pop-up the program would load in place instead), once the pace has run out
        since the last window that open_by_script opened: the program made that window before
        window.open returned to the test."""
        if self.script_window_at is not None:
            time.sleep(max(0.0, self.script_window_at + POPUP_PACE - time.monotonic()))
        return self.page.value(script)

    def wait_opened(self, url, timeout=OPEN_TIMEOUT):
        harness.wait_until(lambda: url in self.opened(), timeout, f"{url} opened in the browser")

    def settle(self, condition, what, seen=None):
        """Opens a marker address through the page and waits for it, so that whatever the page
        did before has had its chance to reach the browser; then checks that condition() holds
        for a while, in which anything still on its way would arrive."""
        self.marks += 1
        mark = f"http://mark.test/{self.marks}"
        self.page.value(f"window.open({json.dumps(mark)});")
        self.wait_opened(mark)
        harness.assert_stays(condition, QUIET, what, seen=seen or self.opened)

    def assert_not_opened(self, url):
        self.settle(lambda: url not in self.opened(), f"{url} not opened")

    # Page helpers -----------------------------------------------------------------------------

    def click_link(self, href, target=None, own_handler_cancels=True, page=None):
        """Adds a link to the page and clicks it; returns what the page's own click listener
        (document, bubbling phase) saw: None when it never ran, else the link's target and
        whether the click was already cancelled. The page's listener cancels the click itself
        unless told not to, so that a link left to the engine does not navigate the page away."""
        page = page or self.page
        return page.value(textwrap.dedent(f"""
            const link = document.createElement("a");
            link.href = {json.dumps(href)};
            {"" if target is None else f"link.target = {json.dumps(target)};"}
            link.textContent = "link";
            document.body.appendChild(link);
            let seen = null;
            const own = event => {{
              seen = {{ target: link.target, cancelled: event.defaultPrevented }};
              if ({json.dumps(own_handler_cancels)}) event.preventDefault();
            }};
            document.addEventListener("click", own);
            link.click();
            document.removeEventListener("click", own);
            link.remove();
            return seen;"""))

    def wait_new_page(self, path, timeout=START_TIMEOUT):
        """The next new top-level page whose address ends with `path` (a query compared only
        when `path` has one)."""
        def matches(page):
            href = page.href if "?" in path else page.href.split("?")[0]
            return href.endswith(path) and page.frame == "main"

        return self.driver.new_page(matches, timeout)
