"""What a start clears up and what pages hand the program as text: left-over window-state
temporary files are removed at start; the thread that loads the graphics driver ahead of the
engine ends once the engine has its own display; the page scripts are compiled while the first
page is awaited, and found compiled when its document starts; the engine's web processes are lent only the program's own
cache folder, while programs started for the user keep the user's cache home; page titles reach
the window system without controls or direction overrides; a lone surrogate in a command's text
reads as U+FFFD; Go Home loads the configured address as written, escapes and all.

Variant text-page (multi_window, so window titles follow the page; its start address
carries the escapes "%41%zz%7E", which the URL Standard keeps as they are).
"""

import collections
import json
import os
import re
import time
import urllib.parse
from pathlib import Path

import harness
from notify_peers import BusPeer, start_notification_server
from test_bridge import PageDriver
from test_hostile import web_processes
import xwindows

PORT = harness.port("text-page")
VARIANT = "text-page"
IDENTIFIER = "online.ombrel.desktop"
START_TIMEOUT = 30
STATE_FILE = ".window-state.json"
FFFD = "\ufffd"
# How long the first page's response is held back while the page scripts are compiled.
HOLD_SECONDS = 4
# The engine's report of each compilation (JSC_reportBytecodeCompileTimes): the code's hash (of
# its text) and its size.
COMPILED = re.compile(r"^Compiled #(\S+) into bytecode (\d+) instructions", re.MULTILINE)
# Nothing the program compiles but the body of the main page script is this large.
MAIN_SCRIPT_INSTRUCTIONS = 1000
LOADED_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Held</title></head>
<body><p>A page whose response was held back.</p>
<script>
  window.addEventListener("load", function () {
    fetch("/report", { method: "POST", headers: { "Content-Type": "application/json" },
                       body: JSON.stringify({ kind: "held-page-loaded" }) });
  });
