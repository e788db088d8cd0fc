"""The page scripts in the real engine: the shared helpers, link and pop-up routing, frame links
from subframes, and the new-window, title and Ctrl+T hooks.

Variants: pages-routing (new_window off; the same server under the name "localhost" is another
site), pages-force (force_internal_navigation) and pages-multi (multi_window and new_window).
The driver page runs the scripts the test sends it (fixtures/site/bridge/driver.js). The test's
HOME has a "default browser" for http, https, mailto and tel that only records the addresses it
is given, so what the program opens in the browser is observed, not assumed.
"""

import json
import textwrap
import time

import harness
from test_bridge import PageDriver
import xwindows

ROUTING_PORT = harness.port("pages-routing")
FORCE_PORT = harness.port("pages-force")
MULTI_PORT = harness.port("pages-multi")
DRIVER = "/pages/driver.html"
LANDING = "/pages/landing.html"
START_TIMEOUT = 30
OPEN_TIMEOUT = 10
# How long to wait for an effect that must not happen, after a later effect that must has shown.
QUIET = 0.7  # seconds for which something that must not happen is watched for
# How much later than its 3.5 s a toast may go on a loaded machine, and how long the test watches.
TOAST_LATE_MS = 5000
TOAST_WATCH_TIMEOUT = 20
# The program opens at most one window a second for a page's script without the user's click; a
# test that opens several in a row waits this long between them (nothing shows the pace).
POPUP_PACE = 1.1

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

    # What the browser was given ---------------------------------------------------------------

    def opened(self):
        try:
            return self.opened_log.read_text().splitlines()
        except FileNotFoundError:
            return []

    def pace_popups(self):
        """Waits out the program's pace between two windows a page's script opens by itself."""
        time.sleep(POPUP_PACE)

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


