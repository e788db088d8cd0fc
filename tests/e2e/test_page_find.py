"""The find-in-page script in the real program: its counts, limits and skipped text, its keys
(real key presses), and a page that changes while it is open. The variant and its fixture are
those of page_scripts_support.py.
"""

import json

import harness
import xwindows
from page_scripts_support import KEY_TIMEOUT, PageScripts


class Find(PageScripts):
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
        # Text in the open shadow roots of web components, nested ones too, is searched in
        # document order; hidden text there is skipped, and a closed root cannot be reached.
        self.set_content("<p>needle one</p><div id='host'></div><div id='closed'></div>")
        state = self.page.value("""
            const outer = document.getElementById("host").attachShadow({mode: "open"});
            outer.innerHTML = "<span>needle two</span><p id='inner'></p><p hidden>needle</p>";
            outer.getElementById("inner").attachShadow({mode: "open"}).textContent = "needle three";
            document.getElementById("closed").attachShadow({mode: "closed"}).textContent = "needle";
            return vekkFind.search("NEEDLE");""")
        self.assertEqual((state["matchCount"], self.find_state()["counter"]), (3, "1/3"))
        # The third match, in the nested root, is the one highlighted when stepped to.
        self.assertEqual(self.page.value("""
            vekkFind.next();
            vekkFind.next();
            return [...CSS.highlights.get("vekk-find-active")][0].startContainer.data;"""),
            "needle three")
        self.set_content("<p>Find Previous</p>")
        self.assertEqual(self.page.value("return vekkFind.search('Find Previous');")["matchCount"], 1)

        state = self.page.value("return vekkFind.search('');")
        self.assertEqual((state["matchCount"], state["activeIndex"]), (0, -1))
        self.assertEqual(self.find_state()["counter"], "0/0")
        self.assertEqual(self.find_state()["status"], "")
        self.page.value("vekkFind.search('absent');")
        self.assertEqual((self.find_state()["counter"], self.find_state()["status"]),
                         ("0/0", "No results"))

    def panel_key(self, keys, condition, what):
        """Presses keys in the find panel and waits for what they do there: the page never sees
        them, so their release cannot be waited for in the page."""
        self.window.key(keys)
        return harness.wait_until(lambda: (lambda s: s if condition(s) else None)(self.find_state()),
                                  KEY_TIMEOUT, what, seen=self.find_state)

    def test_find_keys(self):
        self.set_content("<p>alpha beta alpha gamma alpha</p>")
        # The page's own Ctrl+F handler does not get the key: the find script takes it first.
        # The page listens for every key and text event in every phase, and notes those that come
        # from the find panel: it must see none of them.
        self.page.value("""
            window.pageSawCtrlF = false;
            document.addEventListener("keydown", e => {
              if (e.ctrlKey && e.key.toLowerCase() === "f") window.pageSawCtrlF = true;
            });
            window.panelEventsSeen = [];
            const note = where => e => {
              const panel = document.getElementById("vekk-find-panel");
              if (panel && panel.contains(e.target)) window.panelEventsSeen.push(`${where} ${e.type} ${e.key}`);
            };
            for (const type of ["keydown", "keypress", "keyup", "beforeinput", "input"]) {
              for (const [target, name] of [[window, "window"], [document, "document"]]) {
                target.addEventListener(type, note(name + " capture"), true);
                target.addEventListener(type, note(name), false);
              }
            }""")
        for keys in ("ctrl+alt+f", "ctrl+shift+f"):
            self.key(keys)
        harness.assert_stays(lambda: self.find_state()["visible"] is None, 0.3,
                             "the find panel closed", seen=self.find_state)
        self.page.value("window.pageSawCtrlF = false;")
        state = self.panel_key("ctrl+f", lambda s: s["focused"], "the find input to be focused")
        self.assertEqual(state["visible"], "true")
        self.assertFalse(self.page.value("return window.pageSawCtrlF;"))

        # Enter before the debounced search has run searches at once, then steps on.
        xwindows.type_text(self.env.vars, "alpha", delay=0.03)
        harness.wait_until(lambda: self.find_state()["input"] == "alpha", KEY_TIMEOUT,
                           "the typed text", seen=self.find_state)
        state = self.panel_key("Return", lambda s: s["matchCount"] == 3 and s["counter"] == "2/3",
                               "three matches, the second active")
        self.assertEqual(state["activeIndex"], 1)
        self.panel_key("shift+Return", lambda s: s["counter"] == "1/3", "the first match")
        self.panel_key("shift+Return", lambda s: s["counter"] == "3/3", "the last match")
        self.panel_key("ctrl+g", lambda s: s["counter"] == "1/3", "the first match")
        self.panel_key("ctrl+shift+g", lambda s: s["counter"] == "3/3", "the last match")

        # Escape closes and keeps the text; opening again searches for it and selects it.
        state = self.panel_key("Escape", lambda s: s["visible"] is None, "the panel closed")
        self.assertEqual((state["visible"], state["isOpen"], state["query"], state["input"],
                          state["counter"], state["highlighted"]),
                         (None, False, "alpha", "alpha", "0/0", None))
        self.assertEqual(self.page.value("return vekkFind.next().activeIndex;"), -1)
        state = self.panel_key("ctrl+f", lambda s: s["focused"], "the find input to be focused")
        self.assertEqual((state["counter"], state["highlighted"]), ("1/3", 3))
        harness.wait_until(lambda: self.page.value(
            "const i = document.querySelector('#vekk-find-panel input');"
            "return i.selectionStart === 0 && i.selectionEnd === 5;"), KEY_TIMEOUT,
            "the text selected")
        # A key the page does see, once the panel's keys are through, proves they went past.
        self.page.value("vekkFind.close(); document.activeElement.blur();")
        self.key("x")
        self.assertEqual(self.page.value("return window.panelEventsSeen;"), [])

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


if __name__ == "__main__":
    harness.main()
