"""The keys of the application menu with real key presses, wherever the keyboard focus is: each
acts exactly once (by the page scripts or, where they leave the key, by the menu), and not at all
when the page cancelled the key. Also Paste and Match Style from the menu and by its key, the
editing keys in frames, the page's size and the window's name. The keys in frames and the keys
the page cancelled are in test_keys_frames.py.

Variants: keys-main (find on, no title, 900 x 640 with a minimum size), keys-disabled
(disabled_web_shortcuts, a title, a client-side title bar) and keys-unreachable (its site is not
there at start: the engine's error page). The fixture site is served on keys-main's port and, as
another origin, on the next one (keys-other-origin); the unreachable site has a port of its own.
Fixture: fixtures/site/keys/.
"""

import harness
import xwindows
from harness import FixtureServer
from test_bridge import PageDriver

PORT = harness.port("keys-main")
UNREACHABLE_PORT = harness.port("keys-unreachable")
PAGE = "/keys/page.html"
FRAME = "/keys/frame.html"
PRODUCT_NAME = "Ombrel"
START_TIMEOUT = 30
# The page sees a key only after the X server, the program and the engine have passed it on,
# each of which a loaded machine may hold up for seconds.
KEY_TIMEOUT = 30
# How many times a text field is clicked, within KEY_TIMEOUT, until it has the focus.
CLICKS = 5
# How long a second action of one key press would take at most to show, once the first has shown
# and the key's release has reached the page: the menu acts on the press, the page on the release.
SECOND_ACTION = 1.0

# The main document counts the zoom values it stores and the times the find panel is opened
# (each opening sets the panel's data-visible attribute, also when it is already open).
COUNTERS = """
if (!window.__keyCounts) {
  window.__keyCounts = { zoom: 0, find: 0 };
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    if (key === "htmlZoom") window.__keyCounts.zoom++;
    return setItem.apply(this, arguments);
  };
  new MutationObserver((records) => {
    window.__keyCounts.find += records.filter((r) => r.target.id === "vekk-find-panel").length;
  }).observe(document.documentElement, { subtree: true, attributes: true,
                                         attributeFilter: ["data-visible"] });
}
return true;"""

STATE = """
return { zoom: window.__keyCounts.zoom, find: window.__keyCounts.find,
         stored: localStorage.getItem("htmlZoom"),
         ratio: Math.round(outerWidth / innerWidth * 100) / 100 };"""

KEYS = ("r", "equal", "minus", "0", "bracketleft", "bracketright", "f", "F11")


