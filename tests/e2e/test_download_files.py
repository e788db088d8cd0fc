"""What downloads leave on the disk: the web view's downloads that begin together with one name
each get a file of their own, a name too long for the file system is shortened, a quit in the
middle of a download leaves no file, temporary files of an earlier run are removed at the start
and nothing else is, and a flood of download calls runs at most 64 at once. The command's own
rules are in test_downloads.py.

Variant dl-files (start page /bridge/driver.html, download folder: the user's, ~/Downloads in
the test's HOME); a second fixture server (download-files-other-origin) is another origin. The
test pages record what the program toasts by defining `vekkToast` themselves.
"""

import fcntl
import json
import os
import signal
import threading

import harness
from harness import Response
from test_bridge import DriverTestCase, PageDriver

PORT = harness.port("dl-files")
OTHER_PORT = harness.port("download-files-other-origin")
ORIGIN = f"http://127.0.0.1:{PORT}"
DRIVER = "/bridge/driver.html"
VARIANT = "dl-files"

START = "Start downloading~"
SUCCESS = "Download successful, saved to download directory~"

RECORD_TOASTS = """
window.toasts = [];
window.vekkToast = message => window.toasts.push(message);
return true;"""

# Every download at once is held by the server until the test lets them go.
FLOOD = 200
MAX_RUNNING = 64


def call_download(url, filename):
    """Page script: starts download_file without waiting; its outcome goes to window.outcomes."""
    params = {"url": url, "filename": filename, "language": "en"}
    return f"""
        window.outcomes = window.outcomes || [];
        window.outcomes.push(window.__SHELL__.invoke("download_file", {{params: {json.dumps(params)}}})
            .then(() => "ok", error => String(error)));"""


def add_frames(urls):
    """Page script: adds a frame for each address, all in one go."""
    return f"""
        for (const url of {json.dumps(urls)}) {{
          const frame = document.createElement("iframe");
          frame.src = url;
          document.body.appendChild(frame);
        }}
        return true;"""


def attachment(body, name, **extra):
    return Response(body=body, content_type="application/octet-stream",
                    headers={"Content-Disposition": f'attachment; filename="{name}"'}, **extra)


class DownloadFiles(DriverTestCase):
    port = PORT
    other_port = OTHER_PORT
    variant = VARIANT

    def setUp(self):
        super().setUp()
        self.assertTrue(self.page.has_bridge)
        self.page.value(RECORD_TOASTS)
        self.downloads = self.env.download_dir

    def files(self):
        return sorted(p.name for p in self.downloads.iterdir())

    def toasts(self):
        return self.page.value("return window.toasts;")

    def outcomes(self, timeout=60):
        return self.page.value("return await Promise.all(window.outcomes);", timeout=timeout)

    def test_engine_downloads_that_begin_together_each_get_a_file(self):
        # Three frames answer at the same moment with one attachment name.
        bodies = [bytes([ord("A") + i]) * 200_000 for i in range(3)]
        for i, body in enumerate(bodies):
            self.server.route(f"/attach/{i}", attachment(body, "same.txt", delay=1.0))
        self.page.value(add_frames([f"/attach/{i}" for i in range(3)]))
        harness.wait_until(lambda: len(self.toasts()) >= 3, 30, "three toasts", seen=self.files)
        self.assertEqual(self.toasts(), [SUCCESS] * 3)
        self.assertEqual(self.files(), ["same-1.txt", "same-2.txt", "same.txt"])
        contents = sorted((self.downloads / name).read_bytes() for name in self.files())
        self.assertEqual(contents, bodies)

    def test_a_name_too_long_for_the_file_system_is_shortened(self):
        body = b"long name"
        self.server.route("/long.txt", Response(body=body, content_type="text/plain"))
        cases = [
            # 99 characters of three bytes each and the extension: 301 bytes.
            ("文" * 99 + ".txt", "文" * 83 + ".txt", "文" * 83 + "-1.txt"),
            # 300 bytes; the second one's number takes the place of two letters.
            ("a" * 296 + ".txt", "a" * 251 + ".txt", "a" * 249 + "-1.txt"),
        ]
        for name, first, second in cases:
            with self.subTest(name=name[:8]):
                self.page.value(call_download(ORIGIN + "/long.txt", name)
                                + call_download(ORIGIN + "/long.txt", name) + "return true;")
                self.assertEqual(self.outcomes(), ["ok", "ok"])
                self.page.value("window.outcomes = []; return true;")
                self.assertEqual((self.downloads / first).read_bytes(), body)
                self.assertEqual((self.downloads / second).read_bytes(), body)
                self.assertLessEqual(max(len(n.encode()) for n in (first, second)), 255)
        self.assertEqual(len(self.files()), 4)
        harness.wait_until(lambda: self.toasts().count(SUCCESS) == 4, 10, "four success toasts",
                           seen=self.toasts)
        self.assertEqual(sorted(self.toasts()), sorted([START, SUCCESS] * 4))

    def test_at_most_64_downloads_run_at_once(self):
        release = threading.Event()
        lock = threading.Lock()
        counts = {"active": 0, "peak": 0}

        def held(request):
            with lock:
                counts["active"] += 1
                counts["peak"] = max(counts["peak"], counts["active"])
            try:
                release.wait(60)
            finally:
                with lock:
                    counts["active"] -= 1
            return Response(body=request.query["i"].encode(), content_type="application/octet-stream")

        self.server.route("/held.bin", held)
        threads_before = thread_count(self.app.pid)
        script = "".join(call_download(f"{ORIGIN}/held.bin?i={i}", "held.bin") for i in range(FLOOD))
        self.page.value(script + "return true;")

        # The first 64 reach the server and wait there; the others wait in the program, which
        # has shown a start toast for each running one only.
        harness.wait_until(lambda: counts["active"] == MAX_RUNNING, 30, "64 held requests",
                           seen=lambda: dict(counts))
        harness.assert_stays(lambda: len(self.server.requests("/held.bin")) == MAX_RUNNING, 1.0,
                             "no more than 64 requests",
                             seen=lambda: len(self.server.requests("/held.bin")))
        self.assertEqual(self.toasts().count(START), MAX_RUNNING)
        threads, descriptors = thread_count(self.app.pid), descriptor_count(self.app.pid)
        self.assertLessEqual(threads, threads_before + MAX_RUNNING + 16)
        self.assertLess(descriptors, 400)

        release.set()
        self.assertEqual(self.outcomes(), ["ok"] * FLOOD)
        self.assertEqual(counts["peak"], MAX_RUNNING)
        names = self.files()
        self.assertEqual(set(names), {"held.bin"} | {f"held-{n}.bin" for n in range(1, FLOOD)})
        served = sorted(int((self.downloads / name).read_bytes()) for name in names)
        self.assertEqual(served, list(range(FLOOD)))
        harness.wait_until(lambda: self.toasts().count(SUCCESS) == FLOOD, 10, "every success toast")
        self.assertEqual(self.toasts().count(START), FLOOD)


