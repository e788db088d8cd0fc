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

For each it prints the calls per second and the median (and 90th percentile) round trip; with
several rounds, the median of the rounds. Not a test: it asserts nothing.

    scripts/bench/bridge.py [--command is_fullscreen|set_zoom] [--calls 5000] [--rounds 3]

The program variant is tests/e2e/apps/bridge-bench (build it first; VEKK_BIN_DIR selects another
build folder than build/default).
"""

import argparse
import json
import statistics
import sys
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

import harness  # noqa: E402 - found through the path set above
from harness import Response  # noqa: E402

VARIANT = "bridge-bench"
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


def variant_port():
    url = harness.variant_document(VARIANT)["windows"][0]["url"]
    return int(url.split(":")[2].split("/")[0])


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
    with harness.Environment("bench-bridge", port=variant_port()) as env:
        page = (harness.SITE_DIR / "bridge" / "bench.html").read_bytes()
        env.server.route("/bridge/bench.html", Response(body=page, headers=ISOLATION_HEADERS))
        app = env.start_app(VARIANT)
        app.wait_for_visible_window(START_TIMEOUT)
        env.server.route("/bridge/bench-plan", Response(body=json.dumps(plan),
                                                        content_type="application/json"))
        timeout = 60 + args.rounds * args.calls / 100
        report = env.server.wait_for_report(lambda r: r.kind in ("bench", "bench-error"),
                                            timeout)
        if report.kind == "bench-error":
            raise SystemExit(f"the page failed: {report.data['data']}")
        if app.returncode is not None:
            raise SystemExit(f"the program ended ({app.returncode}):\n{app.stderr()[-2000:]}")
        data = report.data["data"]
        if not data["isolated"]:
            print("warning: the page is not cross-origin isolated; its clock has 1 ms steps")
        return data["rounds"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--command", choices=sorted(COMMANDS), default="is_fullscreen")
    parser.add_argument("--calls", type=int, default=5000, help="calls per measurement")
    parser.add_argument("--warmup", type=int, default=500)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--in-flight", type=int, default=100)
    args = parser.parse_args()

    rounds = run(args)
    command = COMMANDS[args.command][0]
    print(f"page bridge: {command}, {args.calls} calls per round, {args.rounds} round(s), "
          "median of the rounds")
    print(f"{'mode':<22}{'calls/s':>10}{'median ms':>12}{'p90 ms':>10}{'failures':>10}")
    for in_flight in (1, args.in_flight):
        mine = [r for r in rounds if r["in_flight"] == in_flight]
        mode = "sequential" if in_flight == 1 else f"{in_flight} in flight"
        rate = statistics.median(r["calls_per_second"] for r in mine)
        median = statistics.median(r["median_ms"] for r in mine)
        p90 = statistics.median(r["p90_ms"] for r in mine)
        failures = sum(r["failures"] for r in mine)
        print(f"{mode:<22}{rate:>10.0f}{median:>12.3f}{p90:>10.3f}{failures:>10}")
        if failures:
            print(f"  first failure: {next(r['first_failure'] for r in mine if r['failures'])}")


if __name__ == "__main__":
    main()
