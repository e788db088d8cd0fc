#!/usr/bin/env python3
"""Start-up benchmark: the program against the engine's bare browser, on a small and two heavy pages.

Both run in one private desktop of the end-to-end harness (Xvfb, openbox, a private D-Bus
session and one temporary HOME), so they find the same warm caches: the GStreamer registry, the
Mesa shader cache and the font cache are kept from run to run, as real folders in the run's cache
folder, which the engine's web-process sandbox shows to the program's web process (a link out of
it would lead nowhere inside the sandbox), while everything else a run leaves in the data and
cache folders (web site data, the last URL, the engine's own caches) is removed before the next
run, so neither starts with state of its own from an earlier run.

Both sides run their web processes in the engine's bubblewrap sandbox: the program always does,
as it does for users, and the bare browser is started with --enable-sandbox, so that both pay for
the sandbox's start (bubblewrap and the D-Bus proxy before the first web process) and the times
compare like with like. A run of either side whose process tree shows no bubblewrap is refused
(the program starts its web process without the sandbox when its X display's socket file leads
to another X server), and the desktop is made anew. Xvfb's socket files are shared by every
network namespace of the machine, so on a machine where others run X servers too, run the
benchmark in a mount namespace of its own as well:

    unshare -n -m sh -c 'ip link set lo up && mount -t tmpfs tmpfs /tmp/.X11-unix && \
        scripts/bench/startup.py'
 The
pages come from the fixture server on 127.0.0.1 at the address compiled into the variant
tests/e2e/apps/windows-bench, whose window gives the page the viewport the bare browser's window
gives it (1024 x 730), so that both draw and keep as many pixels:

  - small: a heading, a paragraph and a list;
  - heavy: about 2 MB of HTML with 200 SVG images;
    its 200 image requests make it load in a few seconds;
  - heavy-fast: the same 2 MB with the 200 drawings inline, which loads in one or two seconds
    and which the engine draws first after its load event: what the user waits for is then
    the work between the load and a painted window.

For every run it measures

  - the time from starting the process until the page's request reaches the fixture server: the
    first request of each side, the number to compare the program's start with the engine's;
  - the time from starting the process until the page has loaded in a shown window: the later
    of the page's load event reaching the fixture server (its report) and the first moment one
    of the process's windows is viewable. Viewability comes from the X server's map events on one
    connection that this script holds, not from polling with a tool process per look (such a
    load slows whichever program shows its window later);
  - the memory of the whole process tree (the process and all its descendants, the engine's web
    and network processes included): anonymous memory (Pss_Anon + Pss_Shmem, which other
    programs on the machine do not sway) and the whole proportional set size, summed from
    /proc/<pid>/smaps_rollup a fixed while after the page was shown; and the processes;
  - the time until the loaded page is on screen: the first look at the window's pixels (over one
    X connection, after the load event) that finds the top of the page drawn, not one colour;
  - for the program, its stages (from its VEKK_STARTUP_TRACE lines): the first page asked of the
    engine, the page's load event reported by its web process when the page had painted by
    then (the window is shown at that moment), the load finished in the shell (after the
    engine's layout that ends every load), the show asked and done, the window's map, the web
    view's first drawing in the window;
  - for both, the page's own stages as its performance timeline gives them: its response in,
    its parsing done (domInteractive), the time its DOMContentLoaded handlers took, its load
    event and its first contentful paint; and the spans from its load event to the program's
    stages. The engine's parser yields
    to rendering only when the data it has runs out. Over the loopback the 2 MB of a heavy page
    arrive within about 10 ms of the commit, faster than the parser takes them: a parser that
    starts at once gets ahead of the first pieces, yields, and the page paints early; one that
    starts a few milliseconds later (after scripts injected at document start) never runs out,
    parses the page through, and paints after the load event. It is a race, which either
    browser can lose.

After one warm-up run of each side per page, the sides take turns in rotating order (A B, B A,
...), so that a change in the machine's load touches both alike. It prints, per page and side,
the median with the minimum and maximum, and the ratio of the medians; the machine's load average
at the start and the end goes with them. Not a test: it asserts nothing.

With --accessibility the two sides are the program itself, with the toolkit's accessibility
bridge on (NO_AT_BRIDGE not set) and off (NO_AT_BRIDGE=1), in one private desktop whose
accessibility bus (at-spi2-core) is started with the desktop, as a session does at login, so
both sides find it running. Only the load event and the memory are measured then: while the
accessibility bus runs, the X server has been seen to close the watching connection in the
middle of a run, and the program shows its window when its page has loaded.

With --link the pages' HTML comes at that rate, as over a network, instead of as fast as the
loopback takes it: the 2 MB of the heavy pages then arrive more slowly than the engine parses
them, as from any real server, and the race above does not arise.

    scripts/bench/startup.py [--runs 10] [--warmup 1] [--settle 2.0]
                             [--pages small,heavy,heavy-fast] [--link MBIT] [--accessibility]

Build the variant first (VEKK_BIN_DIR selects another build folder than build/default).
"""

