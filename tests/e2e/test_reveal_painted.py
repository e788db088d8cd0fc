"""A window revealed at its first page's load appears with that page painted: no frame of the
program's window shows the page area blank, on a heavy page (about 1 MB of HTML with 100 inline
drawings, made here) whose load an image at its end holds back until the engine has drawn the
page (two animation frames after the page's content, then half a second for the frame to reach
the program), as it does for a page that loads slowly. A show that lost that frame (a web view
moved to another toplevel, or rendered only once mapped) would leave the page area blank for the
few hundred milliseconds the engine takes to draw such a page again.

The window's pixels are read over one X connection held by the test, as fast as the X server
answers, from the moment the window is viewable. Until the program has drawn its window at all,
the X server shows the window's background; the program's first frame is the first look in
which its menu bar is drawn. From then on, the page area must never be one colour.

Variant: apps/reveal-heavy-page.
"""

import time
import urllib.parse

import harness
from xwindows import XWatch
from xwindows import X, xdisplay, xerror

START_TIMEOUT = 20
# How long the window is watched after its first frame: past the moment the web view draws the
# page of its own in the window.
WATCH_SECONDS = 2.5
# Rows of the client window: the menu bar's, and the top of the page below it, where the page
# has a heading and text.
MENU_BAND = (0, 20)
PAGE_BAND = (60, 300)
DRAWINGS = 100
# After the page's report that it was drawn, the time the frame may take to reach the program.
FRAME_MARGIN = 1.5
DRAWN_SCRIPT = """<script>
  requestAnimationFrame(function () {
    requestAnimationFrame(function () {
      fetch("/report", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ kind: "drawn", href: location.href }),
      });
    });
  });
</script>"""
PAGE_BYTES = 1_000_000
REPORT_SCRIPT = """<script>
  window.addEventListener("load", function () {
    fetch("/report", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ kind: "loaded", href: location.href }),
    });
  });
</script>"""


def variant_url(variant):
    return harness.variant_document(variant)["windows"][0]["url"]


def drawing(number):
    shapes = "".join(
        f'<circle cx="{(k * 37 + number) % 96}" cy="{(k * 53 + number * 3) % 96}" '
        f'r="{4 + k % 13}" fill="hsl({(k * 29 + number * 7) % 360},70%,50%)" opacity="0.6"/>'
        for k in range(60))
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="96" height="96" '
            f'style="float:left;margin:4px">{shapes}</svg>')


def heavy_page():
    paragraph = ("<p>" + "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
                 "eiusmod tempor incididunt ut labore et dolore magna aliqua. " * 5 + "</p>\n")
    parts = ['<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Heavy page</title>'
             "<style>body{font-family:sans-serif;margin:1em}</style></head><body>\n"]
    size, block = 0, 0
    while size < PAGE_BYTES:
        chunk = f"<h2>Section {block}</h2>\n"
        if block < DRAWINGS:
            chunk += drawing(block) + "\n"
        chunk += paragraph * 6
        parts.append(chunk)
        size += len(chunk)
        block += 1
    parts.append(DRAWN_SCRIPT + '\n<img src="/hold.svg" alt="">\n')
    parts.append(REPORT_SCRIPT + "\n</body></html>\n")
    return "".join(parts)


def band_colours(image, width, height, band, limit=3):
    """The colours of a grid of pixels in a band of rows, up to `limit` of them."""
    stride = len(image.data) // height
    colours = set()
    for y in range(band[0], min(band[1], height), 3):
        row = image.data[y * stride:(y + 1) * stride]
        for x in range(0, width * 4, 4 * 3):
            colours.add(bytes(row[x:x + 3]))
            if len(colours) >= limit:
                return colours
    return colours


class RevealPainted(harness.E2ETestCase):
    def test_heavy_page_is_painted_in_the_first_frame_and_never_blank(self):
        variant = "reveal-heavy-page"
        url = urllib.parse.urlsplit(variant_url(variant))
        server = harness.FixtureServer(url.port, harness.SITE_DIR)
        self.addCleanup(server.close)
        server.route(url.path, harness.Response(body=heavy_page()))

        def hold(request):
            # Answered once the page was drawn (or, on a machine too slow for that, never
            # within the reveal timer, which then shows the window with what is drawn).
            try:
                server.wait_for_report(lambda r: r.kind == "drawn", START_TIMEOUT)
            except TimeoutError:
                pass
            time.sleep(FRAME_MARGIN)
            return harness.Response(body="", content_type="image/svg+xml")

        server.route("/hold.svg", hold)
        watch = XWatch(self.env.display)
        self.addCleanup(watch.close)
        app = self.env.start_app(variant)

        shown = watch.wait_for("viewable", pid=app.pid, timeout=START_TIMEOUT)
        display = xdisplay.Display(self.env.display)
        self.addCleanup(display.close)
        window = display.create_resource_object("window", shown.window)
        geometry = window.get_geometry()
        height = min(PAGE_BAND[1], geometry.height)

        looks = []  # (time, menu bar drawn, page area blank)
        first_frame = None
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            try:
                image = window.get_image(0, 0, geometry.width, height, X.ZPixmap, 0xFFFFFFFF)
            except (xerror.BadDrawable, xerror.BadMatch, xerror.BadWindow) as error:
                self.fail(f"the window went away while watched: {error}")
            looked = time.monotonic()
            menu_drawn = len(band_colours(image, geometry.width, height, MENU_BAND)) > 1
            page_blank = len(band_colours(image, geometry.width, height, PAGE_BAND)) == 1
            if menu_drawn:
                looks.append((looked, page_blank))
                if first_frame is None:
                    first_frame = looked
            if first_frame is not None and looked > first_frame + WATCH_SECONDS:
                break

        self.assertIsNotNone(first_frame, "the program never drew its window")
        loaded = server.wait_for_report(lambda r: r.kind == "loaded", START_TIMEOUT)
        if shown.time - app.started > 2.9 and loaded.request.time > shown.time:
            # The 3-second timer showed the window before the page had loaded, so the page may
            # not have been drawn yet: only a machine too loaded for this check gets here.
            self.skipTest("the reveal timer showed the window before the page's load")
        self.assertFalse(looks[0][1], "the window's first frame showed the page area blank")
        blank = [round(t - first_frame, 3) for t, page_blank in looks if page_blank]
        self.assertEqual(blank, [], f"the page area was blank in {len(blank)} of {len(looks)} "
                         "looks after the first frame (seconds after it)")
        # The window came as one.
        self.assertEqual(len(watch.viewable(app.pid)), 1)


if __name__ == "__main__":
    harness.main()
