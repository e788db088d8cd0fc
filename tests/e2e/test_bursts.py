"""Peers that answer slowly or never, and bursts of commands, cost the program bounded time and
memory. Downloads from servers that never answer do not hold its task workers, so closing to
hide, a second launch, the theme command and further downloads answer at once while many
downloads wait; a server that cannot be reached or stops sending ends its download with a clear
text. A notification server that never answers gets a bounded line of notifications and never
holds the first window back; a burst of badge commands is shown as its last state.

Variant burst-main (start page /bridge/driver.html, hide_on_close, a single instance, download
folder: the user's). Raw socket servers on 127.0.0.1 play the hostile download servers:
bursts-silent accepts and never answers, bursts-unreachable never lets a connection be made (its
accept queue is kept full), bursts-scripted answers as each test tells it.
silent_notification_server.py is the notification server that never answers Notify.
"""

import json
import socket
import subprocess
import threading
import time
from pathlib import Path

import harness
from notify_peers import SYSTEM_PYTHON, BusPeer
from test_bridge import DRIVER, PageDriver
from test_downloads import FAILED, RECORD_TOASTS, START, SUCCESS, download
from test_hostile import web_processes
from xwindows import ClientWindow, xerror

PORT = harness.port("burst-main")
SILENT_PORT = harness.port("bursts-silent")
UNREACHABLE_PORT = harness.port("bursts-unreachable")
SCRIPTED_PORT = harness.port("bursts-scripted")
ORIGIN = f"http://127.0.0.1:{PORT}"
VARIANT = "burst-main"
START_TIMEOUT = 30

# More than twice the largest worker pool (8). The program runs at most 64 downloads at once
# (the others wait their turn), so one place is left for the further download that must go
# through while these are held.
HELD = 63
# The limits the tests give the program through the environment (its own are 30 s and 60 s).
SHORT_LIMIT_MS = 1500
SHORT_LIMITS = {"VEKK_TEST_DOWNLOAD_CONNECT_LIMIT_MS": str(SHORT_LIMIT_MS),
                "VEKK_TEST_DOWNLOAD_STALL_LIMIT_MS": str(SHORT_LIMIT_MS)}
NO_ANSWER = "Download failed: the server did not answer"
STALLED = "Download failed: the server stopped sending"


class SocketServer:
    """Accepts connections on 127.0.0.1 and hands each to `serve(conn)` on a thread of its own;
    `close()` closes the listening socket and every connection that is still open."""

    def __init__(self, port, serve, backlog=128):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(backlog)
        self.serve = serve
        self.lock = threading.Lock()
        self.conns = []
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def accepted(self):
        with self.lock:
            return len(self.conns)

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with self.lock:
                self.conns.append(conn)
            threading.Thread(target=self._run, args=(conn,), daemon=True).start()

    def _run(self, conn):
        try:
            self.serve(conn)
        except OSError:
            pass

    def close(self):
        self.sock.close()
        with self.lock:
            for conn in self.conns:
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                conn.close()


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return data
        data += piece
    return data


def never_answer(conn):
    """Reads the request and then nothing more: neither an answer nor a close."""
    read_request(conn)
    while conn.recv(65536):
        pass


class UnreachableServer:
    """A listening socket whose accept queue is full, so that the system drops every further
    connection attempt: a connection is never made (as with a host that does not answer)."""

    def __init__(self, port):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(0)
        self.fillers = []
        while True:
            filler = socket.socket()
            filler.settimeout(0.5)
            self.fillers.append(filler)
            try:
                filler.connect(("127.0.0.1", port))
            except OSError:
                break  # the queue is full

    def close(self):
        for filler in self.fillers:
            filler.close()
        self.sock.close()