import argparse
import contextlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

import harness  # noqa: E402 - found through the path set above
from xwindows import X, XWatch, xdisplay, xerror  # noqa: E402

VARIANT = "windows-bench"
MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
A11Y_SERVICE = Path("/usr/share/dbus-1/services/org.a11y.Bus.service")
LOAD_TIMEOUT = 60
# Caches that any program of the desktop shares and that the first start of the session fills;
# they stay between runs. Everything else in the cache and data folders goes.
SHARED_CACHES = {"gstreamer-1.0", "mesa_shader_cache", "mesa_shader_cache_db", "fontconfig"}

# Reports the load, then the page's own stages once it has painted (or 5 s after the load): when
# its response was in, when its parsing ended and when it first painted content, in ms from the
# start of its navigation, with the page's clock at the report so that the script can place them
# on its own clock. The page makes no other request, so both browsers do exactly the same work.
REPORT_SCRIPT = """<script>
  window.addEventListener("load", function () {
    function send(body) {
      fetch("/report", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
    }
    send({ kind: "loaded", href: location.href });
    var sent = false;
    function timing() {
      if (sent) return;
      sent = true;
      var navigation = performance.getEntriesByType("navigation")[0] || {};
      var paint = performance.getEntriesByName("first-contentful-paint")[0];
      send({ kind: "timing", response: navigation.responseEnd,
             parsed: navigation.domInteractive, paint: paint ? paint.startTime : null,
             dcl_start: navigation.domContentLoadedEventStart,
             dcl_end: navigation.domContentLoadedEventEnd,
             load_start: navigation.loadEventStart,
             now: performance.now() });
    }
    if (performance.getEntriesByName("first-contentful-paint").length) return timing();
    new PerformanceObserver(timing).observe({ type: "paint", buffered: true });
    setTimeout(timing, 5000);
  });
</script>"""

SMALL_PAGE = ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Benchmark page</title>'
              "<style>body{font-family:sans-serif;margin:2em} li{margin:0.2em 0}</style></head>"
              "<body>\n<h1>A small page</h1>\n<p>Some text, a list and a script: the kind of "
              "first page a small site shows.</p>\n<ul><li>First item</li><li>Second item</li>"
              "<li>Third item</li></ul>\n" + REPORT_SCRIPT + "\n</body></html>\n")

HEAVY_IMAGES = 200
HEAVY_BYTES = 2_000_000