</script></body></html>
"""


def resolved(value=None):
    return {"ok": True, "value": value}


class PageText(harness.E2ETestCase):
    port = PORT

    def start(self):
        self.driver = PageDriver([self.server])
        self.start_url = harness.variant_document(VARIANT)["windows"][0]["url"]
        self.app = self.env.start_app(VARIANT)
        self.page = self.driver.new_page(lambda p: p.href == self.start_url, START_TIMEOUT)
        self.window, _ = self.app.wait_for_visible_window(START_TIMEOUT)

    def test_left_over_window_state_files_are_removed_at_start(self):
        data = self.env.data_home / IDENTIFIER
        data.mkdir(parents=True)
        elsewhere = self.env.root / "elsewhere.txt"
        elsewhere.write_text("not the program's\n")
        leftover = data / f"{STATE_FILE}.Ab12Cd"
        leftover.write_text('{"vekk":{"width":')
        kept = {
            # Names of another form, and a link of the temporary form (to something else).
            data / f"{STATE_FILE}.Ab12C": "five characters\n",
            data / f"{STATE_FILE}.old.12": "not letters and digits\n",
            data / "last-url.txt.Ab12Cd": "another file's\n",
        }
        for path, text in kept.items():
            path.write_text(text)
        link = data / f"{STATE_FILE}.Zz99Yy"
        link.symlink_to(elsewhere)
        folder = data / f"{STATE_FILE}.Qq11Ww"
        folder.mkdir()

        self.start()
        self.assertFalse(leftover.exists(), "the left-over temporary file is still there")
        for path, text in kept.items():
            self.assertEqual(path.read_text(), text)
        self.assertTrue(link.is_symlink())
        self.assertEqual(elsewhere.read_text(), "not the program's\n")
        self.assertTrue(folder.is_dir())
        self.assertNotIn("left-over", self.app.stderr())

    def test_driver_warmup_thread_ends_once_the_engine_has_its_display(self):
        # It holds a display of its own (the driver's memory and threads) until released.
        self.start()

        def warmup_threads():
            names = []
            for task in (Path(f"/proc/{self.app.pid}/task")).iterdir():
                try:
                    names.append((task / "comm").read_text().strip())
                except OSError:
                    pass  # ended meanwhile
            return [name for name in names if name == "driver-warmup"]

        harness.wait_until(lambda: not warmup_threads(), 10, "the warm-up thread to end",
                           seen=warmup_threads)

    def test_page_scripts_are_compiled_while_the_first_page_is_awaited(self):
        start_url = harness.variant_document(VARIANT)["windows"][0]["url"]
        path = urllib.parse.urlsplit(start_url).path
        self.server.route(path, harness.Response(body=LOADED_PAGE, delay=HOLD_SECONDS))
        self.app = self.env.start_app(VARIANT,
                                      extra_env={"JSC_reportBytecodeCompileTimes": "1"})
        request = self.server.wait_for_request(lambda r: r.path == path, START_TIMEOUT)

        def compiled():
            return [(code, int(size)) for code, size in COMPILED.findall(self.app.stderr())]

        # Before the response goes out, the main page script is compiled: no document of the page
        # has started yet.
        harness.wait_until(
            lambda: any(size >= MAIN_SCRIPT_INSTRUCTIONS for _, size in compiled()),
            request.time + HOLD_SECONDS - 1 - time.monotonic(),
            "the page scripts to be compiled while the page is awaited", seen=compiled)
        self.server.wait_for_report(lambda r: r.kind == "held-page-loaded", START_TIMEOUT)
        # When the document started, the engine found every page script compiled: no code was
        # compiled twice (the scripts sent are the very texts the page runs).
        counts = collections.Counter(code for code, _ in compiled())
        self.assertEqual([code for code, count in counts.items() if count > 1], [])

    def test_window_title_drops_controls_and_direction_overrides(self):
        self.start()
        title = "\u202egnp.exe\u0007 In\u0085box\u2066 3\u2069\u200f\u061c\x7f"
        # The page keeps its own title as it set it.
        self.assertEqual(self.page.value(f"document.title = {json.dumps(title)};"
                                         "return document.title;"), title)
        harness.wait_until(lambda: self.window.info().title == "gnp.exe Inbox 3", 20,
                           "the cleaned title on the window", seen=lambda: self.window.info().title)
        # A title made only of such characters is as blank as one of spaces: the window keeps
        # the one before.
        self.page.value('document.title = "Next";')
        harness.wait_until(lambda: self.window.info().title == "Next", 20, "the next title",
                           seen=lambda: self.window.info().title)
        self.page.value('document.title = "\\u202e\\u0007\\u2066\\u200e";')
        harness.assert_stays(lambda: self.window.info().title == "Next", 1.0,
                             "the title before the blank one",
                             seen=lambda: self.window.info().title)

    def test_lone_surrogates_read_as_replacement_characters(self):
        start_notification_server(self.env, "body actions")
        peer = BusPeer(self.env)
        self.start()
        # Text cut in the middle of an emoji, as "\u{1F600}".slice(0, 1) gives it.
        self.assertEqual(self.page.invoke("set_dock_badge_label", {"label": "a\ud83d"}),
                         resolved())
        self.assertEqual(self.page.invoke("set_dock_badge_label", {"label": "\ude00"}), resolved())
        shown = self.page.value("""
            const cut = "\\u{1F600}".slice(0, 1);
            const n = new Notification("Cut " + cut, { body: "x\\ude00" + cut + "y" });
            return await new Promise(resolve => {
              n.onshow = () => resolve("show");
              n.onerror = () => resolve("error");
            });""")
        self.assertEqual(shown, "show")
        notify = peer.wait_calls("Notify", 1)[0]["args"]
        self.assertEqual((notify[3], notify[4]), ("Cut " + FFFD, "x" + FFFD * 2 + "y"))

    def test_go_home_loads_the_configured_address_as_written(self):
        self.start()
        elsewhere = self.server.url("/pages/driver.html?elsewhere")
        self.page.value(f"location.href = {json.dumps(elsewhere)};")
        self.driver.new_page(lambda p: p.href == elsewhere, START_TIMEOUT)
        self.window.activate()
        xwindows.key(self.env.vars, "ctrl+shift+h")
        # Loaded as configured: decoded ("A"), re-encoded ("%25zz") or lower-case escapes would
        # give another address.
        self.driver.new_page(lambda p: p.href == self.start_url, START_TIMEOUT)

BROWSER_DESKTOP = """[Desktop Entry]
Type=Application
Name=Cache-home recorder
Exec=/bin/sh {script} %u
MimeType=x-scheme-handler/https;
NoDisplay=true
"""
BROWSER_SCRIPT = 'printf "%s %s\\n" "$1" "${{XDG_CACHE_HOME-unset}}" >> "{log}"\n'


class CacheHome(harness.E2ETestCase):
    """Under a Wayland compositor, whose socket is in the test's own runtime folder: X servers of
    tests in other network namespaces share the X socket folder, and the sandbox is left off when
    this display's socket there is another's."""

    port = PORT
    wayland = True

    def install_recording_browser(self):
        log = self.env.root / "opened.txt"
        script = self.env.root / "browser.sh"
        script.write_text(BROWSER_SCRIPT.format(log=log))
        applications = self.env.data_home / "applications"
        applications.mkdir(parents=True)
        (applications / "vekk-cache-recorder.desktop").write_text(
            BROWSER_DESKTOP.format(script=script))
        (self.env.config_home / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/https=vekk-cache-recorder.desktop\n")
        return log

    def test_web_process_is_lent_only_the_program_cache_folder(self):
        # Another program's cached sign-in, beside the program's own cache folder.
        other = self.env.cache_home / "other-program"
        other.mkdir()
        (other / "token").write_text("secret\n")
        opened = self.install_recording_browser()
        driver = PageDriver([self.server])
        start_url = harness.variant_document(VARIANT)["windows"][0]["url"]
        app = self.env.start_app(VARIANT)
        page = driver.new_page(lambda p: p.href == start_url, START_TIMEOUT)
        if "without the web process sandbox" in app.stderr():
            self.skipTest("the sandbox cannot start here: " + app.stderr())
        pids = harness.wait_until(lambda: web_processes(app.pid), 10, "a web process")
        cache_home = str(self.env.cache_home)
        own = os.path.join(cache_home, IDENTIFIER)
        for pid in pids:
            with open(f"/proc/{pid}/mountinfo") as table:
                mounts = [line.split()[4] for line in table]
            under_cache = [m for m in mounts if m == cache_home or m.startswith(cache_home + "/")]
            self.assertIn(own, under_cache, f"web process {pid} has no cache folder")
            for mount in under_cache:
                self.assertTrue(mount == own or mount.startswith(own + "/"),
                                f"web process {pid} is lent {mount}")
            self.assertFalse(os.path.exists(f"/proc/{pid}/root{other}/token"),
                             f"web process {pid} sees another program's cache")

        # A program started for the user (here through the page's shell "open") gets the
        # user's cache home, not the program's own.
        address = "https://elsewhere.test/page"
        self.assertEqual(page.invoke("plugin:shell|open", {"path": address}), resolved())
        harness.wait_until(lambda: opened.exists() and opened.read_text(), 10,
                           "the address opened in the browser")
        self.assertEqual(opened.read_text(), f"{address} {cache_home}\n")


if __name__ == "__main__":
    harness.main()
