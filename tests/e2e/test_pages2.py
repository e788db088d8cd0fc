"""The page scripts of find in page, the fullscreen bridge, the title-bar colour, the theme
follower and the main page script's zoom, keys and clipboard, in the real program against the
fixture site, with real key presses where the scripts answer keys.

Variants: pages2-main (find on, transparent title bar, configured zoom 120) on port 18800, and
pages2-immersive (no window decorations, so the page has a drag strip) on port 18810. A second
fixture server on 18801 serves the same site as an origin without permissions. The pages run
scripts that the test sends them (fixtures/site/bridge/driver.js).
"""

import itertools
import json
import time

import harness
import xwindows
from pages2_support import (IMMERSIVE_PORT, KEY_TIMEOUT, ORIGIN, OTHER_ORIGIN, PAGE, PageScripts,
                            leave_fullscreen_through_window_manager, screen_pixel)


class MainVariant(PageScripts):
    # ---- Zoom ----------------------------------------------------------------------------------

    def test_zoom_table(self):
        page = self.page
        base = page.value("return window.outerWidth;")

        def zoom_state(script):
            """Runs a zoom call; returns the stored value and the page's layout width ratio once
            the native zoom has settled."""
            return page.value("const { zoomIn, zoomOut, setZoom } = window.__VEKK__;\n" + script
                              + """
                const stored = localStorage.getItem("htmlZoom");
                const want = parseFloat(stored);
                const factor = Math.min(Math.max(want / 100, 0.3), 2.0);
                const deadline = Date.now() + 5000;
                const ratio = () => window.outerWidth / window.innerWidth;
                while (Math.abs(ratio() - factor) > 0.02 && Date.now() < deadline) {
                  await new Promise(r => setTimeout(r, 20));
                }
                return [stored, Math.round(ratio() * 100) / 100];""")

        # The zoom functions as native code reaches them: through the page scripts' reserved
        # object.
        cases = (
            ('localStorage.setItem("htmlZoom", "not a number"); zoomIn();', ["110%", 1.1]),
            ('setZoom("150%");', ["150%", 1.5]),
            ("setZoom(250);", ["250%", 2.0]),
            ("zoomIn();", ["200%", 2.0]),
            ("zoomIn();", ["200%", 2.0]),
            ('setZoom("40%"); zoomOut();', ["30%", 0.3]),
            ("zoomOut();", ["30%", 0.3]),
            ('setZoom("100%");', ["100%", 1.0]),
        )
        for script, want in cases:
            with self.subTest(script=script):
                self.assertEqual(zoom_state(script), want)
        self.assertEqual(page.value(
            harness.page_script_functions(["normalizeZoomPercent"], "03-zoom.js") +
            "return [normalizeZoomPercent('120%'), normalizeZoomPercent(120), "
            "normalizeZoomPercent(' 75.5%'), normalizeZoomPercent('abc'), "
            "normalizeZoomPercent(null)];"), [120, 120, 75.5, 100, 100])
        self.assertGreater(base, 0)

    # ---- Find ----------------------------------------------------------------------------------

    def set_content(self, html):
        self.page.value(f"document.getElementById('content').innerHTML = {json.dumps(html)};")

    def find_state(self):
        return self.page.value("""
            const panel = document.getElementById("vekk-find-panel");
            return Object.assign(vekkFind.getState(), {
              counter: panel ? panel.querySelector("[data-vekk-find-counter]").textContent : null,
              status: panel ? panel.querySelector("[data-vekk-find-status]").textContent : null,
              visible: panel ? panel.getAttribute("data-visible") : null,
              focused: document.activeElement && document.activeElement.closest
                ? !!document.activeElement.closest("#vekk-find-panel") : false,
              input: panel ? panel.querySelector("input").value : null,
              highlighted: CSS.highlights && CSS.highlights.has("vekk-find-match")
                ? CSS.highlights.get("vekk-find-match").size : null,
            });""")

    def test_find_counts_limits_and_skips(self):
        self.set_content("<p>" + "needle " * 1500 + "</p>")
        state = self.page.value("vekkFind.open(); return vekkFind.search('NEEDLE');")
        self.assertEqual((state["matchCount"], state["truncated"], state["activeIndex"]),
                         (1000, True, 0))
        self.assertEqual(self.find_state()["counter"], "1/1000+")
        self.assertEqual(self.find_state()["highlighted"], 1000)

        self.set_content("<p>" + "x " * 1000 + "</p>")
        state = self.page.value("return vekkFind.search('x');")
        self.assertEqual((state["matchCount"], state["truncated"]), (1000, True))

        cases = (
            # Overlapping occurrences count once each, searching on after the match.
            ("<p>aaaaa</p>", "aa", 2),
            # Accented capitals find their small forms and the reverse.
            ("<p>ÉCOLE école Ècole</p>", "école", 2),
            # Text in skipped elements, hidden ones and editable regions is never found.
            ("<p>keep</p><input value='keep'><textarea>keep</textarea><select><option>keep"
             "</option></select><script>var keep;</script><style>.keep{}</style>"
             "<div hidden>keep</div><div aria-hidden='true'><span>keep</span></div>"
             "<div contenteditable='true'>keep</div><p style='display:none'>keep</p>", "keep", 2),
            # A match never crosses into the next text node.
            ("<p>sp<b>lit</b></p>", "split", 0),
        )
        for html, query, count in cases:
            with self.subTest(html=html[:40], query=query):
                self.set_content(html)
                state = self.page.value(f"return vekkFind.search({json.dumps(query)});")
                self.assertEqual(state["matchCount"], count)
                # The panel's own text ("Find" placeholder aside) is never a match either.
        self.set_content("<p>Find Previous</p>")
        self.assertEqual(self.page.value("return vekkFind.search('Find Previous');")["matchCount"], 1)

        state = self.page.value("return vekkFind.search('');")
        self.assertEqual((state["matchCount"], state["activeIndex"]), (0, -1))
        self.assertEqual(self.find_state()["counter"], "0/0")
        self.assertEqual(self.find_state()["status"], "")
        self.page.value("vekkFind.search('absent');")
        self.assertEqual((self.find_state()["counter"], self.find_state()["status"]),
                         ("0/0", "No results"))

    def test_find_keys(self):
        self.set_content("<p>alpha beta alpha gamma alpha</p>")
        # The page's own Ctrl+F handler does not get the key: the find script takes it first.
        self.page.value("""
            window.pageSawCtrlF = false;
            document.addEventListener("keydown", e => {
              if (e.ctrlKey && e.key.toLowerCase() === "f") window.pageSawCtrlF = true;
            });""")
        for keys in ("ctrl+alt+f", "ctrl+shift+f"):
            self.key(keys)
        time.sleep(0.3)
        self.assertIsNone(self.find_state()["visible"])
        self.page.value("window.pageSawCtrlF = false;")
        self.key("ctrl+f")
        harness.wait_until(lambda: self.find_state()["focused"], KEY_TIMEOUT, "the find input to be focused")
        self.assertEqual(self.find_state()["visible"], "true")
        self.assertFalse(self.page.value("return window.pageSawCtrlF;"))

        # Enter before the debounced search has run searches at once, then steps on.
        self.type_text("alpha")
        self.key("Return")
        state = harness.wait_until(lambda: (s := self.find_state())["matchCount"] == 3 and s,
                                   5, "three matches")
        self.assertEqual((state["activeIndex"], state["counter"]), (1, "2/3"))
        self.key("shift+Return")
        self.key("shift+Return")
        self.assertEqual(self.find_state()["counter"], "3/3")
        self.key("ctrl+g")
        self.assertEqual(self.find_state()["counter"], "1/3")
        self.key("ctrl+shift+g")
        self.assertEqual(self.find_state()["counter"], "3/3")

        # Escape closes and keeps the text; opening again searches for it and selects it.
        self.key("Escape")
        state = self.find_state()
        self.assertEqual((state["visible"], state["isOpen"], state["query"], state["input"],
                          state["counter"], state["highlighted"]),
                         (None, False, "alpha", "alpha", "0/0", None))
        self.assertEqual(self.page.value("return vekkFind.next().activeIndex;"), -1)
        self.key("ctrl+f")
        harness.wait_until(lambda: self.find_state()["focused"], KEY_TIMEOUT, "the find input to be focused")
        state = self.find_state()
        self.assertEqual((state["counter"], state["highlighted"]), ("1/3", 3))
        harness.wait_until(lambda: self.page.value(
            "const i = document.querySelector('#vekk-find-panel input');"
            "return i.selectionStart === 0 && i.selectionEnd === 5;"), KEY_TIMEOUT,
            "the text selected")

    def test_find_follows_a_changing_page(self):
        self.set_content("<p id='live'>one</p>")
        self.page.value("vekkFind.open(); vekkFind.search('tick');")
        self.assertEqual(self.find_state()["matchCount"], 0)
        # Bursts of changes, each searched again 120 ms after it ends; the active match is then
        # the first again.
        timings = self.page.value("""
            const live = document.getElementById("live");
            const seen = [];
            for (let burst = 1; burst <= 3; burst++) {
              // Timed from the last change itself: a slow timer between the changes must not
              // count against the debounce.
              let changed = 0;
              for (let i = 0; i < 5; i++) {
                // Only the last change of a burst gives the count waited for, so a search in the
                // middle of a slow burst cannot end the wait early.
                live.textContent = "tick ".repeat(i === 4 ? burst * 2 : burst * 2 + 1);
                changed = performance.now();
                await new Promise(r => setTimeout(r, 20));
              }
              vekkFind.next();
              while (vekkFind.getState().matchCount !== burst * 2
                     && performance.now() - changed < 3000) {
                await new Promise(r => setTimeout(r, 5));
              }
              seen.push([vekkFind.getState().matchCount, vekkFind.getState().activeIndex,
                         Math.round(performance.now() - changed)]);
            }
            return seen;""")
        for burst, (count, active, waited) in enumerate(timings, start=1):
            self.assertEqual((count, active), (burst * 2, 0), timings)
            self.assertGreaterEqual(waited, 90, timings)
        # Closed: later changes do not search again.
        self.page.value("vekkFind.close(); vekkFind.search('tick');"
                        "document.getElementById('live').textContent = 'tick';"
                        "await new Promise(r => setTimeout(r, 400));")
        self.assertEqual(self.find_state()["matchCount"], 6)

    # ---- Fullscreen ----------------------------------------------------------------------------

    def test_fullscreen_of_a_nested_player(self):
        page = self.page
        self.set_content("<div id='wrap'><p id='before'>b</p><div id='player' style='width: 50px'>"
                         "<video></video></div><p id='after'>a</p></div>")
        page.value("""
            window.events = [];
            for (const type of ["fullscreenchange", "webkitfullscreenchange"]) {
              document.addEventListener(type, e => events.push(["doc", type]));
              document.getElementById("player").addEventListener(type,
                  e => events.push(["el", type]));
            }""")
        before = page.value("""
            const player = document.getElementById("player");
            const promise = player.requestFullscreen();
            const early = document.fullscreenElement;
            await promise;
            return [early, document.fullscreenElement === player,
                    document.webkitFullscreenElement === player,
                    player.parentNode === document.body,
                    document.body.classList.contains("vekk-fullscreen-active"),
                    getComputedStyle(player).position, events.length];""")
        # Document listeners hear each event twice (sent to the document, then bubbling up from
        # the element), element listeners once: 2 kinds x 3.
        self.assertEqual(before, [None, True, True, True, True, "fixed", 6])
        self.wait_fullscreen(True)

        # Leaving through the window manager, not the page: the page follows within 500 ms.
        leave_fullscreen_through_window_manager(self.env.display, self.window.id)
        self.wait_fullscreen(False)
        after = page.value("""
            const deadline = Date.now() + 3000;
            while (document.fullscreenElement && Date.now() < deadline) {
              await new Promise(r => setTimeout(r, 20));
            }
            await new Promise(r => setTimeout(r, 100));
            const player = document.getElementById("player");
            return [document.fullscreenElement, player.nextElementSibling.id,
                    player.parentNode.id, player.style.width, player.className,
                    document.body.className, events];""")
        self.assertEqual(after[:6], [None, "after", "wrap", "50px", "", ""])
        self.assertEqual(len(after[6]), 12)

        # The element returns before its old next sibling; with that sibling gone, to the end of
        # its old parent.
        page.value("""
            const player = document.getElementById("player");
            await player.webkitRequestFullscreen();
            document.getElementById("after").remove();
            await document.exitFullscreen();""")
        self.wait_fullscreen(False)
        self.assertEqual(page.value(
            "const p = document.getElementById('player');"
            "return [p.parentNode.id, p.nextElementSibling];"), ["wrap", None])

        # Escape while an element is fullscreen leaves fullscreen.
        page.value("await document.getElementById('player').requestFullscreen();")
        self.wait_fullscreen(True)
        self.key("Escape")
        self.wait_fullscreen(False)
        self.assertIsNone(page.value("await new Promise(r => setTimeout(r, 200));"
                                     "return document.fullscreenElement;"))

        # A second element asked for while one is fullscreen takes over; the first goes home.
        switched = page.value("""
            const player = document.getElementById("player");
            const other = document.getElementById("before");
            await player.requestFullscreen();
            await other.requestFullscreen();
            const result = [document.fullscreenElement === other, player.parentNode.id,
                            player.className, other.parentNode === document.body];
            await document.exitFullscreen();
            return result.concat([other.parentNode.id, other.nextElementSibling.id]);""")
        self.assertEqual(switched, [True, "wrap", "", True, "wrap", "player"])
        self.wait_fullscreen(False)

    def test_refused_fullscreen_leaves_the_page_untouched(self):
        self.page.navigate(OTHER_ORIGIN + PAGE)
        page = self.driver.new_page(lambda p: p.href == OTHER_ORIGIN + PAGE)
        result = page.run("""
            const player = document.createElement("div");
            player.id = "player";
            document.getElementById("content").appendChild(player);
            try {
              await player.requestFullscreen();
              return "entered";
            } finally {
              e2eReport("after", [document.fullscreenElement, player.parentNode.id,
                                  player.className, document.body.className]);
            }""")
        self.assertFalse(result["ok"], result)
        self.assertIn("not allowed by ACL", result["error"])
        report = self.other_server.wait_for_report(lambda r: r.kind == "after", 10)
        self.assertEqual(report.data["data"], [None, "content", "", ""])
        time.sleep(0.5)
        self.assertFalse(self.info().fullscreen)

    # ---- Title-bar colour and theme ------------------------------------------------------------

    def title_bar_pixel(self):
        info = self.info()
        return screen_pixel(self.env.display, info.x + info.width // 2, info.y + 6)

    def wait_title_bar(self, colour, timeout=20):
        return harness.wait_until(lambda: self.title_bar_pixel() == colour, timeout,
                                  f"the title bar to show {colour}")

    def show_top(self, left, middle, right, outer="transparent"):
        """Paints the page's top row: three strips at 0-33 %, 33-66 % and 66-100 % of the width."""
        def strip(colour, at):
            return (f"<div style='position:fixed;top:0;left:{at}%;width:33.4%;height:40px;"
                    f"background:{colour}'></div>")
        self.set_content(strip(left, 0) + strip(middle, 33.3) + strip(right, 66.6))
        self.page.value(f"document.body.style.background = {json.dumps(outer)};")

    def test_title_bar_colour_sampling(self):
        cases = (
            # (left, middle, right) -> the colour the title bar shows
            (("#ffffff", "#202020", "#ffffff"), (255, 255, 255)),
            (("#ff0000", "#00ff00", "#0000ff"), (0, 255, 0)),
            (("#0000ff", "#ff0000", "#0000ff"), (0, 0, 255)),
            (("transparent", "#884422", "transparent"), (0x88, 0x44, 0x22)),
            # Only the two outer strips have colours, and they differ: nothing is sent.
            (("#ff0000", "transparent", "#00ff00"), (0x88, 0x44, 0x22)),
        )
        for strips, want in cases:
            with self.subTest(strips=strips):
                self.show_top(*strips)
                time.sleep(0.4)
                self.wait_title_bar(want)
        # A background with alpha below 128 does not count: the walk goes on to the parent.
        self.set_content("<div style='position:fixed;top:0;left:0;width:100%;height:40px;"
                         "background:rgba(255,0,0,0.4)'></div>")
        self.page.value("document.body.style.background = '#123456';")
        self.wait_title_bar((0x12, 0x34, 0x56))

    def test_theme_follower(self):
        page = self.page

        def scheme_changes(script, want):
            """Runs the script; returns the milliseconds until the page's colour scheme is `want`."""
            return page.value(f"""
                const query = matchMedia("(prefers-color-scheme: dark)");
                const start = performance.now();
                {script}
                const last = performance.now();
                while (query.matches !== {json.dumps(want)} && performance.now() - start < 5000) {{
                  await new Promise(r => setTimeout(r, 10));
                }}
                return [query.matches, Math.round(performance.now() - last)];""")

        # The first check, 500 ms after the document was parsed, found no theme and sent nothing.
        self.assertFalse(page.value("""
            const parsed = performance.getEntriesByType("navigation")[0].domContentLoadedEventEnd;
            while (performance.now() < parsed + 700) await new Promise(r => setTimeout(r, 20));
            return matchMedia("(prefers-color-scheme: dark)").matches;"""))
        # A burst of changes sends the theme 200 ms after the last one. (The burst's other changes
        # declare no theme, so a check that a slow machine lets run in between sends nothing.)
        matches, waited = scheme_changes("""
            for (let i = 0; i < 4; i++) {
              document.body.classList.toggle("other");
              await new Promise(r => setTimeout(r, 50));
            }
            document.body.classList.add("dark");""", True)
        self.assertTrue(matches)
        self.assertGreaterEqual(waited, 180)
        matches, waited = scheme_changes(
            "document.documentElement.setAttribute('data-theme', 'light');", True)
        self.assertTrue(matches)  # dark wins while the body still says dark
        matches, waited = scheme_changes("document.body.classList.remove('dark');", False)
        self.assertFalse(matches)
        self.assertGreaterEqual(waited, 180)
        matches, waited = scheme_changes(
            "document.documentElement.removeAttribute('data-theme');"
            "document.documentElement.style.colorScheme = 'dark';", True)
        self.assertTrue(matches)

    def test_site_styles_without_immersive_header(self):
        functions = harness.page_script_functions(["isNonMacDesktop"], "05-keys.js")
        styles = self.page.value(functions + """
            const hasImmersiveHeader = window.__VEKK__.hasImmersiveHeader;
            const content = document.getElementById("vekk-content-style");
            return [content ? content.textContent : null,
                    !!document.getElementById("vekk-top-padding-style"),
                    !!document.getElementById("vekk-top-dom"),
                    hasImmersiveHeader(), hasImmersiveHeader({hide_window_decorations: true}),
                    hasImmersiveHeader({hide_title_bar: true}), isNonMacDesktop()];""")
        self.assertIn("html::-webkit-scrollbar", styles[0])
        self.assertEqual(styles[1:], [False, False, False, True, False, True])


    # ---- Starting zoom and the page's own keys -------------------------------------------------

    def zoom_ratio(self, want):
        """The page's zoom ratio once it is `want` (or after 5 s) and the stored value."""
        return self.page.value(f"""
            const ratio = () => Math.round(window.outerWidth / window.innerWidth * 100) / 100;
            const deadline = Date.now() + 5000;
            while (ratio() !== {want} && Date.now() < deadline) {{
              await new Promise(r => setTimeout(r, 20));
            }}
            return [localStorage.getItem("htmlZoom"), ratio()];""")

    def test_starting_zoom_and_shortcut_keys(self):
        # Nothing stored: the configured 120 applies; a stored value wins over it.
        self.assertEqual(self.zoom_ratio(1.2), ["120%", 1.2])
        self.page.value('localStorage.setItem("htmlZoom", "90%");')
        self.reload_page()
        self.assertEqual(self.zoom_ratio(0.9), ["90%", 0.9])

        # Each key acts once, on key release.
        self.ctrl_key("equal")
        self.assertEqual(self.zoom_ratio(1.0), ["100%", 1.0])
        self.ctrl_key("minus")
        self.assertEqual(self.zoom_ratio(0.9), ["90%", 0.9])
        self.ctrl_key("0")
        self.assertEqual(self.zoom_ratio(1.0), ["100%", 1.0])

        before = len(self.server.requests(PAGE))
        self.ctrl_key("r", wait=False)
        self.page = self.driver.new_page(lambda p: p.href == ORIGIN + PAGE)
        self.assertEqual(self.page.navigation, "reload")
        time.sleep(1)
        self.assertEqual(len(self.server.requests(PAGE)), before + 1)
        self.assertEqual(self.driver.pages_since(self.page), [])

        # F11 toggles the window's fullscreen; with an element fullscreen it leaves that.
        self.key("F11")
        self.wait_fullscreen(True)
        self.key("F11")
        self.wait_fullscreen(False)
        self.page.value("const d = document.createElement('div'); d.id = 'player';"
                        "document.getElementById('content').appendChild(d);"
                        "await d.requestFullscreen();")
        self.wait_fullscreen(True)
        self.key("F11")
        self.wait_fullscreen(False)
        self.assertIsNone(self.page.value("await new Promise(r => setTimeout(r, 200));"
                                          "return document.fullscreenElement;"))

    def test_clipboard(self):
        page = self.page
        self.set_content("<p id='source'>plain <b>bold</b> text</p>"
                         "<div id='editor' contenteditable='true'>[]</div>"
                         "<input id='field'><input id='box' type='checkbox'>")
        # A script without a user's gesture cannot read the clipboard, by either interface.
        self.assertEqual(page.value("""
            const field = document.getElementById("field");
            field.focus();
            const pasted = document.execCommand("paste");
            let read;
            try { read = await navigator.clipboard.readText(); } catch (e) { read = "refused"; }
            return [pasted, field.value, read];"""), [False, "", "refused"])

        # Control+C copies the selection (rich text) through the page's key handler.
        page.value("""
            const range = document.createRange();
            range.selectNodeContents(document.getElementById("source"));
            getSelection().removeAllRanges();
            getSelection().addRange(range);""")
        self.key("ctrl+c")
        # The engine's own paste keeps the formatting ...
        page.value("""
            const editor = document.getElementById("editor");
            editor.focus();
            getSelection().collapse(editor.firstChild, 1);""")
        self.key("ctrl+v")
        html = harness.wait_until(lambda: (h := page.value(
            "return document.getElementById('editor').innerHTML;")) != "[]" and h, KEY_TIMEOUT,
            "the paste")
        self.assertIn("<b>bold</b>", html)
        # ... and while a plain-text paste is pending (the page asks for one as Control+V goes
        # down, in place of the engine's own paste), only the plain text arrives.
        page.value("""
            const editor = document.getElementById("editor");
            editor.textContent = "[]";
            editor.focus();
            getSelection().collapse(editor.firstChild, 1);
            window.plainOnControlV = e => {
              if (e.ctrlKey && e.key === "v") {
                e.preventDefault();
                window.__VEKK__.triggerPasteAsPlainText();
              }
            };
            document.addEventListener("keydown", window.plainOnControlV);""")
        self.key("ctrl+v")
        html = harness.wait_until(lambda: (h := page.value(
            "return document.getElementById('editor').innerHTML;")) != "[]" and h, KEY_TIMEOUT,
            "the plain paste")
        page.value('document.removeEventListener("keydown", window.plainOnControlV);')
        self.assertNotIn("<b>", html)
        self.assertIn("plain bold text", html)

        # triggerPasteAsPlainText() in answer to the user's key press: the engine pastes, and only
        # the plain text arrives.
        page.value("""
            const editor = document.getElementById("editor");
            editor.textContent = "[]";
            editor.focus();
            getSelection().collapse(editor.firstChild, 1);
            document.addEventListener("keydown", e => {
              if (e.key === "F4") window.__VEKK__.triggerPasteAsPlainText();
            });""")
        self.key("F4")
        html = harness.wait_until(lambda: (h := page.value(
            "return document.getElementById('editor').innerHTML;")) != "[]" and h, KEY_TIMEOUT,
            "the plain paste")
        self.assertEqual(html, "[plain bold text]")
        # 100 ms later a paste is an ordinary one again.
        page.value("""
            await new Promise(r => setTimeout(r, 150));
            const editor = document.getElementById("editor");
            editor.textContent = "[]";
            editor.focus();
            getSelection().collapse(editor.firstChild, 1);""")
        self.key("ctrl+v")
        html = harness.wait_until(lambda: (h := page.value(
            "return document.getElementById('editor').innerHTML;")) != "[]" and h, KEY_TIMEOUT,
            "the ordinary paste")
        self.assertIn("<b>bold</b>", html)

        # Control+V in a text input pastes once: the engine's paste disarms the fallback.
        page.value("document.getElementById('field').focus();")
        self.key("ctrl+v")
        time.sleep(0.5)
        self.assertEqual(page.value("return document.getElementById('field').value;"),
                         "plain bold text")
        # Control+A selects the field's text, Control+X cuts it.
        self.key("ctrl+a")
        self.assertEqual(page.value(
            "const f = document.getElementById('field');"
            "return [f.selectionStart, f.selectionEnd];"), [0, 15])
        self.key("ctrl+x")
        self.assertEqual(page.value("return document.getElementById('field').value;"), "")
        # The fallback inserts into text inputs only, never into a checkbox.
        self.assertEqual(page.value(
            harness.page_script_functions(["canPasteIntoEditableElement"], "05-keys.js",
                                          "06-clipboard.js") +
            "return [canPasteIntoEditableElement(document.getElementById('field')),"
            " canPasteIntoEditableElement(document.getElementById('box')),"
            " canPasteIntoEditableElement(document.getElementById('editor'))];"),
            [True, False, True])

    def test_input_method_enter_guard(self):
        seen = self.page.value("""
            const seen = [];
            document.addEventListener("keydown", e => seen.push(e.key + "/" + e.keyCode));
            const field = document.createElement("input");
            document.getElementById("content").appendChild(field);
            for (const init of [{key: "Enter", keyCode: 229}, {key: "Process", keyCode: 229},
                                {key: "Enter", keyCode: 13}]) {
              field.dispatchEvent(new KeyboardEvent("keydown", Object.assign({bubbles: true}, init)));
            }
            return seen;""")
        self.assertEqual(seen, ["Enter/13"])


class ImmersiveVariant(PageScripts):
    port = IMMERSIVE_PORT
    variant = "pages2-immersive"

    origin = f"http://127.0.0.1:{IMMERSIVE_PORT}"

    def test_drag_strip(self):
        strip = self.page.value("""
            const strip = document.getElementById("vekk-top-dom");
            const padding = document.getElementById("vekk-top-padding-style");
            const box = strip.getBoundingClientRect();
            return [box.top, box.height, box.width === window.innerWidth,
                    getComputedStyle(strip).position, padding.textContent.includes("#vekk-top-dom"),
                    document.querySelectorAll("#vekk-top-dom").length];""")
        self.assertEqual(strip, [0, 20, True, "fixed", True, 1])

        # The window's menu bar sits above the page: the strip starts where the page does.
        page_top = self.info().height - self.page.value("return window.innerHeight;")
        # What the page saw of the presses, for the failure messages. The secondary press would
        # open the engine's context menu, which holds the pointer until it is closed and so
        # takes the next press (a slow machine shows it before the button is let go): this page
        # has none.
        self.page.value("""
            window.__testPresses = [];
            const strip = document.getElementById("vekk-top-dom");
            for (const type of ["mousedown", "mouseup", "contextmenu"]) {
              strip.addEventListener(type, e =>
                window.__testPresses.push([type, e.button, e.buttons, e.detail,
                                           Math.round(performance.now())]), true);
            }
            strip.addEventListener("contextmenu", e => e.preventDefault());""")

        def drag(button, dx, dy, hold):
            """Presses on the strip, moves by (dx, dy), and keeps moving the pointer between
            there and near the start with the button held, until the window has moved or `hold`
            seconds have passed; then lets go. The move starts only once the page's call has
            reached the program, which a loaded machine may delay; a call that comes late starts
            the move where the pointer is then, so the pointer keeps travelling."""
            info = self.info()
            x, y = info.x + info.width // 2, info.y + page_top + 8

            def moved():
                now = self.info()
                return abs(now.x - info.x) + abs(now.y - info.y) > 50

            xwindows.xdotool(self.env.vars, "mousemove", x, y)
            xwindows.xdotool(self.env.vars, "mousedown", button)
            path = [(x + dx * k // 4, y + dy * k // 4) for k in range(1, 5)]
            points = itertools.chain(path, itertools.cycle(path[::-1][1:] + path[1:]))
            xwindows.move_pointer_until(self.env.vars, points, moved, hold)
            xwindows.xdotool(self.env.vars, "mouseup", button)
            time.sleep(0.5)
            after = self.info()
            return (after.x - info.x, after.y - info.y)

        self.window.activate()
        # A secondary-button press does not move the window; a primary one does.
        self.assertEqual(drag(3, 120, 80, hold=1.5), (0, 0))
        moved = drag(1, 120, 80, hold=KEY_TIMEOUT)
        self.assertGreater(abs(moved[0]) + abs(moved[1]), 50,
                           (moved, self.page.value("return window.__testPresses;")))

        # A double click toggles fullscreen, and again leaves it.
        info = self.info()
        xwindows.run_tool(["xdotool", "mousemove", str(info.x + info.width // 2), str(info.y + page_top + 8),
                           "click", "--repeat", "2", "--delay", "80", "1"], self.env.vars)
        self.wait_fullscreen(True)
        info = self.info()
        # A full-screen window shows no menu bar.
        page_top = info.height - self.page.value("return window.innerHeight;")
        xwindows.run_tool(["xdotool", "mousemove", str(info.x + info.width // 2), str(info.y + page_top + 8),
                           "click", "--repeat", "2", "--delay", "80", "1"], self.env.vars)
        self.wait_fullscreen(False)

if __name__ == "__main__":
    harness.main()