class Routing(PagesCase):
    variant = "pages-routing"
    port = ROUTING_PORT

    def test_helpers(self):
        cases = [
            ["normalizePopupUrl(undefined)", "about:blank"],
            ["normalizePopupUrl('   ')", "about:blank"],
            ["normalizePopupUrl(null)", None],
            ["normalizePopupUrl('https://a.test/x')", "https://a.test/x"],
            ["getRootDomain('WWW.Example.COM.')", "example.com"],
            ["getRootDomain('a.b.example.co.uk')", "example.co.uk"],
            ["getRootDomain('co.uk')", "co.uk"],
            ["getRootDomain('localhost')", "localhost"],
            ["getRootDomain('')", ""],
            ["getRootDomain(undefined)", ""],
            ["getRootDomain('10.0.3.4') === getRootDomain('192.168.3.4')", True],
            ["getRootDomain('user.github.io')", "user.github.io"],
            ["MULTI_PART_PUBLIC_SUFFIXES.length", 20],
            ["createInternalUrlMatcher('')('https://b.example.com/', 'https://a.example.com/')",
             True],
            ["createInternalUrlMatcher('')('https://other.test/', 'https://a.example.com/')", False],
            ["createInternalUrlMatcher('')('/relative', 'https://a.example.com/')", False],
            ["createInternalUrlMatcher('^https://a\\\\.test/app')('https://a.test/other', "
             "'https://a.test/')", False],
            ["createInternalUrlMatcher('^https://a\\\\.test/app')('https://a.test/app/1', "
             "'https://x.test/')", True],
            ["createInternalUrlMatcher('(')('https://a.test/', 'https://a.test/x')", True],
            ["isAuthPopup('https://plain.test/', 'login')", True],
            ["isAuthPopup('https://plain.test/', 'Login')", False],
            ["isAuthLink('https://plain.test/login-tips')", False],
            ["isAuthLink('https://plain.test/tenant/login')", True],
            ["isAuthLink('https://plain.test/oauth2/')", True],
            ["isAuthLink('https://plain.test/x?next=/login')", False],
            ["isAuthLink('https://plain.test/#/login')", False],
            ["isAuthLink('https://plain.test/settings/sso/providers')", False],
            ["isAuthLink('https://plain.test/saml2/ssoservice')", True],
            ["isAuthLink('https://accounts.google.co.uk/x')", True],
            ["isAuthLink('https://www.facebook.com/v19.0/dialog/oauth')", True],
            ["isAuthLink('https://corp.okta.com/app')", True],
            ["isAuthLink('https://notokta.com/app')", False],
            ["isAuthLink('http://[')", False],
        ]
        script = ("const { normalizePopupUrl, getRootDomain, MULTI_PART_PUBLIC_SUFFIXES, "
                  "createInternalUrlMatcher } = window.__VEKK__.helpers;\n")
        script += "return [" + ",".join(
            f"(() => {{ try {{ return {expr}; }} catch (e) {{ return 'threw ' + e; }} }})()"
            for expr, _ in cases) + "];"
        results = self.page.value(script)
        for (expr, want), got in zip(cases, results):
            with self.subTest(expr=expr):
                self.assertEqual(got, want)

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
        other = f"http://localhost:{ROUTING_PORT}{LANDING}"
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
        url = "http://localhost:%d/oauth/authorize?client=1" % ROUTING_PORT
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

    def click_in_lower_half(self, button=1):
        """A real pointer click in the lower part of the window, where the test's frame lies,
        after the page's last user activation has run out (each activation lets one frame link
        through)."""
        window, _ = self.app.wait_for_visible_window(START_TIMEOUT)
        harness.wait_until(lambda: not self.page.value("return navigator.userActivation.isActive;"),
                           20, "the last activation to run out")
        # The routing script looks every 100 ms whether the activation it used has run out.
        time.sleep(0.5)
        info = window.info()
        window.activate()
        x, y = info.x + info.width // 2, info.y + info.height * 3 // 4
        xwindows.click(self.env.vars, x, y, button=button)

    def test_frame_links(self):
        frame_origin = f"http://localhost:{ROUTING_PORT}"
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


    def test_subframe_window_open_keeps_named_and_blank_targets(self):
        self.page.value(textwrap.dedent(f"""
            const frame = document.createElement("iframe");
            frame.src = {json.dumps(f"http://localhost:{ROUTING_PORT}/pages/frame.html")};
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

    def test_style_injector_and_toast(self):
        inject = self.page.value(textwrap.dedent("""
            const first = window.__VEKK_INJECT_STYLE__("#anchor { color: rgb(1, 2, 3); }", "vekk-a");
            const again = window.__VEKK_INJECT_STYLE__("#anchor { color: rgb(9, 9, 9); }", "vekk-a");
            return {
              element: first instanceof HTMLStyleElement && first.id === "vekk-a",
              same: first === again,
              color: getComputedStyle(document.getElementById("anchor")).color,
            };"""))
        self.assertEqual(inject, {"element": True, "same": True, "color": "rgb(1, 2, 3)"})

        # Two toasts close together lie on top of each other and each goes 3.5 s after its call.
        # The message is shown as text, never read as HTML.
        boxes = self.page.value(textwrap.dedent("""
            window.__toastCalls = [performance.now()];
            vekkToast("first <b>bold</b>");
            await new Promise(resolve => setTimeout(resolve, 500));
            window.__toastCalls.push(performance.now());
            vekkToast("second");
            const boxes = [...document.body.children].filter(e => e.style.zIndex === "999999");
            return boxes.map(b => [b.textContent, b.style.cssText.includes("bottom: 24px"),
                                   b.getBoundingClientRect().right, b.children.length]);"""))
        self.assertEqual([b[0] for b in boxes], ["first <b>bold</b>", "second"])
        self.assertEqual([b[3] for b in boxes], [0, 0])
        self.assertTrue(all(b[1] for b in boxes))
        self.assertEqual(boxes[0][2], boxes[1][2])
        # When each box goes is read on the page's clock, from its call: a loaded machine may
        # run the test's own steps late, but no box may go early, nor the second before the first.
        gone = self.page.value(textwrap.dedent("""
            const texts = ["first <b>bold</b>", "second"];
            const gone = {};
            await new Promise(resolve => {
              const look = () => {
                const shown = [...document.body.children]
                    .filter(e => e.style.zIndex === "999999").map(e => e.textContent);
                for (const text of texts)
                  if (!(text in gone) && !shown.includes(text)) gone[text] = performance.now();
                if (Object.keys(gone).length === texts.length) resolve();
                else setTimeout(look, 20);
              };
              look();
            });
            return {after: texts.map((text, i) => gone[text] - window.__toastCalls[i]),
                    inOrder: gone[texts[0]] <= gone[texts[1]]};"""), timeout=TOAST_WATCH_TIMEOUT)
        self.assertTrue(all(3500 <= after < 3500 + TOAST_LATE_MS for after in gone["after"]), gone)
        self.assertTrue(gone["inOrder"], gone)

    def test_style_injector_under_a_content_security_policy(self):
        csp_page = (harness.SITE_DIR / "pages" / "driver.html").read_bytes()
        self.server.route("/pages/csp.html", harness.Response(
            body=csp_page, headers={"Content-Security-Policy": "style-src 'self'"}))
        self.page.navigate(self.server.url("/pages/csp.html"))
        page = self.wait_new_page("/pages/csp.html")
        result = page.value(textwrap.dedent("""
            const inject = window.__VEKK_INJECT_STYLE__;
            const sheet = inject("#anchor { color: rgb(4, 5, 6); }", "vekk-csp");
            const again = inject("#anchor { color: rgb(9, 9, 9); }", "vekk-csp");
            const color = getComputedStyle(document.getElementById("anchor")).color;
            const imports = ["@IMPORT url(a.css); #anchor { color: red; }",
                             "p{} @\\\\69mport url(a.css);",
                             "/* @import */ #anchor { color: red; }"].map(
                css => inject(css) instanceof HTMLStyleElement);
            return {
              adopted: sheet instanceof CSSStyleSheet && document.adoptedStyleSheets.includes(sheet),
              element: document.getElementById("vekk-csp") !== null,
              same: sheet === again,
              color,
              imports,
            };"""))
        self.assertEqual(result, {"adopted": True, "element": False, "same": True,
                                  "color": "rgb(4, 5, 6)", "imports": [True, True, False]})


class ForceInternal(PagesCase):
    variant = "pages-force"
    port = FORCE_PORT

    def test_external_links_stay_in_the_window(self):
        other = f"http://localhost:{FORCE_PORT}"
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


class MultiWindow(PagesCase):
    variant = "pages-multi"
    port = MULTI_PORT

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
        self.pace_popups()
        self.assertTrue(self.page.value(
            f"return window.open({json.dumps(LANDING + '?opened')}) !== null;"))
        opened = self.wait_new_page(LANDING + "?opened")
        self.assertEqual(opened.value("return opener.location.href;"), self.server.url(DRIVER))
        # The features of the request size the pop-up.
        self.pace_popups()
        self.page.value(f"window.open({json.dumps(LANDING + '?sized')}, '', 'width=420,height=330');")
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
        self.pace_popups()
        self.page.value("window.open('/signin/apple', 'AppleAuthentication');")
        self.wait_new_page("/signin/apple")
        harness.wait_until(lambda: len(self.app.windows()) == count + 1, 10, "a sign-in pop-up")

        # Ctrl+T opens an additional window (shown once it is ready, at the latest after 3 s).
        before = {w for w, _ in self.app.windows()}
        main.key("ctrl+t")
        self.wait_new_page(DRIVER)
        harness.wait_until(
            lambda: any(w not in before and i.viewable for w, i in self.app.windows()),
            10, "an additional window")


    def test_sign_in_link_navigates_in_place_on_linux(self):
        # On Linux a sign-in link stays in the window even with new_window on.
        self.app.wait_for_visible_window(START_TIMEOUT)
        count = len(self.app.windows())
        url = f"http://localhost:{MULTI_PORT}/login?from=link"
        self.server.alias("/login", "pages/landing.html")
        self.assertIsNone(self.click_link(url, "_blank"))
        page = self.wait_new_page("/login?from=link")
        self.assertEqual(page.href, url)
        harness.assert_stays(lambda: len(self.app.windows()) == count and self.opened() == [],
                             QUIET, f"{count} windows and nothing opened in the browser",
                             seen=lambda: (self.app.windows(), self.opened()))

if __name__ == "__main__":
    harness.main()
