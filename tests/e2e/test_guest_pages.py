"""The page scripts as guests in pages they do not own, in the real program: a site that declares
every name the scripts use, a site that enforces Trusted Types, links inside inline SVG, and an
SVG document (no body) in a window without decorations.

Variants: guest-site (find on; start page the pages driver) and guest-svg
(hide_window_decorations; start page fixtures/site/guest/drawing.svg). The test's
HOME has a recording "default browser" (pages_support.install_recording_browser), and a mock
notification server answers on the bus.
"""

import json
import textwrap

import harness
from notify_peers import BusPeer, start_notification_server
from test_bridge import PageDriver
from pages_support import PagesCase, install_recording_browser
import xwindows

SITE_PORT = harness.port("guest-site")
SVG_PORT = harness.port("guest-svg")
START_TIMEOUT = 30
WAIT = 30
DRIVER = "/pages/driver.html"

MANIFEST = harness.SOURCE_DIR / "page_scripts" / "window_names.json"
FORMER_NAMES = harness.SITE_DIR / "guest" / "former_top_level_names.txt"

# How the clashing site declares each name, one page per form: a name cannot be declared twice
# with let and const in one page.
FORMS = {
    "let": "let {name} = 'site';",
    "const": "const {name} = 'site';",
    "class": "class {name} {{}}",
    "var": "var {name} = 'site';",
    "function": "function {name}() {{ return 'site'; }}",
}

# The View menu's "Zoom In", walked with the keyboard once F10 has opened the bar: go to the
# fourth submenu, past "Reload" (the separator is skipped).
MENU_ZOOM_IN = ("Right", "Right", "Right", "Down", "Down", "Return")


def clashing_names():
    """The names the scripts give pages (the manifest) and the names they declared at the top
    level of every page before they kept them in closures."""
    manifest = json.loads(MANIFEST.read_text())
    names = [entry["name"] for entry in manifest["added"]]
    for line in FORMER_NAMES.read_text().splitlines():
        line = line.strip()
        if line and not line.startswith("#") and line not in names:
            names.append(line)
    return names, manifest["reserved"]


def clashing_page(form):
    """A site with one script block per name, each declaring it in the given form and then
    noting that it ran. The driver comes first, so that its error reports see every block."""
    names, reserved = clashing_names()
    blocks = []
    declared = []
    for name in names:
        # A site's own function of the reserved object's name replaces the object (a function
        # declaration redefines a configurable global); every other form leaves it alone.
        if form == "function" and name == reserved:
            continue
        declaration = FORMS[form].format(name=name)
        blocks.append(f"<script>{declaration}\nwindow.siteBlocks.push({json.dumps(name)});</script>")
        declared.append(name)
    html = textwrap.dedent(f"""\
        <!DOCTYPE html>
        <html>
        <head>
        <meta charset="utf-8">
        <title>A site that clashes ({form})</title>
        <script src="/report.js"></script>
        <script src="/bridge/driver.js"></script>
        <script>window.siteBlocks = [];</script>
        """) + "\n".join(blocks) + textwrap.dedent(f"""
        </head>
        <body>
        <p>A needle in the haystack.</p>
        <a id="external" href="http://external.test/clash-{form}">external</a>
        </body>
        </html>
        """)
    return html, declared


