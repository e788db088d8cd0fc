"""The title-bar colour page script in the real program: the colour sampled from the top of the
page, as the screen shows it in the title bar. The variant and its fixture are those of
page_scripts_support.py.
"""

import json

import harness
import xwindows
from page_scripts_support import PageScripts


class TitleBarColour(PageScripts):
    def title_bar_pixel(self):
        info = self.info()
        return xwindows.screen_pixel(self.env.vars, info.x + info.width // 2, info.y + 6)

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
        shown = None
        for strips, want in cases:
            with self.subTest(strips=strips):
                self.show_top(*strips)
                if want == shown:
                    harness.assert_stays(lambda: self.title_bar_pixel() == want, 0.4,
                                         f"the title bar showing {want}",
                                         seen=self.title_bar_pixel)
                else:
                    self.wait_title_bar(want)
                shown = want
        # A background with alpha below 128 does not count: the walk goes on to the parent.
        self.set_content("<div style='position:fixed;top:0;left:0;width:100%;height:40px;"
                         "background:rgba(255,0,0,0.4)'></div>")
        self.page.value("document.body.style.background = '#123456';")
        self.wait_title_bar((0x12, 0x34, 0x56))


if __name__ == "__main__":
    harness.main()
