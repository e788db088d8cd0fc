#!/usr/bin/env python3
"""Find and title-bar colour benchmark: the page scripts' own work in one bare web view.

A native runner (vekk-bench-page-scripts, built with the program) shows a generated page of about
2 MB with exactly 1000 occurrences of one word, with the find script and the title-bar colour
script injected as the window builder injects them, in the end-to-end harness's private desktop
(Xvfb, a private D-Bus session and HOME). After one warm-up it takes turns `--runs` times between

  - the find script's search for the word (`vekkFind.search`, which also highlights the matches
    and the active one) and the engine's own find controller counting the same word without
    regard to case, up to 1000 matches; both timed in the runner from the call to the answer;
  - one title-bar colour update: the page's top colour changes, the script's own update function
    samples the top row and sends the colour through the bridge's `invoke`; the runner sets it on
    its header bar with the program's own painting code and answers. An update's work is its
    part in the page (sampling and sending on a page that has settled, as it is 150 ms after a
    change; a mean over 200 updates, since the page's clock has whole milliseconds only) and its
    part in the program (the frame that paints the bar with the colour). Beside it: the time
    from the runner's call into the page to the colour's arrival and to the page's answer, with
    an empty call for comparison (what the messages between the processes cost, not the
    update), and the sampling of an update that finds the colour already sent.

It prints the medians with the minimum and maximum, the ratio of the find medians, and the
machine's load average. Not a test: it asserts nothing.

    scripts/bench/page_scripts.py [--runs 15]

VEKK_BIN_DIR selects another build folder than build/default.
"""

import argparse
import os
import statistics
import sys
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

import harness  # noqa: E402 - found through the path set above

RUNNER = "vekk-bench-page-scripts"
WORD = "quokka"
MATCHES = 1000
PAGE_BYTES = 2_000_000
RUN_TIMEOUT = 600


def fixture_page(path):
    """About 2 MB of paragraphs, headings and lists; the word occurs exactly MATCHES times, in
    ordinary text and inside inline elements, spread evenly over the page."""
    filler = ("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
              "incididunt ut labore et dolore magna aliqua. ")
    blocks = []
    size = 0
    index = 0
    while size < PAGE_BYTES:
        if index % 10 == 0:
            block = f"<h2>Section {index // 10}</h2>\n"
        elif index % 7 == 0:
            block = "<ul>" + "".join(f"<li>{filler[:60]} {i}</li>" for i in range(5)) + "</ul>\n"
        else:
            block = f"<p>{filler * 3}<em>{filler[:40]}</em> {filler * 2}</p>\n"
        blocks.append(block)
        size += len(block)
        index += 1
    step = len(blocks) / MATCHES
    for n in range(MATCHES):
        i = int(n * step)
        word = WORD.capitalize() if n % 3 == 0 else WORD
        inner = f"<b>{word}</b>" if n % 2 else word
        blocks[i] = blocks[i].replace("dolor sit", f"dolor {inner} sit", 1) \
            if "dolor sit" in blocks[i] else blocks[i] + f"<p>{inner}</p>\n"
    html = ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Find benchmark</title>'
            "<style>body{font-family:sans-serif;margin:0;padding:2em;background:#fff}"
            "</style></head><body>\n" + "".join(blocks) + "</body></html>\n")
    path.write_text(html)
    return len(html.encode())


def spread(values):
    return (f"{statistics.median(values):8.3f} ms  (min {min(values):.3f}, "
            f"max {max(values):.3f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=15, help="measured runs (default 15)")
    args = parser.parse_args()
    runner = harness.BIN_DIR / RUNNER
    if not runner.is_file():
        sys.exit(f"build the runner first: {runner}")

    load_before = os.getloadavg()
    with harness.Environment("bench-page-scripts") as env:
        page = env.root / "find-bench.html"
        size = fixture_page(page)
        app = env.start_program(runner, args=[
            str(page), str(SOURCE_DIR / "page_scripts" / "find.js"),
            str(SOURCE_DIR / "page_scripts" / "title_bar_color.js"), WORD, str(args.runs)])
        code = app.wait(RUN_TIMEOUT)
        if code != 0:
            sys.exit(f"{RUNNER} failed ({code}):\n{app.stderr()[-2000:]}")
        lines = [line.split() for line in app.stdout().splitlines()]
    load_after = os.getloadavg()

    script = [(float(l[2]), float(l[3]), int(l[4])) for l in lines if l[:2] == ["find", "script"]]
    engine = [(float(l[2]), int(l[3])) for l in lines if l[:2] == ["find", "engine"]]
    title = [tuple(map(float, l[1:7])) for l in lines if l[0] == "title"]

    print(f"Find '{WORD}' on a page of {size / 1e6:.2f} MB, median of {len(script)} warm runs")
    print(f"  find script (vekkFind.search)    {spread([s[0] for s in script])}"
          f"  in the page {statistics.median(s[1] for s in script):.3f} ms,"
          f" matches {sorted({s[2] for s in script})}")
    print(f"  engine find controller (count)   {spread([e[0] for e in engine])}"
          f"  matches {sorted({e[1] for e in engine})}")
    ratio = statistics.median(s[0] for s in script) / statistics.median(e[0] for e in engine)
    print(f"  script / engine                  {ratio:8.2f}")
    page_part = statistics.median(t[3] for t in title)
    frame_part = statistics.median(t[5] for t in title)
    print(f"Title-bar colour update, median of {len(title)} runs")
    print(f"  in the page: sampling and sending {spread([t[3] for t in title])}")
    print(f"  in the program: painting frame    {spread([t[5] for t in title])}")
    print(f"  one update's work                 {page_part + frame_part:8.3f} ms")
    print(f"  sampling when nothing changed     {spread([t[4] for t in title])}")
    print(f"  call to the colour's arrival      {spread([t[1] for t in title])}")
    print(f"  call to the page's answer         {spread([t[0] for t in title])}")
    print(f"  an empty call, for comparison     {spread([t[2] for t in title])}")
    print("Load average (1, 5, 15 min): before "
          + ", ".join(f"{v:.2f}" for v in load_before) + "; after "
          + ", ".join(f"{v:.2f}" for v in load_after))


if __name__ == "__main__":
    main()
