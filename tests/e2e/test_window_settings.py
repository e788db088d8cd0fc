"""Window settings seen from outside: a private window that still goes through the configured
proxy, the user agent of this platform's entry, the title-bar colour that leaves the page its
own white, drag and drop inside the page with the shell's drop handler on, and an address too
long to be stored as the last URL.

Variants: settings-private (incognito, proxy_url on its port, start page on the made-up
host private.test, which only the proxy can serve) and settings-plain (start page on its own port, a
transparent title bar, enable_drag_drop on, hide_on_close off), and settings-no-drop-handler (the
same on its own port with enable_drag_drop off and restore_last_url off, so that it never opens the
address that settings-plain stored on exit). All give their `linux` user
agent a mark of its own. The fixture server is its own proxy: a request in absolute form
("GET http://private.test/... HTTP/1.1") is answered like any other and logged with its Host.
"""

import itertools
import json
import queue
import shutil
import subprocess
import threading
import time

import harness
import xwindows
from harness import FixtureServer, Response

PROXY_PORT = harness.port("settings-private")
PLAIN_PORT = harness.port("settings-plain")
NO_HANDLER_PORT = harness.port("settings-no-drop-handler")
# The drag source needs GTK's Python bindings, which the system's Python has.
SYSTEM_PYTHON = "/usr/bin/python3"
START_TIMEOUT = 30
DRAG_TIMEOUT = 20  # each stage of a drag in the page
LAST_URL_LIMIT = 2 * 1024 * 1024


def close_to(colour, want, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, want))


class DragSource:
    """drag_source.py in its own process, with the lines it prints."""

    def __init__(self, env, uri):
        self.env = env
        self.proc = subprocess.Popen(
            [SYSTEM_PYTHON, str(harness.SOURCE_DIR / "tests" / "e2e" / "drag_source.py"), uri],
            env=env.vars, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())

    def expect(self, word, timeout, must=True):
        """Waits for the line `word`, skipping others; False (or a failure) when none came."""
        deadline = time.monotonic() + timeout
        while (left := deadline - time.monotonic()) > 0:
            try:
                line = self.lines.get(timeout=left)
                self.seen.append(line)
                if line == word:
                    return True
            except queue.Empty:
                break
        if must:
            raise AssertionError(f"the drag source did not say {word!r} within {timeout} s")
        return False

    def window(self):
        return harness.wait_until(
            lambda: next((w.info() for w in xwindows.windows_of_pid(self.proc.pid, self.env.vars)
                          if w.is_viewable()), None), 10, "the drag source's window")

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)