def heavy_page(inline=False):
    """About 2 MB of text, headings and tables with 200 SVG images spread through it: separate
    images (the slow page, whose 200 requests take a few seconds), or inline drawings in the HTML
    (the fast one, which loads in one or two seconds and leaves the engine little time to
    render it before its load event)."""
    paragraph = ("<p>" + "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                 "tempor incididunt ut labore et dolore magna aliqua. " * 5 + "</p>\n")
    table = "<table><tr>" + "".join(f"<td>cell {i}</td>" for i in range(8)) + "</tr></table>\n"
    parts = ['<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Heavy page</title>'
             "<style>body{font-family:sans-serif;margin:2em} img,.image{float:left;margin:4px}"
             " td{border:1px solid #ccc;padding:2px}</style></head><body>\n"]
    size, block = 0, 0
    while size < HEAVY_BYTES:
        chunk = f"<h2>Section {block}</h2>\n"
        if block < HEAVY_IMAGES and inline:
            chunk += svg_image(block).replace("<svg ", '<svg class="image" ', 1) + "\n"
        elif block < HEAVY_IMAGES:
            chunk += f'<img src="/bench-image/{block}.svg" width="96" height="96" alt="">\n'
        chunk += paragraph * 6 + table
        parts.append(chunk)
        size += len(chunk)
        block += 1
    parts.append(REPORT_SCRIPT + "\n</body></html>\n")
    return "".join(parts)


def svg_image(number):
    shapes = "".join(
        f'<circle cx="{(k * 37 + number) % 96}" cy="{(k * 53 + number * 3) % 96}" '
        f'r="{4 + k % 13}" fill="hsl({(k * 29 + number * 7) % 360},70%,50%)" opacity="0.6"/>'
        for k in range(60))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="96" height="96" viewBox="0 0 96 96">'
            f"{shapes}</svg>")


def variant_url():
    return harness.variant_document(VARIANT)["windows"][0]["url"]


def serve_page(server, page, link_mbit=None):
    """Serves the page at the variant's address; its HTML at `link_mbit` megabits a second when
    given, else as fast as the loopback takes it."""
    path = urllib.parse.urlsplit(variant_url()).path
    piece_delay = harness.Response.PIECE * 8 / (link_mbit * 1e6) if link_mbit else 0.0
    body = SMALL_PAGE if page == "small" else heavy_page(inline=page == "heavy-fast")
    server.route(path, harness.Response(body=body, piece_delay=piece_delay))
    if page != "heavy":
        return
    for number in range(HEAVY_IMAGES):
        server.route(f"/bench-image/{number}.svg",
                     harness.Response(body=svg_image(number), content_type="image/svg+xml"))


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


def start_accessibility_bus(env):
    """Starts the accessibility bus as a session does at login: by asking for its address."""
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                    "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                   env=env.vars, check=True, capture_output=True, timeout=30)


def empty_folder(folder, keep=()):
    """Removes everything in `folder` but the entries named in `keep`."""
    for entry in folder.iterdir():
        if entry.name in keep:
            continue
        if entry.is_dir() and not entry.is_symlink():
            shutil.rmtree(entry, ignore_errors=True)
        else:
            entry.unlink(missing_ok=True)


def forget_run_state(env):
    """Removes what a run left in the data and cache folders, except the shared caches: those of
    the cache home, and those in the cache folder of the program's own, which is the cache home of
    its processes (the graphics driver keeps its shader cache there, as a user's later start
    finds it)."""
    empty_folder(env.data_home)
    for entry in env.cache_home.iterdir():
        if entry.name in SHARED_CACHES:
            continue
        if entry.is_dir() and not entry.is_symlink():
            empty_folder(entry, keep=SHARED_CACHES)
            if not any(entry.iterdir()):
                entry.rmdir()
        else:
            entry.unlink(missing_ok=True)


# The band of the window where both programs show the top of the page (below the program's menu
# bar and the bare browser's tool bar), and where every page measured here has text.
PAINT_BAND = (50, 300)


def band_is_blank(image, width, height):
    """Whether every sampled pixel of the band has one colour."""
    stride = len(image.data) // height
    first = None
    for y in range(PAINT_BAND[0], min(PAINT_BAND[1], height), 3):
        row = image.data[y * stride:(y + 1) * stride]
        for x in range(0, width * 4, 4 * 3):
            pixel = row[x:x + 3]
            if first is None:
                first = pixel
            elif pixel != first:
                return False
    return True