def watch_window(display, window_id, condition, what, timeout=20):
    """When the first look at the window that saw `condition(viewable)` ended. The looks go over
    an X connection of the test's own; on a loaded machine the X server was seen to close such a
    connection now and then, and the watch then goes on over a new one."""
    deadline = time.monotonic() + timeout
    while True:
        client = None
        try:
            client = ClientWindow(display, window_id)
            return client.watch(lambda viewable, _: condition(viewable),
                                max(0.1, deadline - time.monotonic()), what)[1]
        except TimeoutError:
            raise
        except (xerror.ConnectionClosedError, OSError):
            if time.monotonic() > deadline:
                raise
        finally:
            if client is not None:
                try:
                    client.close()
                except (xerror.ConnectionClosedError, OSError):
                    pass


class BurstTest(harness.E2ETestCase):
    port = PORT

    def start(self, extra_env=None):
        driver = PageDriver([self.server])
        app = self.env.start_app(VARIANT, extra_env=extra_env)
        page = driver.new_page(lambda p: p.href == ORIGIN + DRIVER, timeout=START_TIMEOUT)
        page.value(RECORD_TOASTS)
        return app, page

    def download(self, page, url, filename, timeout=60):
        return download(page, url, filename, timeout)

    def hide_and_launch_again(self, window):
        """Closes the window, which hides it at once, then brings it back by a second launch;
        returns the seconds from the close to the window hidden and from the second launch's
        start to the window shown again."""
        closed_at = time.monotonic()
        window.request_close()
        hidden_at = watch_window(self.env.display, window.id, lambda viewable: not viewable,
                                 "the window to hide")
        second = self.env.start_app(VARIANT)
        shown_at = watch_window(self.env.display, window.id, lambda viewable: viewable,
                                "the window to come back")
        self.assertEqual(second.wait(timeout=START_TIMEOUT), 0, second.stderr())
        return hidden_at - closed_at, shown_at - second.started

    def theme_seconds(self, page, mode):
        """How long the page waits for update_theme_mode's answer."""
        return page.value(f"""
            const started = performance.now();
            await window.__SHELL__.invoke("update_theme_mode", {{mode: "{mode}"}});
            return performance.now() - started;""") / 1000

    def files(self):
        return sorted(p.name for p in self.env.download_dir.iterdir())