class WindowSettings(harness.E2ETestCase):
    def serve(self, port):
        server = FixtureServer(port, harness.SITE_DIR)
        self.addCleanup(server.close)
        return server

    def serve_plain(self, action, port=PLAIN_PORT):
        server = self.serve(port)
        page = (harness.SITE_DIR / "window-settings" / "plain.html").read_text()
        page = page.replace("<head>", f"<head><script>window.fixAction = {json.dumps(action)};"
                                      "</script>", 1)
        server.route("/window-settings/start.html", Response(body=page))
        return server

    def test_private_window_goes_through_the_proxy_with_the_linux_agent(self):
        variant = "settings-private"
        linux_agent = harness.variant_document(variant)["user_agent"]["linux"]
        proxy = self.serve(PROXY_PORT)
        proxy.alias("/window-settings/start.html", "window-settings/agent.html")
        app = self.env.start_app(variant)
        report = proxy.wait_for_report(lambda r: r.kind == "agent", START_TIMEOUT)

        # The page's own request reached the proxy, named with the host only the proxy knows.
        page = proxy.wait_for_request(lambda r: r.path == "/window-settings/start.html", 5)
        self.assertEqual(page.headers.get("host"), "private.test")
        self.assertEqual(page.headers.get("user-agent"), linux_agent)
        self.assertEqual(report.data["data"]["userAgent"], linux_agent)
        self.assertIn("Linux", report.data["data"]["platform"])
        self.assertNotIn("The web engine has no", app.stderr())

    def test_title_bar_colour_leaves_the_page_white(self):
        server = self.serve_plain("color")
        app = self.env.start_app("settings-plain")
        report = server.wait_for_report(lambda r: r.kind == "colored", START_TIMEOUT)
        self.assertEqual(report.data["data"], {"ok": True, "value": None})
        _, info = app.wait_for_visible_window(START_TIMEOUT)

        # The title bar takes the colour; the page, which has no background, stays white. The
        # window's frame is drawn by the toolkit, so the title bar is found from the top. Until
        # the engine's first frame is drawn the window's own colour shows everywhere, so both
        # are awaited; a page that keeps the colour fails after the wait.
        x = info.x + info.width // 2

        def colours():
            top = [xwindows.screen_pixel(self.env.vars, x, info.y + dy) for dy in range(0, 80, 4)]
            return top, xwindows.screen_pixel(self.env.vars, x, info.y + info.height // 2)

        def painted():
            top, page = colours()
            return any(close_to(c, (200, 40, 40)) for c in top) and close_to(page, (255, 255, 255))

        harness.wait_until(painted, 20, "a red title bar over a white page", interval=0.2,
                           seen=colours)

    def test_drag_and_drop_inside_the_page_with_the_drop_handler_on(self):
        server = self.serve_plain("drag")
        app = self.env.start_app("settings-plain")
        server.wait_for_report(lambda r: r.kind == "ready", START_TIMEOUT)
        window, info = app.wait_for_visible_window(START_TIMEOUT)
        window.activate()
        y = info.y + info.height // 2
        x0, x1 = info.x + info.width // 4, info.x + info.width * 3 // 4

        def moved_until(kind, path):
            """Each stage of the drag is awaited before the next, as a hand waits to see the
            item move: along `path`, then to and fro at its end, until the page reports `kind`."""
            end = [(path[-1][0] + 2, path[-1][1]), path[-1]]
            points = itertools.chain(path, itertools.cycle(end))
            if not xwindows.move_pointer_until(self.env.vars, points,
                                               lambda: server.reports(kind), DRAG_TIMEOUT):
                self.fail(f"the page never reported {kind}")

        xwindows.move_pointer(self.env.vars, x0, y)
        xwindows.button_down(self.env.vars, 1)
        moved_until("dragstart", [(x0 + dx, y) for dx in range(4, 40, 4)])
        moved_until("dragover", [(x0 + (x1 - x0) * step // 20, y) for step in range(1, 21)])
        xwindows.button_up(self.env.vars, 1)
        drop = server.wait_for_report(lambda r: r.kind == "drop", DRAG_TIMEOUT)
        self.assertEqual(drop.data["data"], {"text": "the item"})

    def drag(self, from_xy, to_xy):
        """Drags with the first mouse button held, in small steps, as a hand would."""
        (x0, y0), (x1, y1) = from_xy, to_xy
        xwindows.move_pointer(self.env.vars, x0, y0)
        xwindows.button_down(self.env.vars, 1)
        for step in range(1, 21):
            xwindows.move_pointer(self.env.vars, x0 + (x1 - x0) * step // 20,
                                  y0 + (y1 - y0) * step // 20)
            time.sleep(0.05)
        time.sleep(0.3)
        xwindows.button_up(self.env.vars, 1)

    def test_a_file_dragged_from_another_program_never_replaces_the_page(self):
        if not shutil.which(SYSTEM_PYTHON) or subprocess.run(
                [SYSTEM_PYTHON, "-c", "import gi"], capture_output=True).returncode != 0:
            self.skipTest("no GTK bindings for Python to offer a file with")
        cases = (("settings-plain", PLAIN_PORT, False), ("settings-no-drop-handler", NO_HANDLER_PORT, True))
        for variant, port, reaches_page in cases:
            with self.subTest(variant=variant):
                server = self.serve_plain("drag", port)
                dropped = self.env.home / f"dropped-{port}.html"
                dropped.write_text(
                    "<!DOCTYPE html><title>Dropped</title><script>fetch("
                    f"'http://127.0.0.1:{port}/report', {{method: 'POST', body: "
                    "JSON.stringify({kind: 'loaded-by-drop'})});</script>")
                app = self.env.start_app(variant)
                server.wait_for_report(lambda r: r.kind == "ready", START_TIMEOUT)
                _, info = app.wait_for_visible_window(START_TIMEOUT)

                source = DragSource(self.env, dropped.as_uri())
                self.addCleanup(source.close)
                source.expect("ready", 15)
                time.sleep(0.3)
                s = source.window()
                # From the middle of the source onto the page's left half, which has no drop
                # zone (the engine itself would load the file there), where the source's window
                # does not cover it.
                target = next(
                    (x, y) for x, y in (
                        (info.x + info.width // 4, info.y + info.height // 2),
                        (info.x + info.width // 4, info.y + info.height * 7 // 8),
                        (info.x + info.width * 3 // 8, info.y + info.height // 4))
                    if not (s.x <= x < s.x + s.width and s.y <= y < s.y + s.height))
                # A drag that XTEST's pointer did not start is tried again.
                for _attempt in range(3):
                    self.drag((s.x + s.width // 2, s.y + s.height // 2), target)
                    if source.expect("begin", 2, must=False):
                        break
                else:
                    self.fail("the drag never started")
                source.expect("end", 10)
                if reaches_page:
                    # Without the handler the page sees the file come in (the engine may then
                    # load it in the page's place): the drag above does reach the web view.
                    entered = server.wait_for_report(lambda r: r.kind == "dragenter", 10)
                    self.assertIn("text/uri-list", entered.data["data"]["types"])
                else:
                    # The shell refused the drop, so the drag came back to its source, and the
                    # page neither saw it nor was replaced by the file.
                    self.assertIn("failed", source.seen)
                    def reached():
                        return ([server.reports(kind)
                                 for kind in ("loaded-by-drop", "dragenter", "drop")],
                                app.returncode)

                    harness.assert_stays(lambda: reached() == ([[], [], []], None), 2,
                                         "no drop reaching the page and the program running",
                                         seen=reached)
                source.close()
                app.stop()

    def test_an_address_too_long_is_not_stored(self):
        server = self.serve_plain("long")
        app = self.env.start_app("settings-plain")
        report = server.wait_for_report(lambda r: r.kind == "replaced", START_TIMEOUT)
        self.assertGreater(report.data["data"]["length"], LAST_URL_LIMIT)
        window, _ = app.wait_for_visible_window(START_TIMEOUT)

        window.request_close()
        self.assertEqual(app.wait(timeout=15), 0, app.stderr()[-2000:])
        lines = [line for line in app.stderr().splitlines() if "last URL" in line]
        self.assertEqual(lines, ["[Vekk] Could not save the last URL: the address is longer "
                                 f"than {LAST_URL_LIMIT} bytes"])
        path = self.env.data_home / "online.ombrel.desktop" / "last-url.txt"
        self.assertFalse(path.exists())


if __name__ == "__main__":
    harness.main()
