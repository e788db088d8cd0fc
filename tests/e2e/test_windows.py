"""The main window's life: built hidden and revealed by its first finished page load or by the
3-second timer, the page configuration global in every frame, closing with and without
hide_on_close, and the last URL that a close stores and the next start opens.

Variants of this file (apps/windows-*), each on a port of its own: reveal-fast (slow.html
finishing after 1.5 s), reveal-slow (slow.html finishing after 10 s), config (a second origin on
windows-other-origin), last-url, fullscreen, remote (url_type "remote") and close-exits
(hide_on_close false). The variant windows-bench belongs to scripts/bench/startup.py.
"""

import json
import os
import signal
import time
import urllib.parse

import harness
from xwindows import ClientWindow, XWatch

START_TIMEOUT = 20
IDENTIFIER = "online.ombrel.desktop"
LAST_URL_FILE = "last-url.txt"

# The window configuration's keys in declaration order with their defaults; REQUIRED marks the
# keys that every document must give.
REQUIRED = object()
WINDOW_CONFIG_KEYS = (
    ("url", REQUIRED), ("hide_title_bar", REQUIRED), ("transparent_title_bar", False),
    ("hide_window_decorations", False), ("fullscreen", REQUIRED), ("maximize", REQUIRED),
    ("width", REQUIRED), ("height", REQUIRED), ("resizable", REQUIRED), ("url_type", REQUIRED),
    ("always_on_top", REQUIRED), ("dark_mode", REQUIRED), ("disabled_web_shortcuts", REQUIRED),
    ("activation_shortcut", REQUIRED), ("hide_on_close", REQUIRED), ("incognito", REQUIRED),
    ("restore_last_url", True), ("password_autosave", False), ("title", None),
    ("enable_wasm", REQUIRED), ("enable_drag_drop", REQUIRED), ("new_window", False),
    ("start_to_tray", REQUIRED), ("force_internal_navigation", False),
    ("internal_url_regex", ""), ("enable_find", False), ("zoom", 100), ("min_width", 0.0),
    ("min_height", 0.0), ("ignore_certificate_errors", False),
)
FLOAT_KEYS = {"width", "height", "min_width", "min_height"}


def variant_url(variant):
    return harness.variant_document(variant)["windows"][0]["url"]


def variant_port(variant):
    return urllib.parse.urlsplit(variant_url(variant)).port


def written_window_config(variant):
    """The text the program's window configuration writer gives for the variant's first window:
    compact, every key in declaration order, defaults filled in, floats with a fraction (1200.0),
    texts with only the quote, the backslash and control characters escaped."""
    given = harness.variant_document(variant)["windows"][0]
    entries = {}
    for key, default in WINDOW_CONFIG_KEYS:
        if key not in given and default is REQUIRED:
            raise ValueError(f"{variant}: required key {key} is missing")
        value = given.get(key, default)
        entries[key] = float(value) if key in FLOAT_KEYS else value
    return json.dumps(entries, ensure_ascii=False, separators=(",", ":"))


def as_page_sees_it(written):
    """What JSON.stringify(window.vekkConfig) gives in a page when the configuration script holds
    `written`: the same text, except that a script number has only one form, so 1200.0 comes
    back as 1200. Precision and escapes are kept, so a writer that rounds floats or escapes a
    text wrongly still shows."""
    def number(text):
        value = float(text)
        return int(value) if value.is_integer() else value

    value = json.loads(written, parse_float=number)
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


class Watch:
    """Polls the program's top-level windows until a condition on the list of snapshots holds.
    `missed_at` is when the last poll that did not yet see the state began, `seen_at` when the
    first poll that saw it ended: the change happened between the two."""

    def __init__(self, app, condition, timeout, what):
        self.missed_at = time.monotonic()
        deadline = self.missed_at + timeout
        while True:
            started = time.monotonic()
            windows = [info for _, info in app.windows()]
            if condition(windows):
                self.seen_at = time.monotonic()
                self.windows = windows
                return
            self.missed_at = started
            if app.returncode is not None:
                raise AssertionError(f"the program exited ({app.returncode}) waiting for {what};"
                                     f" standard error:\n{app.stderr()[-2000:]}")
            if started > deadline:
                raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
            time.sleep(0.02)


