#!/usr/bin/env python3
"""Burst benchmark: what floods of page commands cost the program's main process.

Three runs, each of a fresh program (variant burst-main in the end-to-end harness's private
desktop), driven from its page:

- notify-silent: 5,000 `send_notification` calls at once against a notification server that
  answers its information but never a Notify (tests/e2e/silent_notification_server.py);
- notify-mute: the same against a server that answers nothing at all, so that the program takes
  it for none and notifications go through GIO's notification support;
- badge: 20,000 `increment_dock_badge` calls at once;
- notify-answered: 1,000 notifications sent one at a time to python3-dbusmock's notification
  server, then each closed with `close_notification`, after 20 sent and closed to warm up.

For each: the wall time until the page had every answer, the main process's CPU time (user and
system) over the burst, and its proportional set size (PSS) before, at the peak (sampled every
50 ms) and 10 s after the burst; for notify-answered also after the sending and after the
closing. Prints one table and the targets. Not a test: it asserts nothing.

    scripts/bench/bursts.py [--only notify-silent|notify-mute|badge|notify-answered]

Build the variant first (VEKK_BIN_DIR selects another build folder than build/default). Run it
in a network namespace of its own (`unshare -rn`, then `ip link set lo up`) when the end-to-end
tests may run at the same time: the fixture site takes the fixed port of burst-main.
"""

import argparse
import os
import sys
import threading
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

import harness  # noqa: E402 - found through the path set above
from notify_peers import start_notification_server  # noqa: E402
from test_bridge import PageDriver  # noqa: E402
from test_bursts import DRIVER, ORIGIN, PORT, VARIANT, SilentServer  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
AFTER_SECONDS = 10


def pss_kib(pid):
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Pss:"):
            return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class Sampler:
    """Samples the PSS of one process every 50 ms on a thread of its own."""

    def __init__(self, pid):
        self.pid, self.peak, self._stop = pid, 0, threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            try:
                self.peak = max(self.peak, pss_kib(self.pid))
            except OSError:
                return
            self._stop.wait(0.05)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.peak


def start(env):
    driver = PageDriver([env.server])
    app = env.start_app(VARIANT)
    page = driver.new_page(lambda p: p.href == ORIGIN + DRIVER, timeout=60)
    app.wait_for_visible_window(60)
    time.sleep(3)  # let start-up settle before the first measurement
    return app, page


def burst(app, page, script, timeout=600):
    """Runs the page script; returns (result, wall s, CPU s, PSS before, peak, 10 s after)."""
    before = pss_kib(app.pid)
    cpu = cpu_seconds(app.pid)
    sampler = Sampler(app.pid)
    started = time.monotonic()
    result = page.value(script, timeout=timeout)
    wall = time.monotonic() - started
    cpu = cpu_seconds(app.pid) - cpu
    time.sleep(AFTER_SECONDS)
    after = pss_kib(app.pid)
    return result, wall, cpu, before, sampler.stop(), after


def many_at_once(command, count, args):
    return f"""
        const calls = [];
        for (let i = 0; i < {count}; i++)
          calls.push(window.__SHELL__.invoke("{command}", {args}).then(() => 1, () => 0));
        const settled = await Promise.all(calls);
        return {{resolved: settled.reduce((a, b) => a + b, 0), total: {count}}};"""


def mib(kib):
    return f"{kib / 1024:7.1f}"


def report(name, result, wall, cpu, before, peak, after, extra=""):
    print(f"{name:16} wall {wall:6.2f} s  cpu {cpu:6.2f} s  PSS before {mib(before)} MB  "
          f"peak +{mib(peak - before)} MB  10 s after +{mib(after - before)} MB  {result}"
          f"{extra}", flush=True)


def notify_silent():
    with harness.Environment("bench-bursts-notify-silent", port=PORT) as env:
        SilentServer(env)
        app, page = start(env)
        args = '{params: {id: "n" + i, title: "Title " + i, body: "Body " + i, icon: ""}}'
        report("notify-silent", *burst(app, page, many_at_once("send_notification", 5000, args)))


def notify_mute():
    with harness.Environment("bench-bursts-notify-mute", port=PORT) as env:
        SilentServer(env, "--no-info")
        app, page = start(env)
        time.sleep(3)  # past the program's 5 s wait for the server's information
        args = '{params: {id: "n" + i, title: "Title " + i, body: "Body " + i, icon: ""}}'
        report("notify-mute", *burst(app, page, many_at_once("send_notification", 5000, args)))


def badge():
    with harness.Environment("bench-bursts-badge", port=PORT) as env:
        app, page = start(env)
        report("badge", *burst(app, page, many_at_once("increment_dock_badge", 20000, "{}")))


def notify_answered():
    with harness.Environment("bench-bursts-notify-answered", port=PORT) as env:
        start_notification_server(env)
        app, page = start(env)

        def send_and_close(count, first):
            return f"""
                for (let i = {first}; i < {first} + {count}; i++)
                  await window.__SHELL__.invoke("send_notification",
                      {{params: {{id: "n" + i, title: "Title " + i, body: "Body " + i, icon: ""}}}});
                window.sentAt = performance.now();
                for (let i = {first}; i < {first} + {count}; i++)
                  await window.__SHELL__.invoke("close_notification", {{id: "n" + i}});
                return {count};"""

        page.value(send_and_close(20, 0), timeout=120)
        time.sleep(2)
        before = pss_kib(app.pid)
        cpu = cpu_seconds(app.pid)
        started = time.monotonic()
        sampler = Sampler(app.pid)
        # A notification refused because too many wait for the server is sent again a moment
        # later, so that all 1,000 reach it.
        refused = page.value(f"""
            let refused = 0;
            for (let i = 100; i < 1100; i++) {{
              for (;;) {{
                try {{
                  await window.__SHELL__.invoke("send_notification",
                      {{params: {{id: "n" + i, title: "Title " + i, body: "Body " + i, icon: ""}}}});
                  break;
                }} catch (error) {{
                  refused++;
                  await new Promise(resolve => setTimeout(resolve, 10));
                }}
              }}
            }}
            return refused;""", timeout=600)
        sent = pss_kib(app.pid)
        page.value("""
            for (let i = 100; i < 1100; i++)
              await window.__SHELL__.invoke("close_notification", {id: "n" + i});
            return true;""", timeout=600)
        wall = time.monotonic() - started
        cpu = cpu_seconds(app.pid) - cpu
        closed = pss_kib(app.pid)
        time.sleep(AFTER_SECONDS)
        after = pss_kib(app.pid)
        report("notify-answered", f"1000 sent ({refused} refusals sent again), 1000 closed", wall, cpu, before, sampler.stop(),
               after, f"  (after sending +{mib(sent - before)} MB, after closing "
               f"+{mib(closed - before)} MB)")


RUNS = {"notify-silent": notify_silent, "notify-mute": notify_mute, "badge": badge,
        "notify-answered": notify_answered}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--only", choices=sorted(RUNS))
    options = parser.parse_args()
    for name, run in RUNS.items():
        if options.only in (None, name):
            run()
    print("targets: PSS peak at most +64 MB and at most +32 MB 10 s after the silent-server "
          "burst; at most +4 MB left after 1,000 notifications sent and closed; 20,000 badge "
          "increments in at most 2 s of CPU")


if __name__ == "__main__":
    main()