class Downloads(BurstTest):
    def test_held_downloads_leave_the_program_answering(self):
        silent = SocketServer(SILENT_PORT, never_answer)
        self.addCleanup(silent.close)
        self.server.route("/good.bin", harness.Response(
            body=b"good" * 1024, content_type="application/octet-stream"))
        app, page = self.start()
        window, _ = app.wait_for_visible_window(START_TIMEOUT)
        # What a hide, a second launch and a theme change cost on this machine with nothing
        # held: starting the second process alone can take seconds on a loaded machine. Held
        # downloads may add no wait to them: one that waited for a held download would wait
        # until the server closes, far beyond the bounds below.
        usual_hide, usual_launch = self.hide_and_launch_again(window)
        usual_theme = self.theme_seconds(page, "light")

        page.value(f"""
            window.held = [];
            for (let i = 0; i < {HELD}; i++) {{
              const params = {{url: "http://127.0.0.1:{SILENT_PORT}/held/" + i,
                               filename: "held-" + i + ".bin", language: "en"}};
              window.held.push(window.__SHELL__.invoke("download_file", {{params}}).then(
                  value => ({{ok: true, value}}), error => ({{ok: false, error: String(error)}})));
            }}
            return true;""")
        # Every download is at the server at once: none waits for another to end.
        harness.wait_until(lambda: silent.accepted == HELD, 30, f"{HELD} connections")

        hide, launch = self.hide_and_launch_again(window)
        self.assertLess(hide, max(1.0, usual_hide + 1.0),
                        f"hiding on close waited (nothing held: {usual_hide:.2f} s)")
        self.assertLess(launch, max(2.0, usual_launch + 1.0), "the second launch waited")

        took = self.theme_seconds(page, "dark")
        self.assertLess(took, max(1.0, usual_theme + 1.0),
                        f"update_theme_mode waited (nothing held: {usual_theme:.2f} s)")

        outcome = self.download(page, ORIGIN + "/good.bin", "good.bin")
        self.assertEqual(outcome, {"ok": True, "value": None, "toasts": [START, SUCCESS]})
        self.assertEqual(self.files(), ["good.bin"])

        # When the server finally closes, each held download fails with the client's text.
        page.value(RECORD_TOASTS)
        silent.close()
        outcomes = page.value("return await Promise.all(window.held);", timeout=60)
        for number, outcome in enumerate(outcomes):
            self.assertFalse(outcome["ok"], outcome)
            self.assertTrue(outcome["error"].startswith(
                f"error sending request for url (http://127.0.0.1:{SILENT_PORT}/held/{number}): "),
                outcome["error"])
        harness.wait_until(lambda: page.value("return window.toasts.length;") == HELD, 20,
                           "the Failed toasts")
        self.assertEqual(set(page.value("return window.toasts;")), {FAILED})
        self.assertEqual(self.files(), ["good.bin"])
        self.assertIsNone(app.returncode)

    def test_limits_end_downloads_that_hang(self):
        unreachable = UnreachableServer(UNREACHABLE_PORT)
        self.addCleanup(unreachable.close)
        behaviours = {}

        def scripted(conn):
            request = read_request(conn)
            path = request.split(b" ", 2)[1].decode()
            behaviours[path](conn)

        def head_then_silence(conn):
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + b"x" * 5000)
            never_answer(conn)

        def trickle(conn):
            # Slower in total than the stall limit, but never silent for as long as it.
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n")
            for _ in range(8):
                time.sleep(SHORT_LIMIT_MS / 1000 / 3)
                conn.sendall(b"t")

        behaviours.update({"/silent": never_answer, "/head-then-silence": head_then_silence,
                           "/trickle": trickle})
        server = SocketServer(SCRIPTED_PORT, scripted)
        self.addCleanup(server.close)
        app, page = self.start(SHORT_LIMITS)

        cases = (
            (f"http://127.0.0.1:{UNREACHABLE_PORT}/file.bin", NO_ANSWER),
            (f"http://127.0.0.1:{SCRIPTED_PORT}/silent", STALLED),
            (f"http://127.0.0.1:{SCRIPTED_PORT}/head-then-silence", STALLED),
        )
        for url, text in cases:
            with self.subTest(url=url):
                started = time.monotonic()
                outcome = self.download(page, url, "hung.bin")
                self.assertEqual(outcome, {"ok": False, "error": text, "toasts": [START, FAILED]})
                self.assertGreater(time.monotonic() - started, SHORT_LIMIT_MS / 1000 * 0.9)
                # The partial file of the stalled body is gone.
                self.assertEqual(self.files(), [])

        # A transfer that takes longer than the limit in all is not ended while bytes arrive.
        outcome = self.download(page, f"http://127.0.0.1:{SCRIPTED_PORT}/trickle", "trickle.bin")
        self.assertEqual(outcome, {"ok": True, "value": None, "toasts": [START, SUCCESS]})
        self.assertEqual((self.env.download_dir / "trickle.bin").read_bytes(), b"t" * 8)
        self.assertIsNone(app.returncode)


SILENT_SERVER = Path(__file__).resolve().parent / "silent_notification_server.py"
NOTIFICATIONS_WAITING = ("Failed to show notification: too many notifications are waiting for "
                         "the desktop's notification server")
SHOWN = {"ok": True, "value": {"nativeClick": True, "suppressed": False}}
# How long to watch for something that must not happen; what does happen shows well within it.
QUIET = 1.5
# What the program says when the notification server has not answered within its time.
GAVE_UP_ON_SERVER = "[Vekk] The notification server did not answer"


