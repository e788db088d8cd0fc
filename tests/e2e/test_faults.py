"""Faults and floods from the page: a web process that dies under the window (killed as the
kernel's memory killer would) loads the page again, a few times, then gives way to the
program's own error page, whose Reload and whose keys work; a frame of another site moves the
window only inside the user's click; a page's script opens windows without the user only one a
second and never more than twenty at once.

Variant: faults (new_window on). The fixture server's name
"localhost" is the other site; "127.0.0.1" is the configured one. Clicks are real pointer clicks
(XTEST), so the engine sees a user's activation; everything else is page script without one.
"""

import json
import os
import re
import signal

import harness
from test_hostile import web_processes
from pages_support import DRIVER, LANDING, PagesCase
import xwindows

PORT = harness.port("faults")
START_TIMEOUT = 45
# A key press on the error page is tried again when the page is not asked for this soon.
RELOAD_TIMEOUT = 5
QUIET = 2.0
PRESSES = 6  # a key press on the error page, tried again on a busy machine
ERROR_PAGE = r"\[Vekk\] The page's web process crashed \d+ times within a minute; showing the error page"


def stderr_matches(app, pattern):
    return re.findall(pattern, app.stderr())


class WebProcessEnds(PagesCase):
    variant = "faults"
    port = PORT

    def setUp(self):
        super().setUp()
        self.window, _ = self.app.wait_for_visible_window(START_TIMEOUT)

    def kill_web_processes(self):
        """SIGKILL to the program's web processes; the count of driver-page requests before."""
        pids = harness.wait_until(lambda: web_processes(self.app.pid), 10, "a web process")
        before = len(self.server.requests(DRIVER))
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        return before

    def wait_loaded_again(self, before):
        # Loading again starts a new web process, which on a busy machine takes as long as the
        # program's start.
        harness.wait_until(lambda: len(self.server.requests(DRIVER)) > before, START_TIMEOUT,
                           "the page requested again")
        return self.wait_new_page(DRIVER)

    def assert_error_page(self, before, times):
        harness.wait_until(lambda: len(stderr_matches(self.app, ERROR_PAGE)) == times,
                           START_TIMEOUT, "the error page")
        harness.assert_stays(lambda: len(self.server.requests(DRIVER)) == before, QUIET,
                             "no load of the page by itself")

    def press_until_loaded(self, press, before):
        """Presses a key on the error page until the page it stands for is requested again. The
        error page gives nothing to wait on before it takes keys (no bridge, no title for the
        window): on a busy machine a press can come while it is still loading, so it is pressed
        again after a while. A key that never reloads fails all the same."""
        for _ in range(PRESSES):
            press()
            try:
                harness.wait_until(lambda: len(self.server.requests(DRIVER)) > before,
                                   RELOAD_TIMEOUT, "the page requested again")
                break
            except TimeoutError:
                continue
        return self.wait_new_page(DRIVER)

    def test_page_loads_again_then_the_error_page_reloads_by_button_and_key(self):
        for n in range(3):
            before = self.kill_web_processes()
            self.page = self.wait_loaded_again(before)
            self.assertEqual(self.page.value("return 6 * 7;"), 42)
        reloads = self.app.stderr().count("[Vekk] The page's web process crashed; loading "
                                          f"http://127.0.0.1:{PORT}{DRIVER} again")
        self.assertEqual(reloads, 3)

        # A fourth end within the minute: the program's own page, whose Reload button has the
        # focus, so a press of Return is the user's press of the button.
        before = self.kill_web_processes()
        self.assert_error_page(before, 1)
        self.page = self.press_until_loaded(lambda: self.window.key("Return"), before)

        # Once more: the error page again, and the menu's Ctrl+R reloads it.
        before = self.kill_web_processes()
        self.assert_error_page(before, 2)
        self.window.activate()
        self.page = self.press_until_loaded(lambda: xwindows.ctrl_key(self.env.vars, "r"), before)
        self.assertEqual(self.page.value("return 6 * 7;"), 42)


# A frame of the other site in the lower half of the page, covered by an element that takes a
# click, so that a real click in the lower part of the window lands on it; the click moves the
# window once the test has given the frame an address to move it to.
ADD_FRAME = """
const frame = document.createElement("iframe");
frame.src = %s;
frame.style.cssText = "position:fixed;left:0;top:50%%;width:100%%;height:50%%;border:0";
document.body.appendChild(frame);
"""
COVER = """
window.clicks = 0;
const cover = document.createElement("div");
cover.style.cssText = "position:fixed;left:0;top:0;width:100%;height:100%;background:#cde";
cover.addEventListener("click", () => {
  window.clicks++;
  if (window.target) top.location = window.target;
});
document.body.appendChild(cover);
"""
# Moves the window from the frame's script, after the answer to the test has gone out. The engine
# itself throws for a frame of another site the user has never used, if that is the case.
MOVE = """
setTimeout(() => { try { top.location = %s; } catch (error) { window.thrown = String(error); } });
"""
REFUSED = rf"\[Vekk\] Refused a navigation of the window that a frame of http://localhost:{PORT} "