class KeysCase(harness.E2ETestCase):
    """The keys of one variant's window. The fixture page loads its cross-origin frame from the
    port after its own, so a subclass moves both by setting `port`."""

    port = PORT

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.port}"

    @property
    def other_origin(self):
        return f"http://127.0.0.1:{self.port + 1}"

    def setUp(self):
        super().setUp()
        self.other_server = FixtureServer(self.port + 1, harness.SITE_DIR)
        self.addCleanup(self.other_server.close)
        self.driver = PageDriver([self.server, self.other_server])

    def start(self, variant):
        self.app = self.env.start_app(variant)
        self.window, _ = self.app.wait_for_visible_window(START_TIMEOUT)
        self.documents(lambda p: p.href == self.origin + PAGE)

    def documents(self, main_predicate):
        """Waits for a new main document and its two frames; the page driver of each. The frames
        carry their page's query: a late frame of the page before is not taken for this page's."""
        self.page = self.driver.new_page(lambda p: p.frame == "main" and main_predicate(p))
        query = self.page.href.partition("?")[1] + self.page.href.partition("?")[2]
        self.frames = {
            "same": self.driver.new_page(lambda p: p.href == self.origin + FRAME + query),
            "cross": self.driver.new_page(lambda p: p.href == self.other_origin + FRAME + query),
        }
        self.own_documents = {self.page.href, self.origin + FRAME + query}
        self.page.value(COUNTERS)
        return self.page

    def loads_since(self, ready):
        """The documents of the shown page, or of its frame of the same origin, that loaded after
        the first `ready` reports. A late report of a page shown before is none of them."""
        return [r for r in self.server.reports("ready")[ready:]
                if r.data["href"] in self.own_documents]

    def state(self):
        return self.page.value(STATE)

    # ---- The keyboard ---------------------------------------------------------------------------

    def click(self, document, element_id, frame_id=None):
        """Clicks an element of the main document or of one of its frames, as a user would."""
        info = self.window.info()
        inner_width, inner_height = self.page.value("return [innerWidth, innerHeight];")
        left = (info.width - inner_width) // 2
        top = info.height - inner_height
        if frame_id:
            fx, fy = self.page.value(
                f"const r = document.getElementById('{frame_id}').getBoundingClientRect();"
                " return [r.left, r.top];")
            left, top = left + fx, top + fy
        x, y = document.value(
            f"const r = document.getElementById('{element_id}').getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2];")
        self.window.activate()
        self.window.click(int(left + x), int(top + y))

    def focus(self, place):
        """Puts the keyboard focus into a text field of the main document ("main") or of a frame
        ("same", "cross"); returns the document that has it."""
        document = self.page if place == "main" else self.frames[place]
        focused = lambda: document.value("return document.hasFocus() && "
                                         "document.activeElement.id === 'field';") or None
        # On a busy machine a click can come while the page still moves its frames (a reload
        # just before), and miss: the field is clicked again, where it is now.
        for attempt in range(CLICKS):
            self.click(document, "field", None if place == "main" else place)
            try:
                harness.wait_until(focused, KEY_TIMEOUT / CLICKS, f"the focus in {place}")
                return document
            except TimeoutError:
                if attempt == CLICKS - 1:
                    raise

    def releases(self, document):
        """The key releases `document` has seen, and the main document: a key that moves the
        focus out of a frame (Ctrl+F opens the find panel in the main document) is let go there."""
        seen = document.value("return window.keyReleases;")
        if document is not self.page:
            seen += self.page.value("return window.keyReleases;")
        return seen

    def press(self, key, document=None):
        """Presses a key with Control held around its press and release (F11 alone), as a user
        types a shortcut; with `document`, waits until the release has reached the page."""
        before = self.releases(document) if document else 0
        self.window.activate()
        if key == "F11":
            xwindows.key(self.env.vars, "F11")
            count = 1
        else:
            xwindows.ctrl_key(self.env.vars, key)
            count = 2
        if document:
            harness.wait_until(lambda: self.releases(document) >= before + count or None,
                               KEY_TIMEOUT, f"the release of {key}")

    def wait_fullscreen(self, want):
        harness.wait_until(lambda: self.window.info().fullscreen == want or None, KEY_TIMEOUT,
                           f"the window's fullscreen to be {want}")

    # ---- One key, one action --------------------------------------------------------------------

    def check_key(self, key, place, cancelled=False):
        """Presses `key` with the focus in `place` and checks that its action happened once, or
        never when the focused document cancels its keys."""
        document = self.focus(place)
        document.value(f"window.cancelKeys = {'true' if cancelled else 'false'}; return 1;")
        before = self.state()
        requests = len(self.server.requests(PAGE))
        ready = len(self.server.reports("ready"))
        if cancelled or key in ("equal", "minus", "0", "f"):
            # Control+F moves the focus into the find panel, whose keys the page never sees: the
            # panel's focus is waited for in place of the key's release.
            opens_find = key == "f" and not cancelled
            self.press(key, None if opens_find else document)
            if opens_find:
                harness.wait_until(lambda: self.page.value(
                    "return !!document.activeElement.closest('#vekk-find-panel');") or None,
                    KEY_TIMEOUT, "the focus in the find panel")
            if key in ("equal", "minus", "0"):
                harness.wait_until(lambda: cancelled or self.state()["zoom"] > before["zoom"] or None,
                                   KEY_TIMEOUT, "the zoom")
            # The menu acts on the press, before the release reaches the page: a second action
            # of the key has shown by now.
            want = dict(before)
            if not cancelled and key == "f":
                want["find"] += 1
            elif not cancelled:
                percent = {"equal": 110, "minus": 90, "0": 100}[key]
                want.update(zoom=before["zoom"] + 1, stored=f"{percent}%", ratio=percent / 100)
            harness.wait_until(lambda: self.state()["ratio"] == want["ratio"] or None,
                               KEY_TIMEOUT, "the viewport's zoom")
            if opens_find:
                harness.assert_stays(lambda: self.state() == want, SECOND_ACTION,
                                     f"one opening of the find panel for f in {place}",
                                     seen=self.state)
            self.assertEqual(self.state(), want, f"{key} in {place}")
            self.assertEqual(len(self.server.requests(PAGE)), requests, f"{key} in {place}")
            self.assertEqual(self.loads_since(ready), [], f"{key} in {place}")
            if not cancelled and key != "f":
                # The next key's click is aimed from the page's own sizes, so it waits for the
                # viewport to be back at 100 %.
                self.page.value("window.__VEKK__.setZoom('100%'); return 1;")
                harness.wait_until(lambda: self.state()["ratio"] == 1 or None, KEY_TIMEOUT,
                                   "the viewport back at 100 %")
            if key == "f":
                self.page.value("vekkFind.close(); return 1;")
            if cancelled:
                self.assertFalse(self.window.info().fullscreen, f"{key} in {place}")
                document.value("window.cancelKeys = false; return 1;")
            return
        if key == "F11":
            self.press(key, document)
            self.wait_fullscreen(True)
            harness.assert_stays(lambda: self.window.info().fullscreen, SECOND_ACTION,
                                 f"fullscreen after F11 in {place}")
            self.press(key, document)
            self.wait_fullscreen(False)
            return
        # Reload and the history steps replace the page: the fixture server sees them.
        href = self.page.href
        if key == "r":
            want = href
        else:
            n = int(href.split("n=")[1])
            want = href.split("?")[0] + f"?n={n - 1 if key == 'bracketleft' else n + 1}"
        self.press(key)
        self.documents(lambda p: p.href == want)

        def loads():
            mains = [r.data["href"] for r in self.server.reports("ready")[ready:]
                     if r.data["frame"] == "main"]
            return mains, len(self.server.requests(PAGE)) - requests if key == "r" else 1

        harness.wait_until(lambda: loads() == ([want], 1), KEY_TIMEOUT,
                           f"one load of {want} for {key} in {place}", seen=loads)
        harness.assert_stays(lambda: loads() == ([want], 1), SECOND_ACTION,
                             f"one load of {want} for {key} in {place}", seen=loads)

    def with_history(self):
        """Four entries, the second of them shown: one step back and one forward are possible
        beyond the page the keys go to, so a second step would show."""
        for n in (1, 2, 3):
            self.page.navigate(f"{self.origin}{PAGE}?n={n}")
            self.documents(lambda p, n=n: p.href == f"{self.origin}{PAGE}?n={n}")
        self.page.value("setTimeout(() => history.back(), 0); return 1;")
        self.documents(lambda p: p.href == f"{self.origin}{PAGE}?n=2")


    def run_table(self, variant, places, cancelled):
        self.start(variant)
        if not cancelled:
            self.with_history()
        for place in places:
            # The keys that replace the page come last: back, then forward, returns to ?n=2.
            for key in PAGE_KEYS:
                with self.subTest(key=key, place=place, cancelled=cancelled):
                    self.check_key(key, place, cancelled)


