"""The page bridge and its permissions, seen from pages: what a page of the configured web site
may call through `window.__SHELL__`, what a page or frame of another origin in the same window is
refused, the commands' effects as the page observes them (zoom, history, colour scheme), the
texts of argument errors, and a flood of malformed calls that must each get an answer.

Variant: bridge (its start page /bridge/driver.html is the configured origin). A second
fixture server (bridge-other-origin) serves the same site as another origin, and so
does the first one under the name "localhost". The pages run scripts that the test sends them
(fixtures/site/bridge/driver.js), so each test drives the real program step by step and reads
the answers the page got.
"""

import itertools
import json
import threading
import time

import harness
from harness import FixtureServer, Response

PORT = harness.port("bridge")
OTHER_PORT = harness.port("bridge-other-origin")
ORIGIN = f"http://127.0.0.1:{PORT}"
OTHER_ORIGIN = f"http://127.0.0.1:{OTHER_PORT}"
LOCALHOST_ORIGIN = f"http://localhost:{PORT}"
DRIVER = "/bridge/driver.html"
START_TIMEOUT = 30
CALL_TIMEOUT = 15
# How long a test watches for an effect that must not happen. An effect that does happen shows
# within a fraction of this (the positive checks below wait for the same observables).
QUIET = 1.5


def assert_width_stays(page, width):
    """Checks that the page's layout width stays `width`, which any zoom would change."""
    harness.assert_stays(lambda: page.inner_width() == width, QUIET,
                         f"the page's layout width {width}", seen=page.inner_width)


def acl_refusal(key):
    return f"Command {key} not allowed by ACL"


def resolved(value=None):
    return {"ok": True, "value": value}


def rejected(text):
    return {"ok": False, "error": text}


class PageDriver:
    """Sends scripts to the fixture frames that run driver.js and collects their answers. A frame
    long-polls /bridge/next?page=ID on its own origin; each script is answered by one "result"
    report. Several fixture servers (origins) can be driven at once."""

    POLL_SECONDS = 1.0

    def __init__(self, servers):
        self._servers = list(servers)
        self._jobs = {}  # page id -> scripts not yet fetched
        self._changed = threading.Condition()
        self._sequence = itertools.count(1)
        self._known_pages = set()
        for server in self._servers:
            server.route("/bridge/next", lambda request, s=server: self._next(s, request))

    def _next(self, server, request):
        page = request.query.get("page", "")
        deadline = time.monotonic() + self.POLL_SECONDS
        with self._changed:
            while not self._jobs.get(page):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or server.stopping.is_set():
                    return Response(status=204)
                self._changed.wait(remaining)
            job = self._jobs[page].pop(0)
        return Response(body=json.dumps(job), content_type="application/json")

    def _reports(self, kind):
        """The reports of every server, in the order they arrived."""
        reports = [r for server in self._servers for r in server.reports(kind)]
        return sorted(reports, key=lambda r: r.request.time)

    def _wait_report(self, predicate, timeout, what):
        def found():
            return next((r for r in self._reports(None) if predicate(r)), None)

        return harness.wait_until(found, timeout, what, interval=0.02)

    def new_page(self, predicate=lambda page: True, timeout=START_TIMEOUT):
        """Waits for a frame that announced itself and was not returned before, and for which
        predicate(Page) holds."""

        def fresh(report):
            if report.kind != "ready" or report.data["data"]["page"] in self._known_pages:
                return False
            return predicate(Page(self, report))

        page = Page(self, self._wait_report(fresh, timeout, "a new driver page"))
        self._known_pages.add(page.id)
        return page

    def pages_since(self, page):
        """Ids of the frames that announced themselves after `page`, for checks that nothing new
        was loaded."""
        ids = [r.data["data"]["page"] for r in self._reports("ready")]
        return ids[ids.index(page.id) + 1:] if page.id in ids else ids

    def run(self, page_id, script, timeout):
        sequence = next(self._sequence)
        with self._changed:
            self._jobs.setdefault(page_id, []).append({"seq": sequence, "script": script})
            self._changed.notify_all()
        report = self._wait_report(
            lambda r: r.kind == "result" and r.data["data"]["seq"] == sequence, timeout,
            f"the answer to script {sequence} in page {page_id}")
        result = dict(report.data["data"])
        del result["page"], result["seq"]
        return result