class SilentServer:
    """silent_notification_server.py on the test's session bus; `calls()` lists what it got."""

    def __init__(self, env, *args):
        self.log = env.artifacts / "silent-notification-server.log"
        out = open(self.log, "wb")
        env._stack.callback(out.close)
        proc = subprocess.Popen([SYSTEM_PYTHON, "-u", str(SILENT_SERVER), *args], env=env.vars,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True)
        env._stack.callback(harness._stop_process_group, proc)
        harness.wait_until(lambda: any("ready" in line for line in self._lines()),
                           harness.STARTUP_TIMEOUT, "the silent notification server")

    def _lines(self):
        return [json.loads(line) for line in self.log.read_text().splitlines()
                if line.startswith("{")]

    def calls(self, method):
        return [line["time"] for line in self._lines() if line.get("method") == method]


class Bursts(BurstTest):
    def test_a_silent_notification_server_gets_a_bounded_line(self):
        server = SilentServer(self.env)
        _, page = self.start()
        outcomes = page.value("""
            const calls = [];
            for (let i = 0; i < 300; i++)
              calls.push(window.__SHELL__.invoke("send_notification",
                  {params: {id: "n" + i, title: "Title " + i, body: "Body", icon: ""}}).then(
                  value => ({ok: true, value}), error => ({ok: false, error: String(error)})));
            return await Promise.all(calls);""", timeout=60)
        # 16 on their way to the server and 256 in line are taken; the rest is refused at once.
        self.assertEqual(outcomes[:272], [SHOWN] * 272)
        self.assertEqual(outcomes[272:], [{"ok": False, "error": NOTIFICATIONS_WAITING}] * 28)
        harness.wait_until(lambda: len(server.calls("Notify")) >= 16, 20, "16 Notify calls")
        harness.assert_stays(lambda: len(server.calls("Notify")) == 16, QUIET,
                             "16 Notify calls", seen=lambda: len(server.calls("Notify")))

    def test_setup_does_not_wait_for_the_notification_server(self):
        server = SilentServer(self.env, "--no-info")
        driver = PageDriver([self.server])
        app = self.env.start_app(VARIANT)
        # The first window was made while the program still waited for the server's answer: its
        # page's web process runs before the program says that it gave up on the server.
        harness.wait_until(lambda: web_processes(app.pid), START_TIMEOUT,
                           "the first window's web process", interval=0.02)
        self.assertNotIn(GAVE_UP_ON_SERVER, app.stderr(), "the first window waited for the server")
        page = driver.new_page(lambda p: p.href == ORIGIN + DRIVER, timeout=START_TIMEOUT)
        page.value(RECORD_TOASTS)
        asked = harness.wait_until(lambda: server.calls("GetServerInformation"), 20,
                                   "the program to ask the server")[0]
        # A notification sent before the answer waits for it; with no answer in 5 s it goes the
        # way of a desktop without a notification server.
        outcome = page.invoke("send_notification",
                              {"params": {"id": "early", "title": "T", "body": "B", "icon": ""}})
        self.assertEqual(outcome, {"ok": True, "value": {"nativeClick": False, "suppressed": False}})
        self.assertGreater(time.monotonic() - asked, 4.5)
        self.assertIsNone(app.returncode)

    def test_a_burst_of_badge_commands_shows_its_last_count(self):
        peer = BusPeer(self.env)
        _, page = self.start()
        burst = page.value("""
            const started = performance.now();
            const calls = [];
            for (let i = 0; i < 2000; i++)
              calls.push(window.__SHELL__.invoke("increment_dock_badge", {}));
            const answers = await Promise.all(calls);
            return {took: performance.now() - started,
                    answers: Array.from(new Set(answers.map(a => JSON.stringify(a))))};""",
                            timeout=60)
        self.assertEqual(burst["answers"], ["null"])

        def last_count():
            signals = peer.launcher()
            return signals and signals[-1]["args"][1].get("count") == 2000 and signals

        signals = harness.wait_until(last_count, 20, "the launcher to show 2000")
        # At most one signal per 50 ms while the burst lasted, and one for its end.
        self.assertLessEqual(len(signals), burst["took"] / 50 + 3, len(signals))
        harness.assert_stays(lambda: len(peer.launcher()) == len(signals), QUIET,
                             f"{len(signals)} launcher signals", seen=lambda: len(peer.launcher()))


if __name__ == "__main__":
    harness.main()