class GuestSite(PagesCase):
    variant = "guest-site"
    port = SITE_PORT

    def setUp(self):
        harness.E2ETestCase.setUp(self)
        self.opened_log = install_recording_browser(self.env)
        self.watch_site_errors(self.server)
        start_notification_server(self.env)
        self.peer = BusPeer(self.env)
        self.driver = PageDriver([self.server])
        self.app = self.env.start_app(self.variant)
        self.page = self.driver.new_page(lambda p: p.href == self.server.url(DRIVER))
        self.window, _ = self.app.wait_for_visible_window(START_TIMEOUT)
        self.marks = 0

    def stored_zoom(self):
        return self.page.value("return localStorage.getItem('htmlZoom') || '100%';")

    def wait_zoom(self, want):
        harness.wait_until(lambda: self.stored_zoom() == want, WAIT, f"the zoom {want}")

    def test_a_site_that_clashes_keeps_every_block_and_every_feature(self):
        notifications = 0
        for form in FORMS:
            with self.subTest(form=form):
                html, declared = clashing_page(form)
                path = f"/guest/clash-{form}.html"
                self.server.route(path, harness.Response(body=html.encode()))
                self.page.navigate(self.server.url(path))
                self.page = self.driver.new_page(lambda p: p.href == self.server.url(path))

                # Every block of the site ran.
                self.assertEqual(self.page.value("return window.siteBlocks;"), declared)

                # Ctrl+= (the page script's key) and the menu's Zoom In each zoom in.
                # Each page starts from a stored 100% (the origin keeps the zoom of the last).
                self.page.value("localStorage.removeItem('htmlZoom');")
                start = 100
                self.window.activate()
                xwindows.ctrl_key(self.env.vars, "equal")
                self.wait_zoom(f"{start + 10}%")
                harness.menu_keys(self.env.vars, self.app.pid, MENU_ZOOM_IN)
                self.wait_zoom(f"{start + 20}%")

                # Find: Ctrl+F opens the panel, typing searches.
                self.window.activate()
                xwindows.key(self.env.vars, "ctrl+f")
                harness.wait_until(lambda: self.page.value(
                    "const input = document.querySelector('#vekk-find-panel input');"
                    "return !!input && document.activeElement === input;"), WAIT,
                    "the find panel's input to have the focus")
                xwindows.type_text(self.env.vars, "needle", delay=0.03)
                harness.wait_until(lambda: self.page.value(
                    "return document.querySelector('[data-vekk-find-counter]').textContent;")
                    == "1/1", WAIT, "one match counted")
                xwindows.key(self.env.vars, "Escape")

                # A click on a native notification reaches the page's notification.
                self.page.value(f"""
                    window.clicks = [];
                    window.shown = new Notification("Clashing site {form}");
                    shown.onclick = () => clicks.push("click");""")
                notifications += 1
                self.peer.wait_calls("Notify", notifications)
                self.peer.request("emit", member="ActionInvoked", signature="us",
                                  args=[notifications, "default"])
                harness.wait_until(lambda: self.page.value("return window.clicks;") == ["click"],
                                   WAIT, "the notification's click in the page")

                # An external link goes to the browser.
                url = f"http://external.test/clash-{form}"
                self.assertIsNone(self.click_link(url))
                self.wait_opened(url)
        self.settle(lambda: len([u for u in self.opened() if "/clash-" in u]) == len(FORMS),
                    f"{len(FORMS)} external links opened")

    def test_svg_links_open_in_the_browser_and_offer_their_address(self):
        for attribute in ("href", "xlink:href"):
            with self.subTest(attribute=attribute):
                url = f"http://external.test/svg-{attribute.replace(':', '-')}"
                result = self.page.value(textwrap.dedent(f"""
                    const SVG = "http://www.w3.org/2000/svg";
                    const svg = document.createElementNS(SVG, "svg");
                    svg.setAttribute("width", "300");
                    svg.setAttribute("height", "60");
                    const link = document.createElementNS(SVG, "a");
                    if ({json.dumps(attribute)} === "href") {{
                      link.setAttribute("href", {json.dumps(url)});
                    }} else {{
                      link.setAttributeNS("http://www.w3.org/1999/xlink", "xlink:href",
                                          {json.dumps(url)});
                    }}
                    const text = document.createElementNS(SVG, "text");
                    text.setAttribute("x", "10");
                    text.setAttribute("y", "40");
                    text.textContent = "an SVG link";
                    link.appendChild(text);
                    svg.appendChild(link);
                    document.body.appendChild(svg);
                    // The page's own listener cancels what reaches it, so that a link the
                    // scripts miss cannot take the test's page away.
                    let seen = null;
                    const own = event => {{ seen = "the page saw the click"; event.preventDefault(); }};
                    document.addEventListener("click", own);
                    text.dispatchEvent(new MouseEvent("click", {{ bubbles: true, cancelable: true }}));
                    document.removeEventListener("click", own);

                    const box = text.getBoundingClientRect();
                    text.dispatchEvent(new MouseEvent("contextmenu", {{ bubbles: true,
                        cancelable: true, clientX: box.left + 2, clientY: box.top + 2 }}));
                    const menu = document.getElementById("vekk-context-menu");
                    const entries = menu ? [...menu.children].map(item => item.textContent) : null;
                    if (menu) [...menu.children].find(i => i.textContent === "Open in Browser").click();
                    svg.remove();
                    return {{ seen, entries }};"""))
                self.assertEqual(result, {"seen": None, "entries": ["Copy Address",
                                                                    "Open in Browser"]})
                # Once for the click, once for the menu's "Open in Browser".
                harness.wait_until(lambda: self.opened().count(url) == 2, WAIT,
                                   f"{url} opened twice")
        self.settle(lambda: [u for u in self.opened() if "/svg-" in u]
                    == ["http://external.test/svg-href"] * 2
                    + ["http://external.test/svg-xlink-href"] * 2,
                    "each link opened twice, by its click and by the menu")
        self.assertEqual(self.page.value("return location.href;"), self.server.url(DRIVER))

    def test_download_toasts_on_a_site_that_enforces_trusted_types(self):
        page = (harness.SITE_DIR / "guest" / "trusted.html").read_bytes()
        self.server.route("/guest/trusted.html", harness.Response(
            body=page, headers={"Content-Security-Policy": "require-trusted-types-for 'script'"}))
        self.server.route("/guest/report.zip", harness.Response(
            body=b"PK\x05\x06" + bytes(18), content_type="application/zip"))
        self.page.navigate(self.server.url("/guest/trusted.html"))
        ready = self.server.wait_for_report(lambda r: r.kind == "trusted-ready", START_TIMEOUT)
        self.assertEqual(ready.data["data"], {"trustedTypes": "object", "htmlRefused": True})
        toasts = harness.wait_until(
            lambda: (lambda t: t if len(t) >= 2 else None)(
                [r.data["data"] for r in self.server.reports("toast")]),
            WAIT, "the start and success toasts")
        self.assertEqual(toasts, ["Start downloading~",
                                  "Download successful, saved to download directory~"])
        # The page's own probe of an HTML sink is the only violation.
        self.assertEqual([r.data["data"] for r in self.server.reports("violation")
                          if "probe" not in r.data["data"]["sample"]], [])
        saved = self.env.download_dir / "report.zip"
        harness.wait_until(saved.is_file, WAIT, "the downloaded file")