PAGE_KEYS = ("equal", "minus", "0", "f", "F11", "r", "bracketleft", "bracketright")


class MainVariant(KeysCase):
    """The main document's keys and the window itself; the frames' keys are in
    test_keys_frames.py, which runs beside this file on ports of its own."""

    def test_keys_in_the_main_document(self):
        self.run_table("keys-main", ["main"], False)

    def test_keys_under_disabled_web_shortcuts(self):
        # The page scripts leave the keys alone: the menu acts, once.
        self.run_table("keys-disabled", ["main"], False)

    def test_paste_and_match_style_and_editing_keys(self):
        self.start("keys-main")
        # Rich text copied in the page: the clipboard holds its HTML beside its plain text.
        self.page.value("""
            const editor = document.getElementById("editor");
            editor.innerHTML = "<b>bold</b> plain";
            editor.focus();
            document.execCommand("selectAll");
            return 1;""")
        self.press("c", self.page)
        html = harness.wait_until(
            lambda: (lambda r: r.stdout if r.returncode == 0 and "bold</" in r.stdout else None)(
                xwindows.run_tool(["xclip", "-o", "-selection", "clipboard", "-t", "text/html"],
                                  self.env.vars)), KEY_TIMEOUT, "the rich text on the clipboard")
        self.assertRegex(html, r"<b[ >]|font-weight")
        clear = 'document.getElementById("editor").innerHTML = ""; return 1;'
        # An emptied editor that takes the focus may keep the engine's placeholder line break
        # after what is pasted; any other markup would be the rich text's.
        contents = 'return document.getElementById("editor").innerHTML.replace(/<br>$/, "");'
        # From the menu: the bar opened with F10, the third submenu, its sixth item.
        self.page.value(clear)
        self.click(self.page, "editor")
        harness.menu_keys(self.env.vars, self.app.pid,
                          ("Right", "Right", "Down", "Down", "Down", "Down", "Down", "Down",
                           "Return"))
        harness.wait_until(lambda: self.page.value(contents) or None, KEY_TIMEOUT, "the paste")
        self.assertEqual(self.page.value(contents), "bold plain")
        # By its key.
        self.page.value(clear)
        self.click(self.page, "editor")
        xwindows.key_down(self.env.vars, "ctrl+shift+alt")
        xwindows.key(self.env.vars, "v")
        xwindows.key_up(self.env.vars, "ctrl+shift+alt")
        harness.wait_until(lambda: self.page.value(contents) or None, KEY_TIMEOUT, "the paste")
        harness.assert_stays(lambda: self.page.value(contents) == "bold plain", SECOND_ACTION,
                             "one paste of the plain text",
                             seen=lambda: self.page.value(contents))

        # The editing keys in each place act once: select, copy, cut, paste, undo.
        for place in ("main", "same", "cross"):
            with self.subTest(place=place):
                document = self.focus(place)
                value = 'return [document.getElementById("field").value, ' \
                        'document.getElementById("other").value];'
                document.value('document.getElementById("field").value = "abc"; '
                               'document.getElementById("other").value = ""; return 1;')
                for key in ("a", "c", "x"):
                    self.press(key, document)
                self.assertEqual(document.value(value), ["", ""])
                self.click(document, "other", None if place == "main" else place)
                harness.wait_until(
                    lambda: document.value("return document.activeElement.id;") == "other"
                    or None, KEY_TIMEOUT, "the focus in the other field")
                self.press("v", document)
                self.assertEqual(document.value(value), ["", "abc"])
                self.press("z", document)
                self.assertEqual(document.value(value), ["", ""])

    def test_size_and_name(self):
        self.start("keys-main")
        self.assertEqual(self.page.value("return [innerWidth, innerHeight];"), [900, 640])
        self.assertEqual(self.window.info().title, PRODUCT_NAME)
        self.assertEqual(self.page.value("return document.title;"), "Keys")

    def test_size_and_title_with_a_title_bar_of_its_own(self):
        self.start("keys-disabled")
        self.assertEqual(self.page.value("return [innerWidth, innerHeight];"), [900, 640])
        self.assertEqual(self.window.info().title, "Keys under a title")


