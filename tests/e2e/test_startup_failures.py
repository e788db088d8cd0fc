"""Start-up that cannot go ahead: a compiled-in application configuration that cannot be read or
names no window stops the program with its message and an abort, before anything is built; a
program that finds no display, or no usable home folder, reports the failed build and exits with
status 1.

Variants of this file: bad-json, duplicate-key, empty-windows (their port is never served: these
programs stop before they load a page). The product itself is used for the missing display.
"""

import re
import signal

import harness

START_TIMEOUT = 20
PARSE_ERROR = re.compile(
    r"^Failed to parse vekk config: (?P<reason>.+) at line (?P<line>\d+) column (?P<column>\d+)$",
    re.MULTILINE,
)
FATAL_BUILD = "[Vekk] Fatal error while building"


def document_lines(variant):
    path = harness.SOURCE_DIR / "tests" / "e2e" / "apps" / variant / "vekk.json"
    return path.read_text().splitlines()


class StartupFailures(harness.E2ETestCase):
    def run_to_abort(self, variant):
        """Runs a variant that must abort; returns its standard error."""
        app = self.env.start_app(variant)
        status = app.wait(timeout=START_TIMEOUT)
        stderr = app.stderr()
        self.assertEqual(status, -signal.SIGABRT, f"expected an abort; standard error:\n{stderr}")
        # The configuration is read before the application is built, so the build never starts.
        self.assertNotIn(FATAL_BUILD, stderr)
        self.assertNotIn("Failed to parse", app.stdout())
        return stderr

    def parse_error(self, stderr):
        match = PARSE_ERROR.search(stderr)
        self.assertIsNotNone(match, f"no configuration error on standard error:\n{stderr}")
        self.assertGreater(int(match["column"]), 0)
        return match

    def test_trailing_comma_aborts_with_position(self):
        stderr = self.run_to_abort("bad-json")
        match = self.parse_error(stderr)
        lines = document_lines("bad-json")
        comma = next(i for i, text in enumerate(lines, 1) if text.endswith("false,")
                     and lines[i].strip() == "}")
        # The reader stops at the comma or at the closing brace that follows it.
        self.assertIn(int(match["line"]), (comma, comma + 1), match[0])

    def test_duplicate_key_aborts_naming_the_key(self):
        stderr = self.run_to_abort("duplicate-key")
        match = self.parse_error(stderr)
        self.assertIn("multi_window", match["reason"])
        lines = document_lines("duplicate-key")
        second = [i for i, text in enumerate(lines, 1) if '"multi_window"' in text][1]
        self.assertEqual(int(match["line"]), second, match[0])

    def test_empty_window_list_aborts(self):
        stderr = self.run_to_abort("empty-windows")
        self.assertRegex(
            stderr, re.compile(r"^vekk\.json must define at least one window configuration$",
                               re.MULTILINE))
        # The list itself is valid JSON: the reader accepted the document.
        self.assertNotIn("Failed to parse vekk config", stderr)

    def test_no_display_exits_with_status_1(self):
        app = self.env.start_app("vekk-ombrel", extra_env={"DISPLAY": None,
                                                           "WAYLAND_DISPLAY": None})
        status = app.wait(timeout=START_TIMEOUT)
        stderr = app.stderr()
        self.assertEqual(status, 1, f"standard error:\n{stderr}")
        fatal = [line for line in stderr.splitlines() if line.startswith(FATAL_BUILD)]
        self.assertEqual(len(fatal), 1, stderr)
        # A blank, the phrase naming the kind of application, ": " and the error's text.
        self.assertRegex(fatal[0], r"^\[Vekk\] Fatal error while building [^:]+: \S.*$")

    def test_unusable_home_exits_with_status_1(self):
        # The XDG folders are set (absolute, existing), so only HOME is wrong. The engine's
        # sandbox resolves the home folder and crashed on these before they were refused.
        cases = {
            "empty": ("", "HOME is empty"),
            "relative": ("home", "is not absolute"),
            "unset": (None, "HOME is not set"),
            "missing": (str(self.env.root / "no-such-home"), "is not a folder"),
        }
        for name, (home, reason) in cases.items():
            with self.subTest(name):
                app = self.env.start_app("vekk-ombrel", extra_env={"HOME": home})
                status = app.wait(timeout=START_TIMEOUT)
                stderr = app.stderr()
                self.assertEqual(status, 1, f"standard error:\n{stderr}")
                fatal = [line for line in stderr.splitlines() if line.startswith(FATAL_BUILD)]
                self.assertEqual(len(fatal), 1, stderr)
                self.assertIn("home folder", fatal[0])
                self.assertIn(reason, fatal[0])


if __name__ == "__main__":
    harness.main()
