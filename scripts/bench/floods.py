#!/usr/bin/env python3
"""Flood benchmark: what floods from the page cost the program's main and web processes, and
what is left of it afterwards.

Runs, each of a fresh program (variant floods-bench in the end-to-end harness's private
desktop), driven from its page:

- popups: 60 `window.open` calls at once without a click (the program opens one, the others get
  null), then 60 pop-ups opened without a click at the pace the program allows (one a second, at
  most 20 open: three rounds of 20 opened, then closed);
- downloads: 2,000 `download_file` calls at once, each of a 16 KiB file;
- navigations: the page replaces itself 500 times (pages/bench.html), then loads the next of
  itself 500 times as a link would (each load a new history entry); each also in the engine's
  bare browser (MiniBrowser), whose main process's growth is the yardstick.

For each: threads, open file descriptors, proportional set size (PSS) and anonymous memory of
the main process and the PSS of its web processes together, before, at the peak (sampled every
100 ms) and 10 s after. Growth is compared on anonymous memory: PSS shares a library's pages
among all processes that map it, so it moves when other programs start or end.
Prints one table per run and the targets. Not a test: it asserts nothing.

    scripts/bench/floods.py [--only popups|downloads|navigations] [--navigations 500]
                            [--history replace|push|both]

Build the variant first (VEKK_BIN_DIR selects another build folder than build/default). Run it
in a network namespace of its own (`unshare -rn`, then `ip link set lo up`) when the end-to-end
tests may run at the same time: the fixture site takes the fixed port of floods-bench.
"""

import argparse
import json
import sys
import threading
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

import harness  # noqa: E402 - found through the path set above
from test_bridge import PageDriver  # noqa: E402
from test_hostile import web_processes  # noqa: E402

VARIANT = "floods-bench"
PORT = harness.port(VARIANT)
ORIGIN = f"http://127.0.0.1:{PORT}"
DRIVER = "/pages/driver.html"
BENCH_PAGE = "/pages/bench.html"
MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
AFTER_SECONDS = 10
FILE = b"x" * (16 * 1024)


def smaps_kib(pid, field):
    """One field of the process's memory summary, in KiB (0 once the process has gone)."""
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kib(pid):
    return smaps_kib(pid, "Pss")


def anonymous_kib(pid):
    """The process's own heap and other anonymous memory, which other processes' use of the same
    libraries does not change (PSS divides shared pages among whoever maps them)."""
    return smaps_kib(pid, "Anonymous")


