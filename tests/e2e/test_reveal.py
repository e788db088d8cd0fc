"""The main window's first page is rendered before the window is shown, and rendering early never
turns into showing early: no window of the program is mapped before its first page has loaded,
and a program started to its tray shows none at all.

Windows are observed through X events on one connection held by the test (xwindows.py), so the
order of a map and a page's report is known however loaded the machine is.

A window whose page has painted by its load event is shown at that event, not only when the engine
reports the load finished after the layout it makes at the end of every load; a page that has
painted nothing by then waits for the finished load, so that no window shows an empty page.

Variants (apps/reveal-*), each on a port of its own: render (reveal/rendering.html whose image
holds the load back 2 s) and tray (the same page with 0.5 s, start_to_tray on with the
tray on); and early (a page each test makes).
"""

import contextlib
import time
import urllib.parse

import harness
from xwindows import PROGRAM_ICON_SIZES, Window, XWatch

START_TIMEOUT = 20
# The reveal timer runs 3 s from the end of set-up, which comes after the start we record; the
# margin covers the clock readings of the two processes.
TIMER_SECONDS = 2.75
# The frames the engine renders at least while the page's image holds its load back 2 s: at 60
# frames a second there are about 120; this allows a machine twelve times slower.
MIN_FRAMES_WHILE_LOADING = 10
# A page whose image holds its load back a moment, while the engine renders what it has, and
# whose own load handler then keeps the page busy, so that the engine reports the load finished
# only after that. The content is visible, or hidden, so that the page has painted nothing by its
# load event.
SLOW_LOAD_HANDLER_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Slow load handler</title></head>
<body style="visibility: {visibility}">
<h1>A page whose load handler is slow</h1>
<p>Its image holds the load back a moment; its load handler then keeps it busy.</p>
<img alt="" src="/sleep?type=image%2Fpng&amp;seconds={hold}">
<script>
  window.addEventListener("load", function () {{
    var end = performance.now() + {busy_ms};
    while (performance.now() < end) {{}}
  }});