class GuestSvgDocument(harness.E2ETestCase):
    """An SVG document (no body, no head) in a window without decorations: the set-up steps
    that need a body skip themselves and the others run."""

    port = SVG_PORT

    def setUp(self):
        super().setUp()
        self.opened_log = install_recording_browser(self.env)
        self.watch_site_errors(self.server)
        self.app = self.env.start_app("guest-svg")

    def opened(self):
        try:
            return self.opened_log.read_text().splitlines()
        except FileNotFoundError:
            return []

    def test_shortcuts_and_routing_work_in_an_svg_document(self):
        loaded = self.server.wait_for_report(lambda r: r.kind == "svg-loaded", START_TIMEOUT)
        self.assertEqual(loaded.data["data"], {"bridge": "object", "strip": False})
        window, _ = self.app.wait_for_visible_window(START_TIMEOUT)
        window.activate()

        # Ctrl+= zooms in on release: the page reports the stored zoom after each key release.
        xwindows.ctrl_key(self.env.vars, "equal")
        harness.wait_until(
            lambda: any(r.data["data"] == {"key": "=", "zoom": "110%"}
                        for r in self.server.reports("key")), WAIT, "the zoom after Ctrl+=")

        # An external SVG link clicked in the document opens in the browser, once.
        window.activate()
        xwindows.key(self.env.vars, "x")
        harness.wait_until(lambda: "http://external.test/from-svg-document" in self.opened(),
                           WAIT, "the external link in the browser")
        # The page stays: a later key still reaches it.
        xwindows.key(self.env.vars, "y")
        harness.wait_until(lambda: any(r.data["data"]["key"] == "y"
                                       for r in self.server.reports("key")), WAIT,
                           "the page's next key")
        self.assertEqual(self.opened(), ["http://external.test/from-svg-document"])
        self.assertEqual(len(self.server.reports("svg-loaded")), 1)


if __name__ == "__main__":
    harness.main()