def threads(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("Threads:"):
            return int(line.split()[1])
    return 0


def descriptors(pid):
    return len(list(Path(f"/proc/{pid}/fd").iterdir()))


def snapshot(pid):
    """Main threads, main descriptors, main PSS and anonymous memory, the web processes' PSS
    (KiB)."""
    web = sum(pss_kib(p) for p in web_processes(pid))
    return {"threads": threads(pid), "fds": descriptors(pid), "main": pss_kib(pid),
            "anon": anonymous_kib(pid), "web": web}


class Sampler:
    """Keeps the highest of each figure of `snapshot`, every 100 ms on a thread of its own."""

    def __init__(self, pid):
        self.pid, self.peak, self._stop = pid, {}, threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            try:
                now = snapshot(self.pid)
            except OSError:
                return
            for key, value in now.items():
                self.peak[key] = max(self.peak.get(key, 0), value)
            self._stop.wait(0.1)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.peak


def mib(kib):
    return f"{kib / 1024:.1f}"


def report(name, before, peak, after, extra=""):
    print(f"{name}{extra}", flush=True)
    print(f"  {'':8}{'threads':>9}{'fds':>7}{'main PSS MB':>13}{'main anon MB':>14}"
          f"{'web PSS MB':>12}")
    for label, figures in (("before", before), ("peak", peak), ("after", after)):
        print(f"  {label:8}{figures['threads']:>9}{figures['fds']:>7}{mib(figures['main']):>13}"
              f"{mib(figures['anon']):>14}{mib(figures['web']):>12}", flush=True)


def start(env, variant=VARIANT):
    driver = PageDriver([env.server])
    app = env.start_app(variant)
    page = driver.new_page(lambda p: p.href == ORIGIN + DRIVER, timeout=60)
    app.wait_for_visible_window(60)
    time.sleep(3)  # let start-up settle before the first measurement
    return app, page


def measured(app, run):
    """Runs `run()`; returns its result with the figures before, at the peak and 10 s after."""
    before = snapshot(app.pid)
    sampler = Sampler(app.pid)
    result = run()
    time.sleep(AFTER_SECONDS)
    return result, before, sampler.stop(), snapshot(app.pid)


def popups():
    with harness.Environment("bench-floods-popups", port=PORT) as env:
        app, page = start(env)

        def burst():
            return page.value(f"""
                const opened = [];
                for (let i = 0; i < 60; i++) opened.push(window.open("/pages/landing.html?b" + i));
                const count = opened.filter(w => w).length;
                for (const w of opened) if (w) w.close();
                return count;""", timeout=120)

        count, before, peak, after = measured(app, burst)
        report("popups: 60 window.open at once without a click", before, peak, after,
               f": {count} opened, {60 - count} got null")
        time.sleep(2)  # past the program's second between two windows

        def paced():
            return page.value("""
                const pause = ms => new Promise(resolve => setTimeout(resolve, ms));
                let opened = 0;
                for (let round = 0; round < 3; round++) {
                  const windows = [];
                  while (windows.length < 20) {
                    const w = window.open("/pages/landing.html?r" + round + "-" + windows.length);
                    if (w) windows.push(w);
                    await pause(1050);
                  }
                  opened += windows.length;
                  await pause(2000);
                  for (const w of windows) w.close();
                  await pause(2000);
                }
                return opened;""", timeout=600)

        count, before, peak, after = measured(app, paced)
        report("popups: 60 opened at the allowed pace (3 x 20) and closed", before, peak, after,
               f": {count} opened; web PSS after / before = {after['web'] / before['web']:.2f}")
        app.stop()


def downloads():
    with harness.Environment("bench-floods-downloads", port=PORT) as env:
        env.server.route("/floods/file.bin", harness.Response(
            body=FILE, content_type="application/octet-stream"))
        app, page = start(env)

        def flood():
            started = time.monotonic()
            outcome = page.value(f"""
                const calls = [];
                for (let i = 0; i < 2000; i++)
                  calls.push(window.__SHELL__.invoke("download_file",
                      {{params: {{url: {json.dumps(ORIGIN + "/floods/file.bin")} + "?" + i,
                                  filename: "f" + i + ".bin"}}}}).then(() => 1, () => 0));
                const settled = await Promise.all(calls);
                return settled.reduce((a, b) => a + b, 0);""", timeout=1200)
            return outcome, time.monotonic() - started

        (ok, wall), before, peak, after = measured(app, flood)
        saved = len(list(env.download_dir.iterdir()))
        report("downloads: 2,000 download_file at once", before, peak, after,
               f": {ok} resolved, {saved} files saved, {wall:.1f} s")
        app.stop()


# A page that loads the next of itself as a link would, each load a new entry in the history
# (pages/bench.html replaces itself, so its history stays one entry long). It reports each load.
PUSH_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Push</title>
<script src="/report.js"></script></head><body><div id="content"></div><script>
  var html = "";
  for (var i = 0; i < 300; i++)
    html += "<p>Paragraph " + i + " with <a href='/pages/landing.html?" + i + "'>a link</a>.</p>";
  document.getElementById("content").innerHTML = html;
  window.addEventListener("load", function () {
    setTimeout(function () {
      var params = new URLSearchParams(location.search);
      var n = Number(params.get("n") || "1"), of = Number(params.get("of") || "1000");
      e2eReport("timing", { n: n }).then(function () {
        if (n < of) location.href = location.pathname + "?n=" + (n + 1) + "&of=" + of;
      });
    }, 0);
  });
</script></body></html>"""


def pages(kind):
    return BENCH_PAGE if kind == "replace" else "/floods/push.html"


def loaded(env, n, timeout):
    return env.server.wait_for_report(
        lambda r: r.kind == "timing" and r.data["data"]["n"] >= n, timeout)


def navigate(side, kind, count):
    """One side's navigations; returns its main process's anonymous-memory and PSS growth from
    the fifth load (start-up is not what is measured) to 10 s after the last."""
    with harness.Environment(f"bench-floods-{side}-{kind}", port=PORT) as env:
        env.server.route("/floods/push.html", harness.Response(body=PUSH_PAGE))
        first = f"{ORIGIN}{pages(kind)}?n=1&of={count}"
        if side == "program":
            app, page = start(env)
            page.navigate(first)
        else:
            app = env.start_program(MINIBROWSER, args=[first])
        loaded(env, 5, 120)
        before = snapshot(app.pid)
        sampler = Sampler(app.pid)
        started = time.monotonic()
        loaded(env, count, 1800)
        wall = time.monotonic() - started
        time.sleep(AFTER_SECONDS)
        after = snapshot(app.pid)
        report(f"navigations ({kind}): {count} in {'the program' if side == 'program' else side}", before, sampler.stop(), after,
               f": {wall:.1f} s")
        app.stop()
        return after["anon"] - before["anon"], after["main"] - before["main"]


def navigations(count, kinds):
    for kind in kinds:
        ours = navigate("program", kind, count)
        if not MINIBROWSER.is_file():
            print(f"the engine's bare browser is not installed: {MINIBROWSER}")
            continue
        theirs = navigate("MiniBrowser", kind, count)
        ratio = ours[0] / theirs[0] if theirs[0] > 0 else float("inf")
        print(f"navigations ({kind}): main process growth, anonymous {mib(ours[0])} MB and PSS "
              f"{mib(ours[1])} MB, against MiniBrowser's {mib(theirs[0])} MB and "
              f"{mib(theirs[1])} MB (anonymous {ratio:.2f} x)", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--only", choices=["popups", "downloads", "navigations"])
    parser.add_argument("--navigations", type=int, default=500)
    parser.add_argument("--history", choices=["replace", "push", "both"], default="both",
                        help="whether each load replaces the history's entry or adds one")
    options = parser.parse_args()
    if not (harness.BIN_DIR / f"vekk-e2e-{VARIANT}").is_file():
        sys.exit(f"build the variant first: {harness.BIN_DIR / ('vekk-e2e-' + VARIANT)}")
    if options.only in (None, "popups"):
        popups()
    if options.only in (None, "downloads"):
        downloads()
    if options.only in (None, "navigations"):
        kinds = ["replace", "push"] if options.history == "both" else [options.history]
        navigations(options.navigations, kinds)
    print("targets: window.open without a click opens at most one window a second and 20 at "
          "once; after 60 pop-ups opened and closed the web processes' PSS at most 1.25 x what it "
          "was before; the main process's growth over 500 navigations at most 1.5 x "
          "MiniBrowser's; threads and descriptors back to where they were after each flood")


if __name__ == "__main__":
    main()
