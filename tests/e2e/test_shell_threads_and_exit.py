"""The shell's threading, exit and signal handling, in the real program under Xvfb.

A probe program on the shell alone (probes/shell_probe.cpp) reads cookies from the main thread
and from a runtime task, and exits while tasks still run; the product variant
exit-last-url is ended by signals.
"""

import signal
import time

import harness

PORT = harness.port("shell-probe-site")
LAST_URL_PORT = harness.port("exit-last-url")
START_TIMEOUT = 20
IDENTIFIER = "online.ombrel.desktop"


class ShellThreadsAndExit(harness.E2ETestCase):
    port = PORT

    def start_probe(self, mode, url):
        return self.env.start_program(harness.BIN_DIR / "vekk-shell-probe", args=(mode, url))

    def wait_for_stdout(self, app, line, timeout):
        def seen():
            lines = app.stdout().splitlines()
            if not any(l.startswith(line) for l in lines) and app.returncode is not None:
                raise AssertionError(f"the probe exited ({app.returncode}) without {line!r}; "
                                     f"output:\n{app.stdout()}\n{app.stderr()[-2000:]}")
            return [l for l in lines if l.startswith(line)] or None
        return harness.wait_until(seen, timeout, f"{line!r} on standard output")

    def test_cookies_are_read_from_a_task_and_from_the_main_thread(self):
        self.server.route("/shell/cookie.html", harness.Response(
            body="<!doctype html><title>cookie</title><p>cookie</p>",
            headers={"Set-Cookie": "probe=42; Path=/"}))
        url = self.server.url("/shell/cookie.html")
        app = self.start_probe("cookies", url)
        self.wait_for_stdout(app, "loaded", START_TIMEOUT)
        # Each answer is bounded: a call that deadlocks shows as a timeout here.
        self.assertEqual(self.wait_for_stdout(app, "task ", 5), ["task ok probe=42"])
        self.assertEqual(self.wait_for_stdout(app, "task-all ", 5), ["task-all ok probe=42"])
        self.assertEqual(self.wait_for_stdout(app, "main-async ", 5), ["main-async ok probe=42"])
        self.assertEqual(self.wait_for_stdout(app, "main-wait ", 1),
                         ["main-wait error the main thread cannot wait for the web engine; "
                          "use the asynchronous form"])
        self.assertEqual(app.wait(10), 0)

    def test_exit_runs_no_destructor_under_a_running_task(self):
        self.server.route("/shell/plain.html", harness.Response(body="<p>plain</p>"))
        results = []
        for _ in range(3):
            app = self.start_probe("exit", self.server.url("/shell/plain.html"))
            results.append((app.wait(START_TIMEOUT), app.stdout(), app.stderr()[-500:]))
        for code, out, err in results:
            self.assertEqual(code, 0, err)
            self.assertIn("exit-event", out)

    def test_a_bridge_without_authority_refuses_every_call(self):
        self.server.route("/shell/no-authority.html", harness.Response(body="""<!doctype html>
            <script src="/report.js"></script>
            <script>
              Promise.allSettled([
                window.__SHELL__.invoke("plugin:window|is_fullscreen", {}),
                window.__SHELL__.currentWindow().isFullscreen(),
                window.__SHELL__.invoke("set_zoom", {percent: 150}),
              ]).then(r => e2eReport("answers", r.map(a => [a.status, a.value ?? a.reason])));
            </script>"""))
        app = self.start_probe("page", self.server.url("/shell/no-authority.html"))
        report = self.server.wait_for_report(lambda r: r.kind == "answers", START_TIMEOUT)
        self.assertEqual(report.data["data"], [
            ["rejected", "Command plugin:window|is_fullscreen not allowed by ACL"],
            ["rejected", "Command plugin:window|is_fullscreen not allowed by ACL"],
            ["rejected", "Command set_zoom not allowed by ACL"],
        ])
        self.assertIsNone(app.returncode)

    def test_signals_end_through_the_exit_event_and_store_the_last_url(self):
        variant = "exit-last-url"
        server = harness.FixtureServer(LAST_URL_PORT, harness.SITE_DIR)
        self.addCleanup(server.close)
        server.alias("/windows/home.html", "windows/forward.html")
        # Reported once the program knows the landing page's address.
        server.alias("/windows/landing.html", "windows/landing-after-call.html")
        landing = server.url("/windows/landing.html?from=home&n=1#part-2")
        last_url = self.env.data_home / IDENTIFIER / "last-url.txt"
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signum.name):
                if last_url.exists():
                    last_url.unlink()
                app = self.env.start_app(variant)
                server.wait_for_report(
                    lambda r: r.kind == "loaded" and r.request.time >= app.started
                    and "landing.html" in r.data["href"], START_TIMEOUT)
                app.wait_for_visible_window(START_TIMEOUT)
                app.proc.send_signal(signum)
                self.assertEqual(app.wait(10), 0, app.stderr()[-2000:])
                self.assertEqual(last_url.read_bytes(), landing.encode())


if __name__ == "__main__":
    harness.main()