class ErrorPage(harness.E2ETestCase):
    """The site is not there at start: the engine shows its error page, where the page scripts
    can do nothing, and the menu answers the keys."""

    port = None

    def test_keys_on_the_error_page(self):
        app = self.env.start_app("keys-unreachable")
        window, _ = app.wait_for_visible_window(START_TIMEOUT)
        window.activate()

        def ctrl(key):
            xwindows.ctrl_key(self.env.vars, key)

        xwindows.key(self.env.vars, "F11")
        harness.wait_until(lambda: window.info().fullscreen or None, KEY_TIMEOUT, "fullscreen")
        harness.assert_stays(lambda: window.info().fullscreen, SECOND_ACTION,
                             "fullscreen after one F11")
        xwindows.key(self.env.vars, "F11")
        harness.wait_until(lambda: not window.info().fullscreen or None, KEY_TIMEOUT,
                           "the end of fullscreen")
        # Zoom in twice and out once: one step each.
        for key in ("equal", "equal", "minus"):
            ctrl(key)
        server = FixtureServer(UNREACHABLE_PORT, harness.SITE_DIR)
        self.addCleanup(server.close)
        driver = PageDriver([server])
        ctrl("r")
        page = driver.new_page(lambda p: p.frame == "main")
        harness.assert_stays(lambda: len(server.requests(PAGE)) == 1, SECOND_ACTION,
                             "one request for the page", seen=lambda: server.requests(PAGE))
        # The error page had no origin to keep the zoom for; the web view keeps it.
        self.assertEqual(page.value(
            "return [localStorage.getItem('htmlZoom'), Math.round(outerWidth / innerWidth * 100)];"),
            [None, 110])


if __name__ == "__main__":
    harness.main()