class DownloadFilesAcrossRuns(harness.E2ETestCase):
    """Programs started by the test itself: one ended in the middle of its downloads, one that
    finds what an earlier run left."""

    port = PORT

    def start(self):
        driver = PageDriver([self.server])
        app = self.env.start_app(VARIANT)
        page = driver.new_page(lambda p: p.href == ORIGIN + DRIVER)
        page.value(RECORD_TOASTS)
        return app, page

    def test_a_quit_during_downloads_leaves_no_file(self):
        downloads = self.env.download_dir
        body = b"s" * (8 << 20)
        # 128 pieces, 50 ms apart: the downloads are still going when the program is ended.
        self.server.route("/slow.bin", Response(body=body, content_type="application/octet-stream",
                                                piece_delay=0.05))
        self.server.route("/slow-frame", attachment(body, "frame.bin", piece_delay=0.05))
        app, page = self.start()
        page.value(call_download(ORIGIN + "/slow.bin", "slow.bin") + add_frames(["/slow-frame"]))

        def written():
            sizes = {p.name: p.stat().st_size for p in downloads.iterdir() if p.is_file()}
            command = sizes.get(".slow.bin.vekk-download", 0) > 0
            engine = any(size > 0 for name, size in sizes.items() if name.startswith(".frame.bin"))
            return command and engine

        harness.wait_until(written, 30, "both downloads writing",
                           seen=lambda: [p.name for p in downloads.iterdir()])
        os.kill(app.pid, signal.SIGTERM)
        self.assertEqual(app.wait(20), 0)
        # The engine's processes end after the program; nothing of theirs may stay either.
        harness.wait_until(lambda: not process_group_alive(app.pid), 20, "the engine's processes to end")
        self.assertEqual(list(downloads.iterdir()), [])

    def test_temporary_files_of_an_earlier_run_are_removed_at_the_start(self):
        downloads = self.env.download_dir
        outside = self.env.home / "keep.txt"
        outside.write_text("the link's target")
        leftovers = [".old.bin.vekk-download", ".old.bin.vekk-download.wkdownload",
                     ".old.bin.vekk-download.wkdownload~"]
        kept = ["x.part", "report.pdf", "notes.vekk-download", ".hidden", ".busy.bin.vekk-download"]
        for name in leftovers + kept:
            (downloads / name).write_text(name)
        (downloads / ".link.vekk-download").symlink_to(outside)
        (downloads / ".folder.vekk-download").mkdir()
        (self.env.home / ".elsewhere.vekk-download").write_text("not in the download folder")
        # Another running copy of the program is writing this one.
        busy = open(downloads / ".busy.bin.vekk-download", "rb")
        self.addCleanup(busy.close)
        fcntl.flock(busy, fcntl.LOCK_EX)

        app, _ = self.start()
        app.wait_for_stderr(r"Removed 3 unfinished downloads from " + str(downloads), 20)
        self.assertEqual(sorted(p.name for p in downloads.iterdir()),
                         sorted(kept + [".link.vekk-download", ".folder.vekk-download"]))
        for name in kept:
            self.assertEqual((downloads / name).read_text(), name)
        self.assertEqual(outside.read_text(), "the link's target")
        self.assertTrue((self.env.home / ".elsewhere.vekk-download").exists())


def thread_count(pid):
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("Threads:"))


def descriptor_count(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def process_group_alive(pgid):
    """Whether a process of the group still runs (one that has ended but was not waited for
    does not count)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == pgid and fields[0] != "Z":
            return True
    return False


if __name__ == "__main__":
    harness.main()
