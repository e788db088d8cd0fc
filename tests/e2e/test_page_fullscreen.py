"""The fullscreen bridge page script in the real program: an element's fullscreen, left through
the page, the window manager or Escape, and refused to an origin without permissions. The variant
and its fixture are those of page_scripts_support.py.
"""

import harness
from page_scripts_support import OTHER_ORIGIN, PAGE, PageScripts


class Fullscreen(PageScripts):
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
        self.window.leave_fullscreen()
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
        harness.assert_stays(lambda: not self.info().fullscreen, 0.5, "the window not fullscreen",
                             seen=self.info)


if __name__ == "__main__":
    harness.main()
