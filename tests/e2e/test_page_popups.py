"""Windows that pages ask for: window.open with no address, an anchor, an external or an internal
address; a form that targets a new window while new_window is off; with multi_window and
new_window on, application pop-ups (titled with the host, related to their opener, sized by the
request's features), sign-in pop-ups, window titles that follow the page, and Ctrl+T.

Variants pages-popups (new_window off) and pages-popups-multi (multi_window and new_window).
pages_support.py describes the driver and its HOME.
"""

import json
import textwrap

import harness
from pages_support import DRIVER, LANDING, QUIET, START_TIMEOUT, PagesCase


class PopUps(PagesCase):
    variant = "pages-popups"
    port = harness.port(variant)

    def test_window_open(self):
        # Nothing (or a blank address): an in-app pop-up titled "about:blank" that the opener
        # can write into.
        written = self.page.value(textwrap.dedent("""
            const popup = window.open();
            if (!popup || popup === window) return "no window of its own";
            popup.document.write("<p id='p'>written by the opener</p>");
            return popup.document.getElementById("p").textContent;"""))
        self.assertEqual(written, "written by the opener")
        harness.wait_until(
            lambda: any(i.title == "about:blank" and i.viewable for _, i in self.app.windows()),
            10, "a visible pop-up titled about:blank")
        # "#anchor" moves within the page and answers with the page's own window.
        self.assertEqual(self.page.value(
            "return window.open('#anchor') === window && location.hash;"), "#anchor")
        # An external address goes to the browser; the page gets null.
        self.assertIsNone(self.page.value("return window.open('http://external.test/opened');"))
        self.wait_opened("http://external.test/opened")
        # An internal address navigates this window.
        self.assertTrue(self.page.value(f"return window.open({json.dumps(LANDING)}) === window;"))
        self.wait_new_page(LANDING)

    def test_blank_pop_up_only_when_new_window_is_off(self):
        # A form that targets a new window reaches the new-window hook with a site address:
        # with new_window off it is denied and no window appears.
        self.page.value(textwrap.dedent(f"""
            const form = document.createElement("form");
            form.action = {json.dumps(LANDING)};
            form.target = "_blank";
            document.body.appendChild(form);
            form.submit();"""))
        self.settle(lambda: len(self.app.windows()) == 1 and not self.server.requests(LANDING),
                    "one window and no request for the form's target",
                    seen=lambda: (self.app.windows(), self.server.requests(LANDING)))


class MultiWindowPopUps(PagesCase):
    variant = "pages-popups-multi"
    port = harness.port(variant)

    def test_pop_ups_titles_and_new_window_key(self):
        main = self.app.wait_for_visible_window(START_TIMEOUT)[0]
        # The window title follows a non-blank document title, exactly as written (the engine
        # strips ASCII white space from document titles, but not a no-break space); a title of
        # Unicode white space only leaves the window title alone.
        spaced = "\u00a0Spaced title"
        self.page.value(f"document.title = {json.dumps(spaced)};")
        harness.wait_until(lambda: main.info().title == spaced, 10, "the page's title")
        self.page.value("document.title = '\\u00a0\\u2003';")
        harness.assert_stays(lambda: main.info().title == spaced, QUIET,
                             f"the window title {spaced!r}", seen=lambda: main.info().title)

        # An internal "_blank" link becomes an application pop-up, titled with the host.
        self.click_link(self.server.url(LANDING), "_blank", own_handler_cancels=False)
        popup = self.wait_new_page(LANDING)
        harness.wait_until(
            lambda: any(i.title == "127.0.0.1" and i.viewable for _, i in self.app.windows()),
            10, "a visible pop-up titled 127.0.0.1")
        self.assertEqual(popup.frame, "main")
        # window.open of an internal address: a pop-up related to its opener.
        self.assertTrue(self.open_by_script(
            f"return window.open({json.dumps(LANDING + '?opened')}) !== null;"))
        opened = self.wait_new_page(LANDING + "?opened")
        self.assertEqual(opened.value("return opener.location.href;"), self.server.url(DRIVER))
        # The features of the request size the pop-up.
        self.open_by_script(
            f"window.open({json.dumps(LANDING + '?sized')}, '', 'width=420,height=330');")
        sized = self.wait_new_page(LANDING + "?sized")
        # The size is the page's viewport; the window adds its menu bar above it.
        harness.wait_until(
            lambda: any(i.width == 420 and i.height >= 330 and i.viewable
                        for _, i in self.app.windows()),
            10, "a visible pop-up 420 wide")
        harness.wait_until(
            lambda: sized.value("return [innerWidth, innerHeight];") == [420, 330], 10,
            "a pop-up viewport of 420 by 330")

        # A sign-in pop-up that names itself as Apple's is tried as a pop-up first.
        self.server.alias("/signin/apple", "pages/landing.html")
        count = len(self.app.windows())
        self.open_after_pace("window.open('/signin/apple', 'AppleAuthentication');")
        self.wait_new_page("/signin/apple")
        harness.wait_until(lambda: len(self.app.windows()) == count + 1, 10, "a sign-in pop-up")

        # Ctrl+T opens an additional window (shown once it is ready, at the latest after 3 s).
        before = {w for w, _ in self.app.windows()}
        main.key("ctrl+t")
        self.wait_new_page(DRIVER)
        harness.wait_until(
            lambda: any(w not in before and i.viewable for w, i in self.app.windows()),
            10, "an additional window")


if __name__ == "__main__":
    harness.main()