def wait_for_painted(display_name, watch, pid, since, timeout):
    """The first moment at or after `since` at which a viewable window of `pid` shows a painted
    page: a look at its pixels (one round trip over one X connection) finds more than one colour
    in the band."""
    display = xdisplay.Display(display_name)
    display.set_error_handler(lambda *args: None)  # windows vanish while we look
    try:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            looked = time.monotonic()
            for window_id in watch.viewable(pid):
                window = display.create_resource_object("window", window_id)
                try:
                    geometry = window.get_geometry()
                    height = min(PAINT_BAND[1], geometry.height)
                    image = window.get_image(0, 0, geometry.width, height, X.ZPixmap, 0xFFFFFFFF)
                except (xerror.BadWindow, xerror.BadDrawable, xerror.BadMatch):
                    continue  # gone or unmapped meanwhile
                if looked >= since and not band_is_blank(image, geometry.width, height):
                    return looked
            time.sleep(0.005)
        raise TimeoutError(f"no window showed a painted page within {timeout} s")
    except (xerror.ConnectionClosedError, OSError) as error:
        raise RuntimeError(f"the X server closed the connection: {error}") from None
    finally:
        try:
            display.close()
        except (xerror.ConnectionClosedError, OSError):
            pass


def measure(env, kind, settle):
    """One run of one side; returns a dict of the times (s from start) and the memory."""
    forget_run_state(env)
    watching = kind in ("program", "engine")
    with XWatch(env.display) if watching else contextlib.nullcontext() as watch:
        if kind == "program":
            app = env.start_app(VARIANT, extra_env={"VEKK_STARTUP_TRACE": "1"})
        elif kind == "bridge-on":
            app = env.start_app(VARIANT, extra_env={"NO_AT_BRIDGE": None})
        elif kind == "bridge-off":
            app = env.start_app(VARIANT, extra_env={"NO_AT_BRIDGE": "1"})
        else:
            app = env.start_program(MINIBROWSER, args=["--enable-sandbox", variant_url()])
        try:
            deadline = app.started + LOAD_TIMEOUT
            loaded = env.server.wait_for_report(
                lambda r: r.kind == "loaded" and r.request.time >= app.started,
                LOAD_TIMEOUT)
            page_path = urllib.parse.urlsplit(variant_url()).path
            requested = env.server.wait_for_request(
                lambda r: r.path == page_path and r.time >= app.started, 1.0).time
            painted = None
            if watching:
                shown = watch.wait_for("viewable", pid=app.pid, since=app.started,
                                       timeout=max(deadline - time.monotonic(), 0.1)).time
                painted = wait_for_painted(env.display, watch, app.pid, loaded.request.time,
                                           timeout=max(deadline - time.monotonic(), 0.1))
            else:
                shown = loaded.request.time
            if app.returncode is not None:
                raise RuntimeError(f"{kind} exited ({app.returncode}):\n{app.stderr()[-2000:]}")
            time.sleep(settle)
            pss, anonymous, names = tree_memory_kib(app.pid)
            if watching and "bwrap" not in names:
                # The program runs its web processes unsandboxed when the display's socket is
                # not its own X server's (another desktop's server may own the file); either side
                # without the sandbox measures something else than the other.
                raise RuntimeError(f"{kind} ran without its web process sandbox: "
                                   + next((line for line in app.stderr().splitlines()
                                           if "sandbox" in line), "no reason given"))
            stages = program_stages(app.stderr()) if kind == "program" else {}
            stages.update(page_timing(env.server, app.started))
        except TimeoutError as error:
            raise TimeoutError(f"{kind}: {error}; standard error:\n{app.stderr()[-2000:]}") from None
        finally:
            app.stop()
    return {
        **{stage: at - app.started for stage, at in stages.items()},
        "ready": max(loaded.request.time, shown) - app.started,
        **({"on_screen": painted - app.started} if painted is not None else {}),
        "loaded": loaded.request.time - app.started,
        "requested": requested - app.started,
        "shown": shown - app.started,
        "pss": pss,
        "anonymous": anonymous,
        "names": names,
    }


