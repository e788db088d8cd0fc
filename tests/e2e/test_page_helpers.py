"""The page scripts' shared helpers in the real engine: the routing helpers (pop-up addresses,
root domains, the internal-address matcher, sign-in addresses), the style injector with and
without a content security policy, and the toast.

Variant pages-helpers (new_window off; pages_support.py describes the driver and its HOME).
"""

import textwrap

import harness
from pages_support import PagesCase

# How much later than its 3.5 s a toast may go on a loaded machine, and how long the test watches.
TOAST_LATE_MS = 5000
TOAST_WATCH_TIMEOUT = 20


class Helpers(PagesCase):
    variant = "pages-helpers"
    port = harness.port(variant)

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


if __name__ == "__main__":
    harness.main()
