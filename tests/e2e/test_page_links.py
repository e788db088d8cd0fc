"""Link clicks in the page, routed by the page scripts: external links and mailto: open in the
browser, internal ones stay in the window, script links and anchors are the page's, links in
shadow roots and those that target the top or parent window, sign-in links navigate in place,
and with force_internal_navigation external links stay in the window too.

Variants: pages-routing (new_window off), pages-force (force_internal_navigation) and
pages-multi (multi_window and new_window). pages_support.py describes the driver and its HOME.
"""

import json
import textwrap

import harness
import xwindows
from pages_support import DRIVER, LANDING, QUIET, START_TIMEOUT, PagesCase


class Links(PagesCase):
    variant = "pages-routing"
    port = harness.port(variant)

    def test_links(self):
        origin = self.server.url("")
        # External links open in the browser, whatever their target, and the page's own click
        # handlers never see them.
        for target in (None, "_blank", "_new"):
            with self.subTest(target=target):
                url = f"http://external.test/link-{target}"
                seen = self.click_link(url, target)
                self.wait_opened(url)
                if target == "_new":
                    self.assertEqual(seen, {"target": "_new", "cancelled": True})
                else:
                    self.assertIsNone(seen)
        # mailto: goes to the browser from the window's bubbling listener.
        self.click_link("mailto:someone@example.test", own_handler_cancels=False)
        self.wait_opened("mailto:someone@example.test")
        # An internal "_blank" link stays in this window: its target becomes "_self", and the
        # page's own handler still sees an uncancelled click.
        seen = self.click_link(origin + LANDING + "?blank", "_blank")
        self.assertEqual(seen, {"target": "_self", "cancelled": False})
        # Script links and in-page anchors are the page's.
        self.page.value("window.scriptLinkRan = false;")
        self.click_link("javascript:window.scriptLinkRan = true", own_handler_cancels=False)
        self.assertTrue(self.page.value("return window.scriptLinkRan;"))
        seen = self.click_link("#anchor", own_handler_cancels=False)
        self.assertEqual(seen, {"target": "", "cancelled": False})
        self.assertEqual(self.page.value("return location.hash;"), "#anchor")
        self.assert_not_opened(origin + DRIVER + "#anchor")
        self.assertEqual(self.app.windows().__len__(), 1, "a link opened a window")
        self.check_real_clicks_on_links_of_a_modern_page()

    def check_real_clicks_on_links_of_a_modern_page(self):
        """Links in a web component's open shadow root, a middle click and links that target
        the top or the parent window, each clicked by the user: every external address reaches
        the browser once and nothing loads in the window. "localhost" is another site."""
        other = f"http://localhost:{self.port}{LANDING}"
        self.page.value(textwrap.dedent(f"""
            class LinkCard extends HTMLElement {{
              constructor() {{
                super();
                this.attachShadow({{ mode: "open" }}).innerHTML =
                  `<a id="plain" href="{other}?shadow">in a shadow root</a>
                   <a id="blank" href="{other}?shadow-blank" target="_blank">a new window</a>
                   <style>a {{ display: block; height: 40px; }}</style>`;
              }}
            }}
            customElements.define("link-card", LinkCard);
            document.body.insertAdjacentHTML("afterbegin", `
              <div style="position: fixed; left: 0; top: 0; width: 300px; background: white">
                <link-card></link-card>
                <a id="middle" href="{other}?middle" style="display: block; height: 40px">middle</a>
                <a id="top" href="{other}?top" target="_top" style="display: block; height: 40px">top</a>
                <a id="parent" href="{other}?parent" target="_parent"
                   style="display: block; height: 40px">parent</a>
              </div>`);"""))
        shadow = "document.querySelector('link-card').shadowRoot.getElementById"
        cases = (
            (f"{shadow}('plain')", 1, "?shadow"),
            (f"{shadow}('blank')", 1, "?shadow-blank"),
            ("document.getElementById('middle')", 2, "?middle"),
            ("document.getElementById('top')", 1, "?top"),
            ("document.getElementById('parent')", 1, "?parent"),
        )
        for element, button, query in cases:
            with self.subTest(query=query, button=button):
                x, y = self.page.screen_point(self.app, element)
                xwindows.click(self.env.vars, x, y, button=button)
                self.wait_opened(other + query)
        wanted = [other + query for _, _, query in cases]
        self.settle(lambda: [u for u in self.opened() if u in wanted] == wanted
                    and not self.server.requests(LANDING),
                    "each address opened once in the browser, none loaded in the window",
                    seen=lambda: (self.opened(), self.server.requests(LANDING)))
        self.assertEqual(self.page.value("return location.origin + location.pathname;"),
                         self.server.url(DRIVER))
        self.assertEqual(len(self.app.windows()), 1, "a link opened a window")

    def test_sign_in_link_navigates_in_place(self):
        url = f"http://localhost:{self.port}/oauth/authorize?client=1"
        self.server.alias("/oauth/authorize", "pages/landing.html")
        seen = self.click_link(url, "_blank")
        self.assertIsNone(seen)
        page = self.wait_new_page("/oauth/authorize")
        self.assertTrue(page.href.startswith(url))
        page.value("setTimeout(() => history.back(), 0);")
        self.page = self.driver.new_page(lambda p: p.href == self.server.url(DRIVER))
        self.assert_not_opened(url)

    def test_internal_link_without_target_navigates(self):
        self.click_link(self.server.url(LANDING), own_handler_cancels=False)
        self.wait_new_page(LANDING)


class ForceInternal(PagesCase):
    variant = "pages-force"
    port = harness.port(variant)

    def test_external_links_stay_in_the_window(self):
        other = f"http://localhost:{self.port}"
        for target in (None, "_blank", "_new"):
            with self.subTest(target=target):
                url = f"{other}{LANDING}?{target}"
                self.click_link(url, target, own_handler_cancels=False)
                page = self.wait_new_page(LANDING)
                self.assertEqual(page.href, url)
                page.value("history.back();")
                self.page = self.driver.new_page(lambda p: p.href == self.server.url(DRIVER))
        # window.open of an external address is the engine's, and the new-window hook denies
        # it (new_window is off): no window, nothing opened in the browser.
        self.assertIsNone(self.page.value(f"return window.open({json.dumps(other + LANDING)});"))
        harness.assert_stays(lambda: len(self.app.windows()) == 1 and self.opened() == [], QUIET,
                             "one window and nothing opened in the browser",
                             seen=lambda: (self.app.windows(), self.opened()))


class MultiWindowLinks(PagesCase):
    variant = "pages-multi"
    port = harness.port(variant)

    def test_sign_in_link_navigates_in_place_on_linux(self):
        # On Linux a sign-in link stays in the window even with new_window on.
        self.app.wait_for_visible_window(START_TIMEOUT)
        count = len(self.app.windows())
        url = f"http://localhost:{self.port}/login?from=link"
        self.server.alias("/login", "pages/landing.html")
        self.assertIsNone(self.click_link(url, "_blank"))
        page = self.wait_new_page("/login?from=link")
        self.assertEqual(page.href, url)
        harness.assert_stays(lambda: len(self.app.windows()) == count and self.opened() == [],
                             QUIET, f"{count} windows and nothing opened in the browser",
                             seen=lambda: (self.app.windows(), self.opened()))


if __name__ == "__main__":
    harness.main()