# The program's own reports of its main window's stages (VEKK_STARTUP_TRACE): the first page's
# load asked of the engine, its load event, reported by the web process when the page had painted by then, the load finished in
# the shell, the show asked of the window and done, the window's map, and the web
# view's first drawing in the shown window; times on the monotonic clock.
STAGES = {"load-asked": "load_asked", "document-loaded": "shell_document_loaded", "load-finished": "shell_loaded",
          "show": "show", "shown": "show_returned",
          "mapped": "mapped", "painted": "painted"}


def program_stages(stderr):
    stages = {}
    for line in stderr.splitlines():
        fields = line.split()
        if line.startswith("[Vekk] start-up stage vekk ") and len(fields) == 6:
            key = STAGES.get(fields[4])
            if key and key not in stages:
                stages[key] = float(fields[5])
    return stages


PAGE_STAGES = {"response": "page_response", "parsed": "page_parsed", "paint": "page_paint",
               "dcl_start": "page_dcl_start", "dcl_end": "page_dcl_end",
               "load_start": "page_load_start"}


def page_timing(server, started):
    """The page's own stages (its "timing" report) on the monotonic clock: the report arrived
    `now` ms after the start of the page's navigation."""
    report = next((r for r in server.reports("timing") if r.request.time >= started), None)
    if report is None or not isinstance(report.data.get("now"), (int, float)):
        return {}
    origin = report.request.time - report.data["now"] / 1000
    return {key: origin + report.data[name] / 1000 for name, key in PAGE_STAGES.items()
            if isinstance(report.data.get(name), (int, float))}


def summary(values):
    return statistics.median(values), min(values), max(values)


COLUMNS = (  # key, heading, scale, decimals, width
    ("requested", "page requested", 1000, 0, 20),
    ("loaded", "load event at server", 1000, 0, 24),
    ("shown", "window viewable", 1000, 0, 22),
    ("ready", "ready (later of both)", 1000, 0, 24),
    ("on_screen", "loaded page on screen", 1000, 0, 24),
    ("anonymous", "anon PSS MiB", 1 / 1024, 1, 22),
    ("pss", "PSS MiB", 1 / 1024, 1, 22),
)


STAGE_COLUMNS = (
    ("load_asked", "first page asked of the engine"),
    ("requested", "page requested at the server"),
    ("loaded", "load event at the server"),
    ("shell_document_loaded", "load event with a painted page"),
    ("shell_loaded", "load finished in the shell"),
    ("show", "show asked"),
    ("show_returned", "show returned"),
    ("mapped", "window mapped (in the program)"),
    ("shown", "window viewable (X server)"),
    ("painted", "web view drawn in the window"),
    ("on_screen", "loaded page seen on screen"),
)


