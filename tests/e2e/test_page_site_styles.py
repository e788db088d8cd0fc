"""The site styles page script in the real program: the styles of a window with a title bar, and
the drag strip of a window without decorations (real pointer presses). The variants and their
fixture are those of page_scripts_support.py.
"""

import itertools

import harness
import xwindows
from page_scripts_support import (IMMERSIVE_OTHER_PORT, IMMERSIVE_PORT, KEY_TIMEOUT,
                                  PageScripts)


class MainVariant(PageScripts):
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


class ImmersiveVariant(PageScripts):
    port = IMMERSIVE_PORT
    other_port = IMMERSIVE_OTHER_PORT
    variant = "page-scripts-undecorated"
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

            xwindows.move_pointer(self.env.vars, x, y)
            xwindows.button_down(self.env.vars, button)
            path = [(x + dx * k // 4, y + dy * k // 4) for k in range(1, 5)]
            points = itertools.chain(path, itertools.cycle(path[::-1][1:] + path[1:]))
            xwindows.move_pointer_until(self.env.vars, points, moved, hold)
            xwindows.button_up(self.env.vars, button)

            def offset():
                after = self.info()
                return (after.x - info.x, after.y - info.y)

            return offset

        def seen(offset):
            return offset(), self.page.value("return window.__testPresses;")

        self.window.activate()
        # A secondary-button press does not move the window; a primary one does.
        offset = drag(3, 120, 80, hold=1.5)
        harness.assert_stays(lambda: offset() == (0, 0), 0.5, "the window where it was",
                             seen=lambda: seen(offset))
        offset = drag(1, 120, 80, hold=KEY_TIMEOUT)
        harness.wait_until(lambda: abs(offset()[0]) + abs(offset()[1]) > 50, KEY_TIMEOUT,
                           "the window moved by the drag", seen=lambda: seen(offset))

        # A double click toggles fullscreen, and again leaves it.
        info = self.info()
        xwindows.click(self.env.vars, info.x + info.width // 2, info.y + page_top + 8, repeat=2)
        self.wait_fullscreen(True)
        info = self.info()
        # A full-screen window shows no menu bar.
        page_top = info.height - self.page.value("return window.innerHeight;")
        xwindows.click(self.env.vars, info.x + info.width // 2, info.y + page_top + 8, repeat=2)
        self.wait_fullscreen(False)


if __name__ == "__main__":
    harness.main()