class Page:
    """One document in one frame, as its "ready" report describes it."""

    def __init__(self, driver, report):
        self._driver = driver
        data = report.data
        self.id = data["data"]["page"]
        self.href = data["href"]
        self.frame = data["frame"]
        self.navigation = data["data"]["navigation"]
        self.restored = data["data"]["restored"]
        self.has_bridge = data["data"]["shell"] == "object"

    def __repr__(self):
        return f"Page({self.href}, {self.frame}, {self.navigation})"

    def run(self, script, timeout=CALL_TIMEOUT):
        """Runs `script` as the body of an async function in the page; returns {"ok": True,
        "value": ...} or {"ok": False, "error": ...} (with "thrown" when the page threw something
        that is not a string)."""
        return self._driver.run(self.id, script, timeout)

    def value(self, script, timeout=CALL_TIMEOUT):
        """Runs a script that must succeed; returns its value."""
        result = self.run(script, timeout)
        if not result["ok"]:
            raise AssertionError(f"script failed in {self}: {result}")
        return result["value"]

    def invoke(self, key, args=None):
        """Calls the page bridge and waits for the page's promise to settle."""
        call = json.dumps(key) + ("" if args is None else ", " + json.dumps(args))
        return self.run(f"return await window.__SHELL__.invoke({call});")

    def inner_width(self):
        return self.value("return window.innerWidth;")

    def width_after(self, before, timeout_ms):
        """The page's layout width once it differs from `before`, or after `timeout_ms`."""
        return self.value(f"""
            const deadline = Date.now() + {timeout_ms};
            while (window.innerWidth === {before} && Date.now() < deadline) {{
              await new Promise(resolve => setTimeout(resolve, 20));
            }}
            return window.innerWidth;""")

    def dark_after(self, want, timeout_ms):
        """Whether the page sees the dark colour scheme, once it is `want` or after
        `timeout_ms`."""
        return self.value(f"""
            const query = matchMedia("(prefers-color-scheme: dark)");
            const deadline = Date.now() + {timeout_ms};
            while (query.matches !== {json.dumps(want)} && Date.now() < deadline) {{
              await new Promise(resolve => setTimeout(resolve, 20));
            }}
            return query.matches;""")

    def screen_point(self, app, element):
        """The screen point at the middle of an element of the page (`element` is a script
        expression that gives it), in `app`'s visible window."""
        window, _ = app.wait_for_visible_window(START_TIMEOUT)
        info = window.info()
        inner_width, inner_height = self.value("return [innerWidth, innerHeight];")
        x, y = self.value(f"const r = ({element}).getBoundingClientRect();"
                          " return [r.left + r.width / 2, r.top + r.height / 2];")
        return (int(info.x + (info.width - inner_width) // 2 + x),
                int(info.y + info.height - inner_height + y))

    def add_frame(self, url):
        """Adds an iframe showing `url` to the page."""
        self.value(f"""
            const frame = document.createElement("iframe");
            frame.src = {json.dumps(url)};
            frame.width = 400;
            frame.height = 200;
            document.body.appendChild(frame);""")

    def navigate(self, url):
        """Sends the page elsewhere, after its answer to this script has gone out."""
        self.value(f"setTimeout(() => {{ location.href = {json.dumps(url)}; }}, 0);")


class DriverTestCase(harness.E2ETestCase):
    """One program variant whose main frame runs the page driver, with a second fixture origin
    beside the first. Subclasses name `port`, `other_port` and `variant`."""

    other_port = None
    variant = None

    def setUp(self):
        super().setUp()
        self.other_server = FixtureServer(self.other_port, harness.SITE_DIR)
        self.addCleanup(self.other_server.close)
        self.driver = PageDriver([self.server, self.other_server])
        self.app = self.env.start_app(self.variant)
        self.page = self.driver.new_page(
            lambda p: p.href == f"http://127.0.0.1:{self.port}{DRIVER}")


class Bridge(DriverTestCase):
    port = PORT
    other_port = OTHER_PORT
    variant = "bridge"

    def setUp(self):
        super().setUp()
        self.assertEqual(self.page.frame, "main")
        self.assertTrue(self.page.has_bridge)

    def assert_running(self):
        self.assertIsNone(self.app.returncode, "the program ended")

    def visible_width(self):
        """The page's layout width at zoom 100 %, once the window is shown."""
        self.app.wait_for_visible_window(START_TIMEOUT)
        width = self.page.inner_width()
        self.assertGreater(width, 300)
        return width

    def assert_width(self, width, base, factor):
        # The layout width is the window's width in CSS pixels at the zoom factor, rounded.
        self.assertLessEqual(abs(width - base / factor), 1, f"{width} is not {base} / {factor}")

    def test_configured_origin_sets_zoom(self):
        base = self.visible_width()
        width, current = base, 1.0
        # Each factor is percent / 100 held to 0.3 ... 2.0; the last call returns to 100 %.
        for percent, factor in ((150, 1.5), (250, 2.0), (20, 0.3), (-5, 0.3), (100, 1.0)):
            with self.subTest(percent=percent):
                self.assertEqual(self.page.invoke("set_zoom", {"percent": percent}), resolved())
                if factor == current:
                    assert_width_stays(self.page, width)
                else:
                    width, current = self.page.width_after(width, 5000), factor
                self.assert_width(width, base, factor)

    def test_other_origin_in_the_same_window_is_refused(self):
        base = self.visible_width()
        page = self.page
        # Another port on the same host, then another host name for the same server.
        for origin in (OTHER_ORIGIN, LOCALHOST_ORIGIN):
            with self.subTest(origin=origin):
                page.navigate(origin + DRIVER)
                page = self.driver.new_page(lambda p, o=origin: p.href == o + DRIVER)
                self.assertEqual(page.frame, "main")
                # The page interface is in every frame; only the permission check tells origins
                # apart.
                self.assertTrue(page.has_bridge)
                for key, args in (("set_zoom", {"percent": 150}),
                                  ("webview_navigate", {"action": "back"}),
                                  ("plugin:window|is_fullscreen", {})):
                    self.assertEqual(page.invoke(key, args), rejected(acl_refusal(key)))
                # Nothing of the refused commands ran: no zoom and no step back in history.
                assert_width_stays(page, base)
                self.assertEqual(self.driver.pages_since(page), [])
        self.assert_running()

    def test_cross_origin_frame_is_refused_while_its_page_is_allowed(self):
        base = self.visible_width()
        self.page.add_frame(OTHER_ORIGIN + DRIVER)
        foreign = self.driver.new_page(lambda p: p.frame == "child")
        self.assertEqual(foreign.href, OTHER_ORIGIN + DRIVER)
        self.page.add_frame(ORIGIN + DRIVER + "?frame=same-origin")
        own = self.driver.new_page(lambda p: p.frame == "child")
        self.assertEqual(own.href, ORIGIN + DRIVER + "?frame=same-origin")

        self.assertEqual(foreign.invoke("set_zoom", {"percent": 150}),
                         rejected(acl_refusal("set_zoom")))
        assert_width_stays(self.page, base)
        # The top page of the same load, and a frame of its own origin, are granted.
        self.assertEqual(self.page.invoke("set_zoom", {"percent": 200}), resolved())
        self.assert_width(self.page.width_after(base, 5000), base, 2.0)
        self.assertEqual(own.invoke("set_zoom", {"percent": 100}), resolved())
        self.assert_width(self.page.width_after(base / 2, 5000), base, 1.0)
        # A refusal does not stick to the frame's window: the foreign frame is still refused,
        # and the page still granted, after the granted calls.
        self.assertEqual(foreign.invoke("plugin:window|is_fullscreen", {}),
                         rejected(acl_refusal("plugin:window|is_fullscreen")))
        self.assertEqual(self.page.invoke("plugin:window|is_fullscreen", {}), resolved(False))

    def test_webview_navigate_steps_through_history(self):
        first = self.page
        # With nothing to go back to, "back" still resolves and the page stays.
        self.assertEqual(first.invoke("webview_navigate", {"action": "back"}), resolved())
        first.navigate(ORIGIN + DRIVER + "?n=2")
        second = self.driver.new_page(lambda p: p.href.endswith("?n=2"))
        self.assertEqual(second.navigation, "navigate")

        self.assertEqual(second.invoke("webview_navigate", {"action": "back"}), resolved())
        back = self.driver.new_page()
        self.assertEqual((back.href, back.navigation), (ORIGIN + DRIVER, "back_forward"))

        # The page shown again (possibly from the back-forward cache) still has a working bridge.
        self.assertEqual(back.invoke("webview_navigate", {"action": "forward"}), resolved())
        forward = self.driver.new_page()
        self.assertEqual((forward.href, forward.navigation),
                         (ORIGIN + DRIVER + "?n=2", "back_forward"))

        requests_before = len(self.server.requests(DRIVER))
        self.assertEqual(forward.invoke("webview_navigate", {"action": "reload"}), resolved())
        reloaded = self.driver.new_page()
        self.assertEqual((reloaded.href, reloaded.navigation, reloaded.restored),
                         (ORIGIN + DRIVER + "?n=2", "reload", False))
        self.assertGreater(len(self.server.requests(DRIVER)), requests_before)

        # Action names are matched exactly; an unknown one changes nothing.
        for action in ("Back", "FORWARD", "reload "):
            with self.subTest(action=action):
                self.assertEqual(
                    reloaded.invoke("webview_navigate", {"action": action}),
                    rejected(f"Unknown webview_navigate action '{action}' "
                             "(expected reload|back|forward)"))
        self.assertEqual(reloaded.value("return 'still here';", timeout=5), "still here")
        harness.assert_stays(lambda: self.driver.pages_since(reloaded) == [], QUIET,
                             "no new page", seen=lambda: self.driver.pages_since(reloaded))

    def test_update_theme_mode_switches_the_colour_scheme(self):
        self.page.add_frame(OTHER_ORIGIN + DRIVER)
        frame = self.driver.new_page(lambda p: p.frame == "child")
        self.assertFalse(self.page.dark_after(False, 0))
        # Only exactly "dark" is dark; every other text, "DARK" included, is light.
        for mode, dark in (("dark", True), ("DARK", False), ("dark", True), ("light", False),
                           ("dark", True), ("", False)):
            with self.subTest(mode=mode):
                self.assertEqual(self.page.invoke("update_theme_mode", {"mode": mode}), resolved())
                self.assertIs(self.page.dark_after(dark, 5000), dark)
                # The scheme belongs to the window, so the frame of another origin follows it.
                self.assertIs(frame.dark_after(dark, 5000), dark)

    def test_argument_errors_reach_the_page(self):
        base = self.visible_width()
        bad_red = "invalid args `red` for command `set_title_bar_color`: "
        cases = (
            ("set_zoom", {"percent": "150%"},
             'invalid args `percent` for command `set_zoom`: invalid type: string "150%", '
             "expected f64"),
            ("set_zoom", {}, "command set_zoom missing required key percent"),
            ("set_zoom", {"Percent": 150}, "command set_zoom missing required key percent"),
            ("set_title_bar_color", {"red": 256, "green": 0, "blue": 0}, bad_red),
            ("set_title_bar_color", {"red": -1, "green": 0, "blue": 0}, bad_red),
            ("set_title_bar_color", {"red": 12.5, "green": 0, "blue": 0}, bad_red),
            # Parameters are read in declaration order; the first bad one is named.
            ("set_title_bar_color", {"red": 0, "green": 300, "blue": "x"},
             "invalid args `green` for command `set_title_bar_color`: "),
            ("set_title_bar_color", {"green": 300},
             "command set_title_bar_color missing required key red"),
            ("webview_navigate", {"action": 1}, "invalid args `action` for command "
                                                "`webview_navigate`: "),
            # The theme command runs as a task; its argument errors reach the page all the same.
            ("update_theme_mode", {"mode": None}, "invalid args `mode` for command "
                                                  "`update_theme_mode`: "),
            ("update_theme_mode", {}, "command update_theme_mode missing required key mode"),
        )
        for key, args, text in cases:
            with self.subTest(key=key, args=args):
                answer = self.page.invoke(key, args)
                self.assertFalse(answer["ok"], answer)
                if text.endswith(": "):
                    self.assertTrue(answer["error"].startswith(text), answer["error"])
                    self.assertGreater(len(answer["error"]), len(text))
                else:
                    self.assertEqual(answer, rejected(text))
        # A rejected zoom leaves the zoom as it was, and the theme calls changed nothing.
        assert_width_stays(self.page, base)
        self.assertFalse(self.page.dark_after(True, 0))
        # A valid colour is accepted: 0, 0, 0 is a colour.
        self.assertEqual(self.page.invoke("set_title_bar_color", {"red": 0, "green": 0, "blue": 0}),
                         resolved())

    def test_misspelt_names_are_refused_by_the_permission_check(self):
        base = self.visible_width()
        for key in ("Set_zoom", "set_zoom ", " set_zoom", "SET_ZOOM", "set-zoom", "setZoom",
                    "set_zoom\n", "plugin:window|Is_fullscreen", "plugin:Window|is_fullscreen",
                    "plugin:window|is_fullscreen ", "plugin:shell|execute", "plugin:http|fetch",
                    "plugin:event|listen", "plugin:opener|open_url", "plugin:window|set_title",
                    "plugin:window|destroy", "plugin:set_zoom|", "", "é_zoom"):
            with self.subTest(key=key):
                self.assertEqual(self.page.invoke(key, {"percent": 150}),
                                 rejected(acl_refusal(key)))
        # None of them reached a handler: a set_zoom that ignored case or blanks would have zoomed.
        assert_width_stays(self.page, base)

    def test_flood_of_malformed_calls_gets_an_answer_each(self):
        self.page.value("""
            await new Promise((resolve, reject) => {
              const script = document.createElement("script");
              script.src = "/bridge/flood.js";
              script.onload = resolve;
              script.onerror = () => reject(new Error("flood.js did not load"));
              document.head.appendChild(script);
            });""")
        count = 3000
        stats = self.page.value(
            f"return await window.e2eFlood({{count: {count}, seed: 20240611, timeoutMs: 60000}});",
            timeout=90)
        summary = json.dumps(stats, indent=1)
        self.assertEqual(stats["unsettled"], [], summary)
        self.assertEqual(stats["throwing"], 0, summary)
        self.assertEqual(stats["fired"], count, summary)
        self.assertEqual(stats["settled"], count, summary)
        # Every call was malformed, so every one is refused, each with a text.
        self.assertEqual(stats["resolved"], 0, summary)
        self.assertEqual(stats["rejected"], count, summary)
        self.assertEqual(stats["unexpected"], [], summary)
        self.assertEqual(stats["wrongText"], [], summary)
        for kind in ("hugeKey", "hugeValue", "deepArray", "deepObject", "oversized",
                     "argsNotSerialisable", "keyNotAString", "randomKey"):
            self.assertIn(kind, stats["byKind"], summary)
        self.assertNotIn("the command was dropped without an answer", stats["texts"], summary)

        # The program is still up, and the page's bridge still works.
        self.assert_running()
        self.assertEqual(self.page.invoke("plugin:window|is_fullscreen", {}), resolved(False))
        self.assertEqual(self.page.invoke("set_zoom", {"percent": 100}), resolved())
        self.assert_running()


if __name__ == "__main__":
    harness.main()
