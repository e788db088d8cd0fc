"""The find-in-page script in the real program: its counts, limits and skipped text, its keys
(real key presses), and a page that changes while it is open. The variant and its fixture are
those of page_scripts_support.py.
"""

import json

import harness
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
        harness.assert_stays(lambda: self.find_state()["visible"] is None, 0.3,
                             "the find panel closed", seen=self.find_state)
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


if __name__ == "__main__":
    harness.main()