def report(page, sides, runs):
    first, second = sides
    columns = [c for c in COLUMNS
               if first == "program" or c[0] not in ("shown", "ready", "on_screen")]
    print(f"\n{page} page: {len(runs[first])} runs each")
    print(f"{'':14}" + "".join(heading.rjust(width) for _, heading, _, _, width in columns))
    medians = {}
    for kind, label in sides.items():
        cells = []
        for key, _, scale, decimals, width in columns:
            median, low, high = summary([r[key] * scale for r in runs[kind]])
            medians[kind, key] = median
            cells.append(f"{median:.{decimals}f} [{low:.{decimals}f}-{high:.{decimals}f}]"
                         .rjust(width))
        print(f"{label:14}" + "".join(cells))
    print(f"{'ratio':14}" + "".join(
        f"{medians[first, key] / medians[second, key]:.3f}".rjust(width)
        for key, _, _, _, width in columns))
    if "engine" in sides:
        gap = medians["program", "requested"] - medians["engine", "requested"]
        print(f"first request for the page, median ms from the start: {sides['program']} "
              f"{medians['program', 'requested']:.0f}, {sides['engine']} "
              f"{medians['engine', 'requested']:.0f} (both sandboxed); the program "
              f"{abs(gap):.0f} ms {'later' if gap > 0 else 'earlier'}")
    stage_columns = [(key, heading) for key, heading in STAGE_COLUMNS
                     if "program" in runs and any(key in r for r in runs["program"])]
    if stage_columns:
        print(f"{sides['program']} stages, ms from the start, medians [min-max]:")
        for key, heading in stage_columns:
            having = [r[key] * 1000 for r in runs["program"] if key in r]
            median, low, high = summary(having)
            share = ("" if len(having) == len(runs["program"])
                     else f" (in {len(having)} of {len(runs['program'])} runs)")
            print(f"  {heading:34} {median:6.0f} [{low:.0f}-{high:.0f}]{share}")
    for kind, label in sides.items():
        names = sorted(runs[kind][-1]["names"])
        timed = [r for r in runs[kind] if all(k in r for k in PAGE_STAGES.values())]
        if timed:
            cells = ", ".join(
                f"{heading} {summary([r[key] * 1000 for r in timed])[0]:.0f}"
                for key, heading in (("page_response", "response in"), ("page_parsed", "parsed"),
                                     ("page_paint", "first paint")))
            after = summary([(r["page_paint"] - r["page_response"]) * 1000 for r in timed])
            print(f"{label} page stages, medians of {len(timed)} runs, ms from the start: {cells}; "
                  f"first paint {after[0]:.0f} [{after[1]:.0f}-{after[2]:.0f}] after the "
                  "response was in")
            spans = [("DOMContentLoaded handlers", "page_dcl_start", "page_dcl_end"),
                     ("load event to the first paint", "page_load_start", "page_paint"),
                     ("load event to the load finished in the shell", "page_load_start",
                      "shell_loaded"),
                     ("load event to the window viewable", "page_load_start", "shown")]
            cells = [f"{heading} {summary([(r[end] - r[begin]) * 1000 for r in timed])[0]:.1f}"
                     for heading, begin, end in spans if all(end in r for r in timed)]
            print(f"{label} spans, medians, ms: " + "; ".join(cells))
        print(f"{label}: {len(names)} processes ({', '.join(names)}); ready per run: "
              + ", ".join(f"{r['ready'] * 1000:.0f}" for r in runs[kind]) + " ms")


def measure_page(page, port, sides, order, args, service_dirs):
    """The measured runs of both sides on one page. When the private desktop dies under a run (on
    a shared machine its X server has been seen to vanish), a new one is made, warmed up again,
    and the runs go on."""
    runs = {kind: [] for kind in sides}
    restarts = 0
    while any(len(runs[kind]) < args.runs for kind in sides):
        try:
            with harness.Environment(f"bench-startup-{page}", port=port,
                                     dbus_service_dirs=service_dirs) as env:
                serve_page(env.server, page, args.link)
                if service_dirs:
                    start_accessibility_bus(env)
                for run in range(args.warmup):
                    for kind in order[run % 2:] + order[:run % 2]:
                        result = measure(env, kind, args.settle)
                        print(f"  {page:5} warm-up  {sides[kind]:24} {line(result)}",
                              file=sys.stderr, flush=True)
                run = 0
                while any(len(runs[kind]) < args.runs for kind in sides):
                    # Rotating order: in every pair of rounds each side goes first once.
                    for kind in order[run % 2:] + order[:run % 2]:
                        if len(runs[kind]) >= args.runs:
                            continue
                        result = measure(env, kind, args.settle)
                        runs[kind].append(result)
                        print(f"  {page:5} run {len(runs[kind]):<4} {sides[kind]:24} {line(result)}",
                              file=sys.stderr, flush=True)
                    run += 1
        except (RuntimeError, TimeoutError) as error:
            restarts += 1
            if restarts > 3:
                raise
            print(f"  {page}: the run failed ({str(error).splitlines()[0]}); starting a new "
                  "desktop", file=sys.stderr, flush=True)
    return runs