def any_visible(windows):
    return any(info.viewable for info in windows)


def none_visible(windows):
    return bool(windows) and not any_visible(windows)


class Windows(harness.E2ETestCase):
    # Every variant has a port of its own, so each test serves the one its variant names.
    port = None

    def serve(self, port):
        server = harness.FixtureServer(port, harness.SITE_DIR)
        self.addCleanup(server.close)
        return server

    def last_url_path(self):
        return self.env.data_home / IDENTIFIER / LAST_URL_FILE

    def stored_url(self):
        path = self.last_url_path()
        return path.read_bytes() if path.is_file() else None

    def wait_for_load(self, server, path, since, timeout=START_TIMEOUT):
        """The "loaded" report of the page at `path` made after the time `since`."""
        return server.wait_for_report(
            lambda r: r.kind == "loaded" and r.request.time >= since
            and urllib.parse.urlsplit(r.data["href"]).path == path, timeout)

    def first_page_request(self, server, since):
        """The first request for a page (not a script or a report) after the time `since`."""
        return server.wait_for_request(
            lambda r: r.time >= since and r.path.endswith(".html"), START_TIMEOUT)

    # Startup reveal ---------------------------------------------------------------------------

    def watch_windows(self):
        """Records the windows' changes from now on, from one X connection (see xwindows.py)."""
        watch = XWatch(self.env.display)
        self.addCleanup(watch.close)
        return watch

    def test_revealed_when_the_first_page_has_loaded(self):
        server = self.serve(variant_port("windows-reveal-fast"))
        watch = self.watch_windows()
        app = self.env.start_app("windows-reveal-fast")
        page = server.wait_for_request(lambda r: r.path == "/slow.html", START_TIMEOUT)
        image = server.wait_for_request(lambda r: r.path == "/sleep", START_TIMEOUT)
        self.assertEqual(image.query.get("seconds"), "1.5")
        shown = watch.wait_for("viewable", pid=app.pid, timeout=10)
        loaded = server.wait_for_report(lambda r: r.kind == "loaded", 20)

        # The page cannot finish before its image arrives, 1.5 s after the image's request, so
        # no window of the program may be mapped before then (a reveal when the page is
        # committed or first painted would come before the image is even asked for). An event
        # is received after the change it reports, so a slow machine cannot fail this.
        # On a machine so slow that the image is asked for late, the 3-second timer (which
        # starts when setup ends, after the program started) may come first.
        first_map = watch.changes("mapped", pid=app.pid)[0]
        self.assertGreater(first_map.time, min(image.time + 1.5, app.started + 2.75),
                           "the window was shown before its page had finished loading")
        # Shown right after the load, and by the load, not by the 3-second timer: the timer
        # starts when setup ends, after the page was requested, so it cannot show the window
        # before 3 s after the request.
        self.assertLess(shown.time, loaded.request.time + 1.0)
        self.assertLess(shown.time, page.time + 3.0,
                        "the window was shown by the timer, not by the page's load")
        self.assertEqual(len(watch.viewable(app.pid)), 1)

    def test_revealed_by_the_timer_when_the_page_never_finishes(self):
        server = self.serve(variant_port("windows-reveal-slow"))
        watch = self.watch_windows()
        app = self.env.start_app("windows-reveal-slow")
        page = server.wait_for_request(lambda r: r.path == "/slow.html", START_TIMEOUT)
        server.wait_for_report(lambda r: r.kind == "parsed", START_TIMEOUT)
        shown = watch.wait_for("viewable", pid=app.pid, timeout=10)

        # The timer starts at the end of setup, after the program started, and runs 3 s.
        first_map = watch.changes("mapped", pid=app.pid)[0]
        self.assertGreater(first_map.time, app.started + 2.75,
                           "the window was shown before the 3-second timer ran out")
        self.assertLess(shown.time - page.time, 4.0)
        self.assertEqual(server.reports("loaded"), [], "the slow page finished unexpectedly")

    # Page configuration global ------------------------------------------------------------------

    def test_page_configuration_in_every_frame(self):
        variant = "windows-config"
        server = self.serve(variant_port(variant))
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(variant_url(variant)).query)
        other_origin = self.serve(int(query["cross"][0]))
        expected = as_page_sees_it(written_window_config(variant))
        self.env.start_app(variant)

        def config_report(source, page):
            return source.wait_for_report(
                lambda r: r.kind == "config" and r.data["href"].startswith(page), START_TIMEOUT)

        frames = {
            "main frame": config_report(server, variant_url(variant)),
            "frame of the same origin": config_report(
                server, server.url("/config-frame.html?origin=same")),
            "frame of another origin": config_report(
                other_origin, other_origin.url("/config-frame.html?origin=cross")),
        }
        for name, report in frames.items():
            with self.subTest(frame=name):
                self.assertIsNotNone(report.data["data"], "window.vekkConfig is not defined")
                self.assertEqual(report.data["data"], expected)
        # Filled-in defaults, the declaration order and escaped texts are what the comparison is
        # about: keep the fixture document such that it needs all three.
        given = harness.variant_document(variant)["windows"][0]
        declared = [key for key, _ in WINDOW_CONFIG_KEYS]
        self.assertLess(len(set(given) & set(declared)), len(declared))
        self.assertNotEqual([k for k in given if k in declared],
                            [k for k in declared if k in given])
        self.assertIn("\u0001", given["title"])

    # Closing the main window ----------------------------------------------------------------------

    def test_close_hides_and_the_next_start_opens_the_last_url(self):
        variant = "windows-last-url"
        server = self.serve(variant_port(variant))
        # The start page moves on to another one, so the stored address is the window's current
        # one and not the configured start address.
        server.alias("/windows/home.html", "windows/forward.html")
        # Reported once the program knows the landing page's address.
        server.alias("/windows/landing.html", "windows/landing-after-call.html")
        landing = server.url("/windows/landing.html?from=home&n=1#part-2")
        app = self.env.start_app(variant)
        self.wait_for_load(server, "/windows/landing.html", app.started)
        window, _ = app.wait_for_visible_window(START_TIMEOUT)

        window.request_close()
        Watch(app, none_visible, 10, "the main window to be hidden")

        def hidden():
            info = window.info()
            return app.returncode is None and info is not None and not info.viewable

        # A destroyed window or an exit would show within this.
        harness.assert_stays(hidden, 0.5, "the program running with its main window hidden",
                             seen=lambda: (app.returncode, window.info()))
        harness.wait_until(lambda: self.last_url_path().is_file()
                           and self.last_url_path().read_bytes() == landing.encode(), 10,
                           "the landing address stored", seen=self.stored_url)

        app.stop()
        second = self.env.start_app(variant)
        first = self.first_page_request(server, second.started)
        self.assertEqual(first.path, "/windows/landing.html")
        self.assertEqual(first.query, {"from": "home", "n": "1"})
        report = self.wait_for_load(server, "/windows/landing.html", second.started)
        self.assertEqual(report.data["href"], landing)
        self.assertEqual(
            [r for r in server.requests("/windows/home.html") if r.time >= second.started], [])

    def test_last_url_keeps_the_escapes_the_page_had(self):
        # A signed address keeps its escapes as the URL Standard does: "%41" is not decoded and
        # "%zz" is not re-encoded, neither on the way back into the window nor into the file.
        variant = "windows-last-url"
        server = self.serve(variant_port(variant))
        server.alias("/windows/landing.html", "windows/landing-after-call.html")
        signed = server.url("/windows/landing.html?sig=%41%zz%7E#%41")
        path = self.last_url_path()
        path.parent.mkdir(parents=True)
        path.write_bytes(signed.encode() + b"\n")
        app = self.env.start_app(variant)
        report = self.wait_for_load(server, "/windows/landing.html", app.started)
        self.assertEqual(report.data["href"], signed)
        window, _ = app.wait_for_visible_window(START_TIMEOUT)
        path.unlink()
        window.request_close()
        harness.wait_until(lambda: self.stored_url() == signed.encode(), 10,
                           "the signed address stored", seen=self.stored_url)

    def test_close_of_a_fullscreen_window_leaves_fullscreen_then_hides(self):
        variant = "windows-fullscreen"
        server = self.serve(variant_port(variant))
        app = self.env.start_app(variant)
        self.wait_for_load(server, "/windows/home.html", app.started)
        window, info = app.wait_for_visible_window(START_TIMEOUT, lambda i: i.fullscreen)

        with ClientWindow(self.env.display, window.id) as client:
            closed_at = time.monotonic()
            window.request_close()
            _, left_seen = client.watch(lambda viewable, fullscreen: viewable and not fullscreen,
                                        20, "the window to leave fullscreen while still shown")
            hidden_missed, hidden_seen = client.watch(
                lambda viewable, fullscreen: not viewable, 20, "the main window to be hidden")
        # Hidden about 0.9 s after leaving fullscreen, not at once (a loaded machine only makes
        # the pause look longer, so the bound above it is loose).
        self.assertGreater(hidden_missed - closed_at, 0.5,
                           "the window was hidden without the pause after leaving fullscreen")
        self.assertLess(hidden_seen - closed_at, 10)
        self.assertLess(left_seen, hidden_seen)
        harness.assert_stays(lambda: app.returncode is None and window.info() is not None, 0.3,
                             "the program running with its main window kept",
                             seen=lambda: (app.returncode, window.info()))

    def test_close_without_hide_on_close_stores_the_url_and_exits(self):
        variant = "windows-close-exits"
        server = self.serve(variant_port(variant))
        app = self.env.start_app(variant)
        self.wait_for_load(server, "/windows/home.html", app.started)
        window, _ = app.wait_for_visible_window(START_TIMEOUT)

        window.request_close()
        self.assertEqual(app.wait(timeout=10), 0, app.stderr())
        self.assertEqual(self.last_url_path().read_bytes(), variant_url(variant).encode())

    # Start-up failures and unusable last URLs -------------------------------------------------

    def test_unknown_url_type_fails_setup(self):
        variant = "windows-remote"
        server = self.serve(variant_port(variant))
        app = self.env.start_app(variant)
        status = app.wait(timeout=START_TIMEOUT)
        stderr = app.stderr()
        self.assertEqual(status, -signal.SIGABRT, f"expected an abort; standard error:\n{stderr}")
        self.assertIn("url_type must be 'web' or 'local', got 'remote'", stderr)
        # The window is never built, so its page is never asked for.
        self.assertEqual(server.requests(), [])

    def test_unusable_last_url_gives_the_configured_start_url(self):
        variant = "windows-last-url"
        server = self.serve(variant_port(variant))
        path = self.last_url_path()
        path.parent.mkdir(parents=True)
        cases = (
            ("garbage", b"this is not an address", False),
            ("about page", b"about:blank", False),
            ("file address", b"file:///etc/hostname", False),
            ("empty file", b"", False),
            ("invalid UTF-8", server.url("/windows/landing.html?x=").encode() + b"\xff\xfe",
             True),
            # What the program did not write is read with bounds: an endless device, a FIFO that
            # nobody writes and an address longer than 2 MiB each give the start page at once.
            ("link to an endless device", lambda: path.symlink_to("/dev/zero"), True),
            ("FIFO", lambda: os.mkfifo(path), True),
            ("address over 2 MiB", server.url("/windows/landing.html?x=").encode()
             + b"a" * (2 * 1024 * 1024), True),
        )
        for name, content, message in cases:
            with self.subTest(case=name):
                if path.exists() or path.is_symlink():
                    path.unlink()
                if callable(content):
                    content()
                else:
                    path.write_bytes(content)
                app = self.env.start_app(variant)
                first = self.first_page_request(server, app.started)
                self.assertEqual(first.path, "/windows/home.html")
                lines = [line for line in app.stderr().splitlines()
                         if line.startswith("[Vekk] Could not read the last URL: ")]
                self.assertEqual(len(lines), 1 if message else 0, app.stderr())
                app.stop()
        path.unlink()

        # The same file with a usable address is read: the cases above did not pass merely
        # because the file was never looked at.
        path.write_bytes(server.url("/windows/landing.html?from=file").encode() + b"\n")
        app = self.env.start_app(variant)
        first = self.first_page_request(server, app.started)
        self.assertEqual((first.path, first.query), ("/windows/landing.html", {"from": "file"}))
        self.assertNotIn("[Vekk] Could not", app.stderr())


if __name__ == "__main__":
    harness.main()
