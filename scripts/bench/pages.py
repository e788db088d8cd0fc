#!/usr/bin/env python3
"""Page-load benchmark: a fixture page with the program's page scripts injected, against the
same page in the engine's bare browser, which injects none.

Both load pages/bench.html of the fixture site (text, 300 links and a frame) from 127.0.0.1 in
the end-to-end harness's private desktop; the page reloads itself `--loads` times and reports
each load's navigation timing (DOMContentLoaded and load, from the start of the navigation).
The two sides take turns for `--rounds` rounds in one run, and the medians are printed side by
side. Not a test: it asserts nothing.

    scripts/bench/pages.py [--rounds 3] [--loads 30]

The program variant is tests/e2e/apps/pages-bench (build it first; VEKK_BIN_DIR selects another
build folder than build/default).
"""

import argparse
import statistics
import sys
import urllib.parse
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

import harness  # noqa: E402 - found through the path set above

VARIANT = "pages-bench"
MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
LOAD_TIMEOUT = 120


def variant_url():
    return harness.variant_document(VARIANT)["windows"][0]["url"]


def measure(kind, round_number, url, loads):
    """One side's loads in a fresh environment; returns the timing reports after the first."""
    port = urllib.parse.urlsplit(url).port
    with harness.Environment(f"bench-pages-{kind}-{round_number}", port=port) as env:
        start = f"{url}?n=1"
        if kind == "program":
            # The variant starts on the page without a query; its first load counts as load 1.
            app = env.start_app(VARIANT)
        else:
            app = env.start_program(MINIBROWSER, args=[start])
        last = env.server.wait_for_report(
            lambda r: r.kind == "timing" and r.data["data"]["n"] >= loads, LOAD_TIMEOUT)
        del last
        reports = [r.data["data"] for r in env.server.reports("timing")]
        app.stop()
    want_scripts = kind == "program"
    if any(r["scripted"] != want_scripts for r in reports):
        raise RuntimeError(f"{kind}: page scripts {'missing' if want_scripts else 'present'}")
    # The first load also pays for starting the engine's processes.
    return [r for r in reports if r["n"] > 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=3, help="rounds of each side (default 3)")
    parser.add_argument("--loads", type=int, default=30, help="loads per round (default 30)")
    args = parser.parse_args()
    if not MINIBROWSER.is_file():
        sys.exit(f"the engine's bare browser is not installed: {MINIBROWSER}")
    if not (harness.BIN_DIR / f"vekk-e2e-{VARIANT}").is_file():
        sys.exit(f"build the variant first: {harness.BIN_DIR / ('vekk-e2e-' + VARIANT)}")

    url = variant_url()
    sides = {"program": "with the page scripts", "engine": "MiniBrowser, no scripts"}
    samples = {kind: [] for kind in sides}
    for round_number in range(1, args.rounds + 1):
        for kind in sides:
            reports = measure(kind, round_number, url, args.loads)
            samples[kind].extend(reports)
            dcl = statistics.median(r["domContentLoaded"] for r in reports)
            print(f"  round {round_number} {sides[kind]:24} DOMContentLoaded {dcl:6.1f} ms",
                  file=sys.stderr, flush=True)

    print(f"Page load of {url}: median of {len(samples['program'])} loads each")
    print(f"{'':28}{'DOMContentLoaded':>18}{'load':>12}")
    medians = {}
    for kind, label in sides.items():
        dcl = statistics.median(r["domContentLoaded"] for r in samples[kind])
        load = statistics.median(r["load"] for r in samples[kind])
        medians[kind] = (dcl, load)
        print(f"{label:28}{dcl:>15.1f} ms{load:>9.1f} ms")
    ratios = [p / e for p, e in zip(medians["program"], medians["engine"])]
    print(f"{'with / without':28}{ratios[0]:>18.3f}{ratios[1]:>12.3f}")


if __name__ == "__main__":
    main()