def line(result):
    stages = "".join(f", {key} {result[key] * 1000:5.0f}" for key, _ in STAGE_COLUMNS
                     if key in result and key not in ("loaded", "requested", "shown", "on_screen"))
    return (f"ready {result['ready'] * 1000:6.0f} ms (requested {result['requested'] * 1000:5.0f}, "
            f"load {result['loaded'] * 1000:5.0f}, shown "
            f"{result['shown'] * 1000:5.0f}{stages}, on screen {result['on_screen'] * 1000:5.0f}) "
            f"anon {result['anonymous'] / 1024:6.1f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=10, help="measured runs of each (default 10)")
    parser.add_argument("--warmup", type=int, default=1,
                        help="unmeasured runs of each before the measured ones (default 1)")
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds between the shown page and the memory reading (default 2)")
    parser.add_argument("--pages", default="small,heavy,heavy-fast",
                        help="comma-separated pages to measure: small, heavy, heavy-fast "
                        "(default all)")
    parser.add_argument("--link", type=float, metavar="MBIT",
                        help="serve the pages' HTML at this many megabits a second, in pieces of "
                        "64 KiB (default: as fast as the loopback takes it)")
    parser.add_argument("--accessibility", action="store_true",
                        help="compare the program with the accessibility bridge on and off")
    args = parser.parse_args()
    if not args.accessibility and not MINIBROWSER.is_file():
        sys.exit(f"the engine's bare browser is not installed: {MINIBROWSER}")
    if not (harness.BIN_DIR / f"vekk-e2e-{VARIANT}").is_file():
        sys.exit(f"build the variant first: {harness.BIN_DIR / ('vekk-e2e-' + VARIANT)}")
    pages = [p for p in args.pages.split(",") if p]
    if not set(pages) <= {"small", "heavy", "heavy-fast"}:
        sys.exit("pages are small, heavy and heavy-fast")

    service_dirs = ()
    if args.accessibility:
        sides = {"bridge-on": "bridge on", "bridge-off": "bridge off"}
        # The private bus may start the accessibility bus, and only that.
        scratch = Path(tempfile.mkdtemp(prefix="vekk-bench-a11y-"))
        shutil.copy(A11Y_SERVICE, scratch)
        service_dirs = (str(scratch),)
    else:
        sides = {"program": f"vekk-e2e-{VARIANT}", "engine": "MiniBrowser"}
    order = list(sides)
    load_before = os.getloadavg()
    results = {}
    port = urllib.parse.urlsplit(variant_url()).port
    try:
        for page in pages:
            results[page] = measure_page(page, port, sides, order, args, service_dirs)
    finally:
        for folder in service_dirs:
            shutil.rmtree(folder, ignore_errors=True)
    load_after = os.getloadavg()

    print(f"Start-up to a loaded page in a shown window, {variant_url()}; medians [min-max]; "
          "times in ms from the start of the process")
    if not args.accessibility:
        print("both sides with the web process sandbox on (bubblewrap seen in every run's process "
              "tree): the program as always, the bare browser with --enable-sandbox; "
              "\"page requested\" is the first request for the page at the fixture server")
    if args.link:
        print(f"the pages' HTML served at {args.link:g} Mbit/s")
    print(f"load average (1, 5, 15 min) at the start {load_before[0]:.1f} {load_before[1]:.1f} "
          f"{load_before[2]:.1f}, at the end {load_after[0]:.1f} {load_after[1]:.1f} "
          f"{load_after[2]:.1f}; {os.cpu_count()} CPUs")
    for page, runs in results.items():
        report(page, sides, runs)


if __name__ == "__main__":
    main()
