#!/usr/bin/env python3
"""Page bridge benchmark: how many calls per second a page gets through `window.__SHELL__.invoke`
and how long one round trip takes, for one granted command.

The program is started in the end-to-end harness's private desktop (Xvfb, openbox, a private
D-Bus session, a temporary HOME) on the page bridge/bench.html of the fixture site, served on
127.0.0.1 as the program's configured origin, so every call passes the permission check of a
remote page like a call of the real site. Once the window is shown the page receives its plan
and measures, in the page itself with performance.now() (the page is served cross-origin
isolated, which gives the page clock a resolution of some microseconds instead of 1 ms):

  - sequential: each call starts when the previous one has been answered;
  - in flight: 100 calls outstanding at all times, a new one starting whenever one is answered.

Beside the program, the same page measures the bare transport the bridge is built on:
vekk-bench-bridge-transport, a web view (sandbox on, as in the program) whose web-process
extension sends each call as one WebKitGTK user message, with the key and the arguments' JSON
text, and resolves with the JSON value of the reply, which its UI process sends at once. It does
nothing else (no caller check, no limits); run it, like the start-up benchmark, in a mount
namespace with its own /tmp/.X11-unix where other X servers run, since its sandboxed web process
reaches the display only through the socket file. The two take turns, one start each per turn, in
rotating order, so that a change in the machine's load touches both alike.

For each it prints the calls per second and the median (and 90th percentile) round trip, the
median of all rounds of all starts, and the program's share of the transport's rate. Not a test:
it asserts nothing.

    scripts/bench/bridge.py [--command is_fullscreen|set_zoom] [--calls 5000] [--rounds 3]
                            [--starts 3] [--no-transport]

The program variant is tests/e2e/apps/bridge-bench and the transport is
vekk-bench-bridge-transport (build both first; VEKK_BIN_DIR selects another build folder than
build/default).
"""

import argparse
import json
import os
import statistics
import sys
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

import harness  # noqa: E402 - found through the path set above
from harness import Response  # noqa: E402

VARIANT = "bridge-bench"
TRANSPORT = "vekk-bench-bridge-transport"
START_TIMEOUT = 30
# Commands whose repeated calls leave the window as it was.
COMMANDS = {
    "is_fullscreen": ("plugin:window|is_fullscreen", {}),
    "set_zoom": ("set_zoom", {"percent": 100}),
}

# Served with the page, these make it cross-origin isolated.
ISOLATION_HEADERS = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
}


def variant_url():
    return harness.variant_document(VARIANT)["windows"][0]["url"]


def variant_port():
    return int(variant_url().split(":")[2].split("/")[0])


def measure(env, side, plan, args):
    """One start of one side; returns its rounds."""
    env.server.unroute("/bridge/bench-plan")
    if side == "program":
        app = env.start_app(VARIANT)
    else:
        app = env.start_program(harness.BIN_DIR / TRANSPORT, args=[variant_url()])
    try:
        app.wait_for_visible_window(START_TIMEOUT)
        started = time.monotonic()
        env.server.route("/bridge/bench-plan", Response(body=json.dumps(plan),
                                                        content_type="application/json"))
        timeout = 60 + args.rounds * args.calls / 100
        report = env.server.wait_for_report(
            lambda r: r.kind in ("bench", "bench-error") and r.request.time >= started, timeout)
        if report.kind == "bench-error":
            raise SystemExit(f"{side}: the page failed: {report.data['data']}")
        if app.returncode is not None:
            raise SystemExit(f"{side} ended ({app.returncode}):\n{app.stderr()[-2000:]}")
        data = report.data["data"]
        if not data["isolated"]:
            print("warning: the page is not cross-origin isolated; its clock has 1 ms steps")
        return data["rounds"]
    finally:
        app.stop()


def run(args):
    command, call_args = COMMANDS[args.command]
    plan = {
        "command": command,
        "args": call_args,
        "warmup": args.warmup,
        "calls": args.calls,
        "rounds": args.rounds,
        "in_flight": [1, args.in_flight],
    }
    sides = ["program"] + ([] if args.no_transport else ["transport"])
    rounds = {side: [] for side in sides}
    with harness.Environment("bench-bridge", port=variant_port()) as env:
        page = (harness.SITE_DIR / "bridge" / "bench.html").read_bytes()
        env.server.route("/bridge/bench.html", Response(body=page, headers=ISOLATION_HEADERS))
        for turn in range(args.starts):
            for side in sides[turn % 2:] + sides[:turn % 2]:
                mine = measure(env, side, plan, args)
                rounds[side].extend(mine)
                rates = ", ".join(f"{r['calls_per_second']:.0f}" for r in mine)
                print(f"  start {turn + 1} {side:9} calls/s by round: {rates}", file=sys.stderr,
                      flush=True)
    return rounds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--command", choices=sorted(COMMANDS), default="is_fullscreen")
    parser.add_argument("--calls", type=int, default=5000, help="calls per measurement")
    parser.add_argument("--warmup", type=int, default=500)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--in-flight", type=int, default=100)
    parser.add_argument("--starts", type=int, default=3,
                        help="starts of each side, taking turns (default 3)")
    parser.add_argument("--no-transport", action="store_true",
                        help="measure the program only")
    args = parser.parse_args()

    load_before = os.getloadavg()
    rounds = run(args)
    load_after = os.getloadavg()
    command = COMMANDS[args.command][0]
    print(f"page bridge: {command}, {args.calls} calls per round, {args.rounds} round(s) per start, "
          f"{args.starts} start(s) per side, medians of all rounds")
    print(f"load average (1 min) at the start {load_before[0]:.1f}, at the end "
          f"{load_after[0]:.1f}; {os.cpu_count()} CPUs")
    print(f"{'side':<11}{'mode':<16}{'calls/s':>10}{'median ms':>12}{'p90 ms':>10}{'failures':>10}")
    rates = {}
    for side, mine_all in rounds.items():
        for in_flight in (1, args.in_flight):
            mine = [r for r in mine_all if r["in_flight"] == in_flight]
            mode = "sequential" if in_flight == 1 else f"{in_flight} in flight"
            rate = statistics.median(r["calls_per_second"] for r in mine)
            rates[side, in_flight] = rate
            median = statistics.median(r["median_ms"] for r in mine)
            p90 = statistics.median(r["p90_ms"] for r in mine)
            failures = sum(r["failures"] for r in mine)
            print(f"{side:<11}{mode:<16}{rate:>10.0f}{median:>12.3f}{p90:>10.3f}{failures:>10}")
            if failures:
                print(f"  first failure: {next(r['first_failure'] for r in mine if r['failures'])}")
    if "transport" in rounds:
        for in_flight in (1, args.in_flight):
            mode = "sequential" if in_flight == 1 else f"{in_flight} in flight"
            print(f"program / transport, {mode}: "
                  f"{rates['program', in_flight] / rates['transport', in_flight]:.3f}")


if __name__ == "__main__":
    main()
