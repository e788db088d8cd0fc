"""The main page script in the real program: its zoom, the starting zoom, the page's own keys,
the clipboard and the input method's Enter, with real key presses where the script answers keys.
The variant and its fixture are those of page_scripts_support.py.
"""

import harness
import xwindows
from page_scripts_support import KEY_TIMEOUT, ORIGIN, PAGE, PageScripts


class Zoom(PageScripts):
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

        def reloads():
            return len(self.server.requests(PAGE)) - before, self.driver.pages_since(self.page)

        harness.wait_until(lambda: reloads() == (1, []), KEY_TIMEOUT, "one reload", seen=reloads)
        harness.assert_stays(lambda: reloads() == (1, []), 1, "one reload", seen=reloads)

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


class KeysAndClipboard(PageScripts):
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

        def field():
            return page.value("return document.getElementById('field').value;")

        harness.wait_until(lambda: field() == "plain bold text", KEY_TIMEOUT, "the paste",
                           seen=field)
        harness.assert_stays(lambda: field() == "plain bold text", 0.5, "one paste", seen=field)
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
                                          "07-clipboard.js") +
            "return [canPasteIntoEditableElement(document.getElementById('field')),"
            " canPasteIntoEditableElement(document.getElementById('box')),"
            " canPasteIntoEditableElement(document.getElementById('editor'))];"),
            [True, False, True])

    def test_site_editors_keep_their_own_keys(self):
        page = self.page
        self.set_content("<input id='source' value='from the clipboard'>"
                         "<div id='editor' contenteditable='true'>first second</div>"
                         "<input id='blocked'><input id='grabber'>")
        page.value("document.getElementById('source').select();")
        self.key("ctrl+c")
        harness.wait_until(lambda: xwindows.run_tool(
            ["xclip", "-o", "-selection", "clipboard"], self.env.vars).stdout
            == "from the clipboard", KEY_TIMEOUT, "the text on the clipboard")
        # An editor that handles the clipboard keys itself: it sees them uncancelled, selects
        # its own way, copies and cuts nothing here, and pastes for itself. Nothing of the page
        # scripts acts after it: no copy, cut or paste event, and no second paste.
        page.value("""
            window.editorSaw = [];
            const editor = document.getElementById("editor");
            editor.addEventListener("keydown", e => {
              const key = e.key.toLowerCase();
              if (!e.ctrlKey || !"acxv".includes(key)) return;
              window.editorSaw.push(key + (e.defaultPrevented ? " cancelled" : ""));
              e.preventDefault();
              if (key === "a") getSelection().setBaseAndExtent(editor.firstChild, 0, editor.firstChild, 5);
              if (key === "v") document.execCommand("insertText", false, "(own paste)");
            });
            for (const type of ["copy", "cut", "paste"])
              document.addEventListener(type, () => window.editorSaw.push(type + " event"), true);
            // A site that blocks pasting into a field, and one that takes the paste event at its
            // window, before the document sees it, and pastes for itself.
            document.getElementById("blocked").addEventListener("keydown", e => {
              if (e.ctrlKey && e.key === "v") e.preventDefault();
            });
            window.addEventListener("paste", e => {
              if (e.target.id !== "grabber") return;
              e.preventDefault();
              e.stopImmediatePropagation();
              document.execCommand("insertText", false, "(grabbed)");
            }, true);
            editor.focus();""")
        for key in ("a", "c", "x", "v"):
            self.key("ctrl+" + key)

        def values():
            return page.value("""
                return [document.getElementById("editor").textContent, window.editorSaw,
                        document.getElementById("blocked").value,
                        document.getElementById("grabber").value];""")

        for field in ("blocked", "grabber"):
            page.value(f"document.getElementById('{field}').focus();")
            self.key("ctrl+v")
        want = ["(own paste) second", ["a", "c", "x", "v"], "", "(grabbed)"]
        # The fallback would paste on the key's release, once the clipboard is read.
        harness.assert_stays(lambda: values() == want, 1, "no paste but the page's own",
                             seen=values)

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


if __name__ == "__main__":
    harness.main()
