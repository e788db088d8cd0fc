"""Links of frames: a frame of another site forwards its external links to the page, which opens
them in the browser only on the user's click and one per click; internal and sign-in addresses,
links from outside the page and links posted without a click are dropped; window.open in a
subframe keeps its named and blank targets.

Variant pages-frame-links (new_window off; the same server under the name "localhost" is the
frame's other site). pages_support.py describes the driver and its HOME.
"""

import json
import textwrap

import harness
import xwindows
from pages_support import DRIVER, LANDING, START_TIMEOUT, PagesCase


class FrameLinks(PagesCase):
    variant = "pages-frame-links"
    port = harness.port(variant)

    def click_in_lower_half(self, button=1):
        """A real pointer click in the lower part of the window, where the test's frame lies,
        after the page's last user activation has run out (each activation lets one frame link
        through)."""
        window, _ = self.app.wait_for_visible_window(START_TIMEOUT)
        # The routing script looks every 100 ms whether the activation it used has run out, on
        # the page's clock: a timer as long, set once the page sees that the activation has run
        # out, fires after the script's next look.
        self.page.value(textwrap.dedent("""
            await new Promise(resolve => {
              const look = () => navigator.userActivation.isActive ? setTimeout(look, 20)
                                                                  : setTimeout(resolve, 100);
              look();
            });"""), timeout=30)
        info = window.info()
        window.activate()
        x, y = info.x + info.width // 2, info.y + info.height * 3 // 4
        xwindows.click(self.env.vars, x, y, button=button)

    def test_frame_links(self):
        frame_origin = f"http://localhost:{self.port}"
        self.page.value(textwrap.dedent(f"""
            const frame = document.createElement("iframe");
            frame.src = {json.dumps(frame_origin + "/pages/frame.html")};
            frame.style.cssText = "position:fixed;left:0;top:50%;width:100%;height:50%;border:0";
            document.body.appendChild(frame);"""))
        frame = self.driver.new_page(lambda p: p.frame == "child")
        # The frame of another site keeps none of the shared helpers in its global scope; only
        # the sign-in functions that every frame gets are there.
        self.assertEqual(frame.value(
            "return [typeof window.__VEKK__, typeof getRootDomain, typeof normalizePopupUrl, "
            "typeof createInternalUrlMatcher, typeof isAuthLink];"),
            ["undefined", "undefined", "undefined", "undefined", "function"])
        cover = "position:fixed;left:0;top:0;width:100%;height:100%;display:block"
        # An external link of a cross-origin subframe, clicked by the user: forwarded once, and
        # the frame's own handlers never see the click.
        frame.value(f"document.getElementById('external').style.cssText = {json.dumps(cover)};")
        self.click_in_lower_half()
        self.wait_opened("http://external.test/from-frame")
        self.assertEqual(frame.value("return window.ownClicks;"), [])
        # A middle click on a link in the frame's web component that targets the top window:
        # forwarded too, and the application's window stays on its page.
        frame.value(textwrap.dedent(f"""
            document.getElementById('external').remove();
            const card = document.createElement("div");
            card.id = "card";
            card.style.cssText = {json.dumps(cover)};
            card.attachShadow({{ mode: "open" }}).innerHTML =
              '<a href="http://external.test/frame-top" target="_top" ' +
              'style="display: block; height: 100%">top</a>';
            document.body.appendChild(card);"""))
        self.click_in_lower_half(button=2)
        self.wait_opened("http://external.test/frame-top")
        # window.open in the subframe, on the user's click: an external address is forwarded
        # and gives null.
        frame.value(textwrap.dedent(f"""
            document.getElementById('card').remove();
            window.openResults = [];
            const cover = document.createElement("div");
            cover.style.cssText = {json.dumps(cover)};
            cover.addEventListener("click", () => {{
              window.openResults.push(window.open(window.nextOpen));
            }});
            document.body.appendChild(cover);
            window.nextOpen = 'http://external.test/frame-open';"""))
        self.click_in_lower_half()
        self.wait_opened("http://external.test/frame-open")
        self.assertEqual(frame.value("return window.openResults;"), [None])
        self.settle(lambda: self.opened().count("http://external.test/from-frame") == 1
                    and self.opened().count("http://external.test/frame-top") == 1
                    and self.page.value("return location.href;") == self.server.url(DRIVER),
                    "one opening of each of the frame's links, and the page still shown")

        # Forwarded addresses that are internal or sign-in addresses are never opened, even on
        # the user's click; a frame link from a window outside this page (a pop-up) or from the
        # page itself is ignored.
        frame.value("window.post = url => parent.postMessage("
                    "{ type: 'vekk:frame-external-link', url }, '*');")
        for url in (self.server.url(LANDING), "https://accounts.google.com/o/oauth2/auth",
                    "javascript:alert(1)"):
            frame.value(f"window.open = window.post; window.nextOpen = {json.dumps(url)};")
            self.click_in_lower_half()
        self.page.value(textwrap.dedent("""
            window.postMessage({ type: "vekk:frame-external-link", url: "http://self.test/" }, "*");
            const popup = window.open();
            popup.eval('opener.postMessage({ type: "vekk:frame-external-link", ' +
                       'url: "http://outside.test/" }, "*")');"""))
        dropped = (self.server.url(LANDING), "https://accounts.google.com/o/oauth2/auth",
                   "http://self.test/", "http://outside.test/")
        self.settle(lambda: not set(dropped) & set(self.opened()), f"none of {dropped} opened")

    def test_frame_link_without_a_click_is_dropped(self):
        # The frame forwards a link while the page is still parsing, without the user's click:
        # it is dropped, at once and again at the set-up.
        self.page.navigate(self.server.url("/pages/early.html"))
        posted = self.server.wait_for_report(lambda r: r.kind == "early-posted", START_TIMEOUT)
        page = self.wait_new_page("/pages/early.html")
        self.page = page
        self.settle(lambda: all(u.startswith("http://mark.test/") for u in self.opened()),
                    "nothing but the markers opened")
        self.assertLess(posted.request.time, self.server.requests("/sleep")[0].time + 1.0)

    def test_subframe_window_open_keeps_named_and_blank_targets(self):
        self.page.value(textwrap.dedent(f"""
            const frame = document.createElement("iframe");
            frame.src = {json.dumps(f"http://localhost:{self.port}/pages/frame.html")};
            frame.name = "child";
            document.body.appendChild(frame);"""))
        frame = self.driver.new_page(lambda p: p.frame == "child")
        # "_self" and the name of a frame are the engine's: the frame navigates itself.
        frame.value("setTimeout(() => window.open('/pages/landing.html?self', '_self'), 0);")
        landed = self.driver.new_page(lambda p: p.href.endswith("landing.html?self"))
        self.assertEqual(landed.frame, "child")
        # An empty address becomes about:blank, opened by the engine (a pop-up of its own).
        self.assertTrue(landed.value("const w = window.open(''); return w !== null && w !== window;"))
        self.settle(lambda: all(u.startswith("http://mark.test/") for u in self.opened()),
                    "nothing but the markers opened")


if __name__ == "__main__":
    harness.main()
