#!/usr/bin/env python3
"""Start-up benchmark: the program against the engine's bare browser on the same small page.

Both are started in the end-to-end harness's private desktop (Xvfb, openbox, a private D-Bus
session, a fresh temporary HOME for every run) on the page windows/bench.html of the fixture
site, served on 127.0.0.1. For every run it measures

  - the time from starting the process until the page has loaded in a shown window: the later
    of the page's onload report reaching the fixture server and the first poll that finds one of
    the process's windows viewable;
  - the memory of the whole process tree (the process and all its descendants, the engine's web
    and network processes included) as proportional set size, summed from
    /proc/<pid>/smaps_rollup, a fixed while after the page was shown.

It prints the median of the runs of each side by side. Not a test: it asserts nothing.

    scripts/bench/startup.py [--runs 5] [--settle 2.0]

The program variant is tests/e2e/apps/windows-bench (build it first; VEKK_BIN_DIR selects
another build folder than build/default).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
import urllib.parse
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

import harness  # noqa: E402 - found through the path set above

VARIANT = "windows-bench"
MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
LOAD_TIMEOUT = 30
POLL_INTERVAL = 0.005


def variant_url():
    document = SOURCE_DIR / "tests" / "e2e" / "apps" / VARIANT / "vekk.json"
    return json.loads(document.read_text())["windows"][0]["url"]


def descendants(root_pid):
    """The process and every process below it, from the parent links in /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue  # ended meanwhile
        # The command name is in parentheses and may hold spaces; the parent follows the state.
        fields = stat[stat.rindex(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, pending = [], [root_pid]
    while pending:
        pid = pending.pop()
        found.append(pid)
        pending.extend(children.get(pid, []))
    return found


def tree_memory_kib(root_pid):
    """Proportional set size of the process tree in KiB, in total and its anonymous and shared
    memory part (Pss_Anon + Pss_Shmem), and the names of the processes."""
    total, anonymous, names = 0, 0, []
    for pid in descendants(root_pid):
        try:
            rollup = Path(f"/proc/{pid}/smaps_rollup").read_text()
            name = Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            continue
        fields = {}
        for line in rollup.splitlines()[1:]:
            key, _, value = line.partition(":")
            fields[key] = int(value.split()[0])
        total += fields.get("Pss", 0)
        anonymous += fields.get("Pss_Anon", 0) + fields.get("Pss_Shmem", 0)
        names.append(name)
    return total, anonymous, names


def visible(pid, env_vars):
    result = subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env_vars,
        capture_output=True, text=True, timeout=10, check=False)
    return bool(result.stdout.split())


def measure(kind, run, url, settle):
    """One run of one side in a fresh environment; returns (seconds to shown page, PSS KiB,
    anonymous PSS KiB, process names)."""
    port = urllib.parse.urlsplit(url).port
    with harness.Environment(f"bench-{kind}-{run}", port=port) as env:
        if kind == "program":
            app = env.start_app(VARIANT)
        else:
            app = env.start_program(MINIBROWSER, args=[url])
        deadline = app.started + LOAD_TIMEOUT
        shown_at = None
        loaded_at = None
        while shown_at is None or loaded_at is None:
            if time.monotonic() > deadline:
                raise TimeoutError(f"{kind}: no shown and loaded page within {LOAD_TIMEOUT} s; "
                                   f"standard error:\n{app.stderr()[-2000:]}")
            if app.returncode is not None:
                raise RuntimeError(f"{kind} exited ({app.returncode}):\n{app.stderr()[-2000:]}")
            if shown_at is None and visible(app.pid, env.vars):
                shown_at = time.monotonic()
            if loaded_at is None:
                reports = env.server.reports("loaded")
                if reports:
                    loaded_at = reports[0].request.time
            time.sleep(POLL_INTERVAL)
        ready = max(shown_at, loaded_at) - app.started
        time.sleep(settle)
        pss, anonymous, names = tree_memory_kib(app.pid)
        app.stop()
        return ready, pss, anonymous, names


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="measured runs of each (default 5)")
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds between the shown page and the memory reading (default 2)")
    args = parser.parse_args()
    if not MINIBROWSER.is_file():
        sys.exit(f"the engine's bare browser is not installed: {MINIBROWSER}")
    if not (harness.BIN_DIR / f"vekk-e2e-{VARIANT}").is_file():
        sys.exit(f"build the variant first: {harness.BIN_DIR / ('vekk-e2e-' + VARIANT)}")

    url = variant_url()
    sides = {"program": f"vekk-e2e-{VARIANT}", "engine": "MiniBrowser"}
    runs = {kind: [] for kind in sides}
    names = {}
    # One warm-up run of each fills the file cache for both, then the sides take turns so that
    # a change in the machine's load touches both alike.
    for run in range(args.runs + 1):
        for kind in sides:
            ready, pss, anonymous, processes = measure(kind, run, url, args.settle)
            names[kind] = processes
            if run > 0:
                runs[kind].append((ready, pss, anonymous))
            label = "warm-up" if run == 0 else f"run {run}"
            print(f"  {label:8} {sides[kind]:24} {ready * 1000:6.0f} ms {pss / 1024:7.1f} MiB "
                  f"{anonymous / 1024:7.1f} MiB", file=sys.stderr, flush=True)

    medians = {kind: [statistics.median(values) for values in zip(*runs[kind])] for kind in sides}
    print(f"Start-up on {url}: median of {args.runs} runs each, fresh HOME every run")
    print(f"{'':26}{'start to shown page':>20}{'PSS of the tree':>18}{'anonymous PSS':>16}")
    for kind, label in sides.items():
        ready, pss, anonymous = medians[kind]
        print(f"{label:26}{ready * 1000:>17.0f} ms{pss / 1024:>14.1f} MiB{anonymous / 1024:>12.1f}"
              " MiB")
    ratios = [p / e for p, e in zip(medians["program"], medians["engine"])]
    print(f"{'program / engine':26}{ratios[0]:>20.3f}{ratios[1]:>18.3f}{ratios[2]:>16.3f}")
    for kind, label in sides.items():
        times = ", ".join(f"{ready * 1000:.0f}" for ready, _, _ in runs[kind])
        listing = ", ".join(sorted(names[kind]))
        print(f"{label}: runs {times} ms; processes {listing}")
    # The file-backed part of PSS divides shared library pages among every process that maps
    # them, so other WebKit programs running on the machine at the same time lower it; the
    # anonymous part does not depend on them.
    print("anonymous PSS = Pss_Anon + Pss_Shmem, which other programs on the machine do not sway")


if __name__ == "__main__":
    main()