class TopNavigation(PagesCase):
    variant = "faults"
    port = PORT

    def setUp(self):
        super().setUp()
        self.window, _ = self.app.wait_for_visible_window(START_TIMEOUT)

    def add_frame(self, host):
        src = f"http://{host}:{PORT}{DRIVER}?frame"
        self.page.value(ADD_FRAME % json.dumps(src))
        return self.driver.new_page(lambda p: p.frame == "child" and p.href == src)

    def click_in_frame(self):
        info = self.window.info()
        self.window.activate()
        xwindows.click(self.env.vars, info.x + info.width // 2, info.y + info.height * 3 // 4)

    def assert_stays_on_the_site(self, frame):
        harness.assert_stays(lambda: not self.driver.pages_since(frame), QUIET, "no page loaded")
        self.assertEqual(self.page.value("return location.pathname;"), DRIVER)

    def test_frame_of_another_site_moves_the_window_only_inside_a_click(self):
        # Each frame is left once it has been refused: a refused navigation of the page stops
        # what the frame that asked for it was loading, its test driver's request among them.
        frame = self.add_frame("localhost")
        # Not used yet: to its own site, and to the configured one, which the engine alone would
        # let it do.
        for n, host in enumerate(["localhost", "127.0.0.1"]):
            frame.value(MOVE % json.dumps(f"http://{host}:{PORT}{LANDING}?unclicked-{n}"))
        self.app.wait_for_stderr(REFUSED + r"began without the user: .*unclicked-1",
                                 START_TIMEOUT)
        self.assert_stays_on_the_site(frame)

        # Clicked once, then moving the window from a script that runs later: no longer inside
        # the click, which the engine alone would not tell.
        self.page.value("document.querySelector('iframe').remove();")
        frame = self.add_frame("localhost")
        frame.value(COVER)
        self.click_in_frame()
        harness.wait_until(lambda: frame.value("return window.clicks;") == 1, 10, "the click")
        frame.value(MOVE % json.dumps(f"http://localhost:{PORT}{LANDING}?after-click"))
        self.app.wait_for_stderr(REFUSED + r"began without the user: .*after-click",
                                 START_TIMEOUT)
        self.assert_stays_on_the_site(frame)

        # Inside the user's click it may.
        self.page.value("document.querySelector('iframe').remove();")
        frame = self.add_frame("localhost")
        frame.value(COVER)
        frame.value(f"window.target = {json.dumps(f'http://localhost:{PORT}{LANDING}?clicked')};")
        self.click_in_frame()
        self.wait_new_page(LANDING + "?clicked")

    def test_site_frame_moves_the_window(self):
        frame = self.add_frame("127.0.0.1")
        target = f"http://127.0.0.1:{PORT}{LANDING}?own-frame"
        frame.value(f"setTimeout(() => {{ top.location = {json.dumps(target)}; }}, 0);")
        self.wait_new_page(LANDING + "?own-frame")
        self.assertNotIn("Refused a navigation", self.app.stderr())


# Opens windows without the user: a burst of ten, then one 1.5 s after the last call returned
# (more than the second the program asks between two) until 22 have been asked for; then closes
# one and asks once more. Each call is timed on the page's clock.
FLOOD = """
const opened = [];
const calls = [];
const open = tag => {
  const start = performance.now();
  const popup = window.open(%s + "?flood-" + tag);
  calls.push({allowed: popup !== null, start: start / 1000, end: performance.now() / 1000});
  if (popup) opened.push(popup);
};
for (let i = 0; i < 10; i++) open("burst-" + i);
const pause = () => new Promise(resolve => setTimeout(resolve, 1500));
for (let i = 0; i < 21; i++) {
  await pause();
  open("tick-" + i);
}
opened[0].close();
await pause();
open("after-close");
return calls;
"""
PACE = 1.0
LIMIT = 20


class PopUpFlood(PagesCase):
    variant = "faults"
    port = PORT

    def test_pop_ups_without_a_click_are_limited(self):
        calls = self.page.value(FLOOD % json.dumps(LANDING), timeout=90)
        self.assertEqual(len(calls), 32)
        # The second runs from the moment a window is made, which lies between the start and the
        # end of the call that made it; a call decided in that second is refused. A call that
        # began a second after the last window's call ended is decided after the second, one
        # in between may be either: on a busy machine a burst of calls can take more than a
        # second.
        open_windows = 0
        last = None
        for i, call in enumerate(calls[:-1]):
            if open_windows >= LIMIT:
                expected = False
            elif last is None or call["start"] - last["end"] >= PACE:
                expected = True
            elif call["end"] - last["start"] < PACE:
                expected = False
            else:
                expected = call["allowed"]
            self.assertEqual(call["allowed"], expected, f"call {i} of {calls}")
            if call["allowed"]:
                open_windows += 1
                last = call
        # The burst gave one window at least and refused most of itself; the calls 1.5 s apart
        # filled the twenty; once a window has closed, one more may open.
        self.assertTrue(calls[0]["allowed"])
        self.assertEqual(open_windows, LIMIT)
        self.assertFalse(calls[-2]["allowed"])
        self.assertTrue(calls[-1]["allowed"])

        refused = stderr_matches(
            self.app, r"\[Vekk\] Refused a window that a page opened without the user \(([^)]*)\)")
        self.assertEqual(sorted(set(refused)), ["another opened less than a second ago",
                                                "too many such windows are open"])
        self.assertEqual(len(refused), sum(not call["allowed"] for call in calls))
        harness.wait_until(lambda: len(self.app.windows()) == LIMIT + 1, START_TIMEOUT,
                           "the main window and twenty pop-ups")

if __name__ == "__main__":
    harness.main()
