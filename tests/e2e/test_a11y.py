"""The program as a screen reader sees it: with the accessibility bus that a desktop session runs
(at-spi2-core's bus launcher and registry, started by the private session bus) and NO_AT_BRIDGE
not set, the menu bar, the page's content, the find panel and the sign-in dialog are found by
name through AT-SPI (atspi_probe.py, run with the system's Python), and the page scripts' toasts
and the find panel's count are polite live regions there. Without an accessibility bus the
program starts, shows its page and quits as it always does.

Variants, on one port: a11y-page (a page with a heading and a link; find enabled), a11y-auth (HTTP
Basic sign-in at start).
"""

import signal

import harness
from test_bridge import PageDriver

PORT = harness.port("a11y-page")
START_TIMEOUT = 45
PRODUCT = "Ombrel"
MENUS = ["Vekk", "File", "Edit", "View", "Navigation", "Window", "Help"]
REALM = "Accessible Area"
# The bridge as a desktop leaves it: the variable is not set (the harness sets it by default).
BRIDGE_AS_THE_DESKTOP_LEAVES_IT = {"NO_AT_BRIDGE": None}


class Accessibility(harness.E2ETestCase):
    port = PORT
    accessibility_bus = True

    def probe(self, app, *args):
        return harness.atspi_probe(self.env, args[0], app.pid, *args[1:])

    def wait_for_names(self, app, role, expected):
        """Waits until every expected name is among the names of the program's nodes of the
        role; returns those names."""
        def found():
            names = self.probe(app, "names", role) or []
            return names if all(name in names for name in expected) else None

        return harness.wait_until(found, START_TIMEOUT, f"{role} nodes named {expected}")

    def test_menu_bar_page_and_find_panel_are_read_by_name(self):
        app = self.env.start_app("a11y-page", extra_env=BRIDGE_AS_THE_DESKTOP_LEAVES_IT)
        self.server.wait_for_report(lambda r: r.kind == "loaded", START_TIMEOUT)
        self.assertEqual(self.wait_for_names(app, "menu", MENUS), MENUS)
        # The window has no title configured: it is read by the product's name, as the window
        # manager shows it.
        self.assertEqual(self.probe(app, "names", "frame"), [PRODUCT])
        items = self.probe(app, "names", "menu item")
        for item in ("Quit", "Close Window", "Find", "Reload", "Go Home", "Minimize"):
            self.assertIn(item, items)
        self.wait_for_names(app, "heading", ["Reading with a screen reader"])
        self.wait_for_names(app, "link", ["Read the guide"])

        # Edit > Find, clicked as a screen reader's user does, opens the page's find panel.
        harness.wait_until(lambda: self.probe(app, "menu", "Edit", "Find"), START_TIMEOUT,
                           "Edit > Find to be clicked")
        self.wait_for_names(app, "entry", ["Find in page"])
        self.wait_for_names(app, "push button", ["Find Previous", "Find Next", "Close Find"])

    def test_toasts_and_the_find_count_are_live_regions(self):
        driver = PageDriver([self.server])
        app = self.env.start_app("a11y-page", extra_env=BRIDGE_AS_THE_DESKTOP_LEAVES_IT)
        page = driver.new_page(lambda p: p.href.endswith("/a11y/page.html"))
        self.wait_for_names(app, "heading", ["Reading with a screen reader"])

        def region(text):
            """The live region that holds the text, as a screen reader finds it, or None; and all
            the regions found."""
            regions = self.probe(app, "live", "") or []
            return next((r for r in regions if r["text"] == text), None), regions

        def wait_region(text, what, before=lambda: None):
            return harness.wait_until(lambda: before() or region(text)[0], START_TIMEOUT, what,
                                      seen=lambda: region(text)[1])

        # A toast's message is said in a polite status region; the box that shows it is hidden
        # from screen readers, which would otherwise find the message twice. The region holds
        # the message only while its box shows, so each look follows a fresh toast.
        found = wait_region("Saved report.pdf", "the toast's live region",
                            lambda: page.value("window.vekkToast('Saved report.pdf');"))
        self.assertEqual((found["live"], found["role"]), ("polite", "status bar"))
        self.assertEqual(page.value(
            "return [...new Set([...document.body.children]"
            ".filter(e => e.textContent === 'Saved report.pdf')"
            ".map(e => e.getAttribute('role') || e.getAttribute('aria-hidden')))];"),
            ["true", "status"])
        # The find panel's count is a polite status region too.
        page.value("vekkFind.open(); vekkFind.search('reader');")
        found = wait_region("1/2", "the find count's live region")
        self.assertEqual((found["live"], found["role"]), ("polite", "status bar"))

    def test_sign_in_dialog_is_read_by_name(self):
        def refuse(request):
            return harness.Response(status=401,
                                    headers={"WWW-Authenticate": f'Basic realm="{REALM}"'},
                                    body="<p>Refused.</p>")

        self.server.route("/a11y/protected", refuse)
        app = self.env.start_app("a11y-auth", extra_env=BRIDGE_AS_THE_DESKTOP_LEAVES_IT)
        title = "Sign In to 127.0.0.1"
        tree = harness.wait_until(lambda: self.probe(app, "dump", title), START_TIMEOUT,
                                  "the sign-in dialog in the accessibility tree")
        self.assertEqual(tree["title"], title)
        self.assertIn(f"Enter the username and password for {REALM}.", tree["labels"])
        self.assertEqual(sorted(tree["buttons"]), ["Cancel", "Sign In"])
        # Each field is named by its label, as a screen reader announces it.
        self.assertIn("Username:", self.probe(app, "names", "text"))
        self.assertIn("Password:", self.probe(app, "names", "password text"))



class WithoutAccessibilityBus(harness.E2ETestCase):
    """The session bus offers no accessibility bus, as on a desktop without at-spi2-core."""

    port = PORT

    def test_the_program_runs_the_same(self):
        app = self.env.start_app("a11y-page", extra_env=BRIDGE_AS_THE_DESKTOP_LEAVES_IT)
        self.server.wait_for_report(lambda r: r.kind == "loaded", START_TIMEOUT)
        app.wait_for_visible_window(START_TIMEOUT)
        app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(10), 0)
        last_url = self.env.data_home / "online.ombrel.desktop" / "last-url.txt"
        self.assertEqual(last_url.read_text(), f"http://127.0.0.1:{PORT}/a11y/page.html")
        self.assertNotIn("[Vekk] ", app.stderr().replace("[Vekk] No tray host", ""))


if __name__ == "__main__":
    harness.main()