</script>
</body></html>
"""


def variant_port(variant):
    return urllib.parse.urlsplit(harness.variant_document(variant)["windows"][0]["url"]).port


class Reveal(harness.E2ETestCase):
    def start(self, variant):
        server = harness.FixtureServer(variant_port(variant), harness.SITE_DIR)
        self.addCleanup(server.close)
        # Watching starts before the program, so none of its windows can be missed.
        watch = XWatch(self.env.display, properties=("_NET_WM_ICON",))
        self.addCleanup(watch.close)
        return server, watch, self.env.start_app(variant)

    def shown_and_image(self, variant, page):
        """Runs the variant on a page made here, served at the variant's address, until a window
        is viewable; returns that moment, the moment the page asked for its image, and the
        program's start."""
        path = urllib.parse.urlsplit(harness.variant_document(variant)["windows"][0]["url"]).path
        server = harness.FixtureServer(variant_port(variant), harness.SITE_DIR)
        with contextlib.closing(server), XWatch(self.env.display) as watch:
            server.route(path, harness.Response(body=page))
            app = self.env.start_app(variant)
            try:
                image = server.wait_for_request(lambda r: r.path == "/sleep", START_TIMEOUT)
                shown = watch.wait_for("viewable", pid=app.pid, timeout=10)
            finally:
                app.stop()
        return shown.time, image.time, app.started

    def test_first_page_renders_unseen_and_is_shown_at_its_load(self):
        server, watch, app = self.start("reveal-render")
        image = server.wait_for_request(lambda r: r.path == "/sleep", START_TIMEOUT)
        self.assertEqual(image.query.get("seconds"), "2")
        frame = server.wait_for_report(lambda r: r.kind == "frame", START_TIMEOUT)
        shown = watch.wait_for("viewable", pid=app.pid, timeout=10)
        loaded = server.wait_for_report(lambda r: r.kind == "loaded", 20)

        # The engine rendered a frame of the page while it was still loading (animation frames
        # run only while a page is rendered), and no window of the program had been mapped when
        # that frame's report arrived.
        self.assertLess(frame.request.time, loaded.request.time)
        maps = watch.changes("mapped", pid=app.pid)
        self.assertTrue(maps)
        # And it went on rendering while the load was held back for 2 s, as it does on screen:
        # an engine whose frames nobody takes stops after its first few. A window shown by the
        # timer before the load could end rendered part of the page on screen, where an engine
        # starved of processor time (as on two cores running many tests) renders its first
        # frame and then nothing until the load, with or without this program around it.
        if maps[0].time > image.time + 2.0:
            self.assertGreaterEqual(loaded.data["data"]["frames"], MIN_FRAMES_WHILE_LOADING,
                                    "the engine stopped rendering the page before its load")
        # On a machine so slow that the frame came after the 3-second timer could have run out,
        # the window may rightly have been shown first.
        self.assertEqual(frame.data["data"]["visibility"], "visible")
        if frame.request.time < app.started + TIMER_SECONDS:
            self.assertEqual([c for c in watch.changes("mapped", pid=app.pid)
                              if c.time < frame.request.time], [],
                             "a window was mapped while the page was still loading")
        # Nothing is mapped before the page could have finished (its image is answered 2 s after
        # its request) or, on a machine so slow that the image came late, before the 3-second
        # timer could have run out (it starts when setup ends, after the program started).
        # Events are received after the change they report, so a slow machine cannot fail this.
        self.assertGreater(maps[0].time, min(image.time + 2.0, app.started + TIMER_SECONDS),
                           "a window of the program was mapped before the first load finished")
        # Shown at the load at the latest, as one window.
        self.assertLess(shown.time, loaded.request.time + 1.0)
        self.assertEqual(len(watch.viewable(app.pid)), 1)
        self.assertEqual(loaded.data["data"]["visibility"], "visible")

        # The window manager took the window in without its icons, which it reads before it puts
        # a window on screen (some 350 KB; a manager may put a small one of its own in their
        # place), and they came once the window was there, in all their sizes.
        def icon_story():
            story = [c.kind for c in watch.changes() if c.window == shown.window
                     and (c.kind == "mapped" or c.kind.startswith("_NET_WM_ICON"))]
            return story if "mapped" in story and story[-1] == "_NET_WM_ICON set" else None

        story = harness.wait_until(icon_story, 10, "the window's icons after its show")
        self.assertIn("_NET_WM_ICON deleted", story[:story.index("mapped")])
        harness.wait_until(
            lambda: Window(shown.window, self.env.vars).icon_sizes() == PROGRAM_ICON_SIZES, 10,
            "the window's icons in all their sizes")

    def test_a_page_painted_by_its_load_event_is_shown_before_its_load_finished(self):
        # The image is answered `hold` seconds after its request; the load event follows, and the
        # page's handler keeps the page busy for `busy` seconds before the engine can finish the
        # load. (content, busy): a painted page is shown at its load event, before its handler
        # ends and before the 3-second timer could run out; a page with nothing painted only
        # once the load has finished, or by the timer.
        hold = 0.3
        for visibility, busy in (("visible", 4.0), ("hidden", 1.5)):
            with self.subTest(content=visibility):
                shown, image, started = self.shown_and_image(
                    "reveal-early", SLOW_LOAD_HANDLER_PAGE.format(
                        visibility=visibility, hold=hold, busy_ms=busy * 1000))
                load_event = image + hold
                handler_ended = load_event + busy
                if visibility == "hidden":
                    self.assertTrue(shown > handler_ended or shown >= started + TIMER_SECONDS,
                                    "a page that had painted nothing was shown at its load event")
                elif load_event < started + TIMER_SECONDS - 1.0:
                    # (On a machine so slow that the load came near the timer's end, the timer
                    # may rightly have shown the window first.)
                    self.assertLess(shown, min(handler_ended, started + TIMER_SECONDS),
                                    "the painted page was not shown at its load event")

    def test_started_to_the_tray_shows_nothing_and_its_page_turns_hidden(self):
        server, watch, app = self.start("reveal-tray")
        loaded = server.wait_for_report(lambda r: r.kind == "loaded", START_TIMEOUT)
        # The page was rendered for its first load, then the window stays unshown: its page
        # becomes hidden like that of any hidden window.
        hidden = server.wait_for_report(
            lambda r: r.kind == "visibility" and r.data["data"]["visibility"] == "hidden", 10)
        self.assertGreater(hidden.request.time, loaded.request.time)
        # Past the 3-second timer of a normal start (which a start to the tray does not start)
        # and the load, nothing of the program was ever mapped.
        def state():
            return app.returncode, watch.changes("mapped", pid=app.pid), watch.viewable(app.pid)

        harness.assert_stays(lambda: state() == (None, [], set()),
                             max(0.0, app.started + 4.5 - time.monotonic()),
                             "the program running with nothing mapped", seen=state)


if __name__ == "__main__":
    harness.main()
