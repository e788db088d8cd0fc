#!/usr/bin/env python3
"""Download benchmark: the download command against `curl -o` for one large file from a loopback
server, in one run, with the program's memory while it downloads.

A small HTTP server on 127.0.0.1 sends a file of --size MiB with sendfile (so the server is not
what is measured). `curl -o` fetches it once into a temporary folder; then the program (variant
dl-basic in the end-to-end harness's private desktop) fetches it through `download_file`, called
from its page, while the proportional set size (PSS) of its whole process tree is sampled every
100 ms. Prints both times and throughputs, their ratio, and how far the tree's PSS rose above
what it was before the download (after one small download that sets up the client). Not a test: it asserts nothing.

    scripts/bench/download.py [--size 1024] [--rounds 1]

Build the variant first (VEKK_BIN_DIR selects another build folder than build/default).
"""

import argparse
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

import harness  # noqa: E402 - found through the path set above
from test_bridge import PageDriver  # noqa: E402

VARIANT = "dl-basic"
PORT = harness.port(VARIANT)
FILE_PORT = harness.port("bench-download-files")
DRIVER = f"http://127.0.0.1:{PORT}/bridge/driver.html"


class FileServer:
    """Answers every GET with the whole file, sent by the kernel."""

    def __init__(self, port, path):
        self.path = path
        self.size = path.stat().st_size
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(8)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        with conn, open(self.path, "rb") as source:
            try:
                request = b""
                while b"\r\n\r\n" not in request:
                    chunk = conn.recv(4096)
                    if not chunk:
                        return
                    request += chunk
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             + f"Content-Length: {self.size}\r\nConnection: close\r\n\r\n".encode())
                conn.sendfile(source)
            except OSError:
                pass

    def close(self):
        self.sock.close()


def descendants(root):
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry.name))
            except OSError:
                continue
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def tree_pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            continue
    return total


def make_file(folder, size_mib):
    path = folder / "payload.bin"
    block = os.urandom(1 << 20)
    with open(path, "wb") as out:
        for _ in range(size_mib):
            out.write(block)
    return path


def run_curl(url, folder):
    target = folder / "curl.bin"
    started = time.monotonic()
    subprocess.run(["curl", "-s", "-o", str(target), url], check=True)
    elapsed = time.monotonic() - started
    target.unlink()
    return elapsed


def run_program(page, app, url, name):
    # The baseline: the highest of a second of samples, so that the page's own breathing (its
    # polling, its collector) is not counted as the download's.
    # The process tree is listed once: walking /proc while the download runs would take CPU
    # from it that curl's run did not lose.
    pids = descendants(app.pid)
    baseline = 0
    for _ in range(20):
        baseline = max(baseline, tree_pss_kib(pids))
        time.sleep(0.05)
    peak = baseline
    done = threading.Event()

    def sample():
        nonlocal peak
        while not done.is_set():
            peak = max(peak, tree_pss_kib(pids))
            time.sleep(0.1)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    started = time.monotonic()
    outcome = page.run(f"""return await window.__SHELL__.invoke("download_file",
        {{params: {{url: {json.dumps(url)}, filename: {json.dumps(name)}}}}});""", timeout=3600)
    elapsed = time.monotonic() - started
    done.set()
    sampler.join()
    if not outcome["ok"]:
        raise SystemExit(f"the download failed: {outcome}")
    return elapsed, baseline, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=1024, help="file size in MiB")
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="vekk-bench-") as tmp, \
            harness.Environment("bench-download", port=PORT) as env:
        folder = Path(tmp)
        payload = make_file(folder, args.size)
        files = FileServer(FILE_PORT, payload)
        url = f"http://127.0.0.1:{FILE_PORT}/payload.bin"
        driver = PageDriver([env.server])
        app = env.start_app(VARIANT)
        page = driver.new_page(lambda p: p.href == DRIVER)
        size = payload.stat().st_size
        # One small download first: the client, its TLS library and the proxy resolver are set
        # up once per process, which is not what grows with the download.
        page.run(f"""return await window.__SHELL__.invoke("download_file",
            {{params: {{url: "http://127.0.0.1:{PORT}/bridge/driver.html", filename: "warm-up.html"}}}});""")
        time.sleep(1)
        print(f"download of {size / (1 << 20):.0f} MiB from 127.0.0.1")
        print(f"{'round':<7}{'curl -o':>16}{'download_file':>18}{'ratio':>8}{'PSS before':>13}"
              f"{'PSS peak':>11}{'growth':>10}")
        for round_number in range(1, args.rounds + 1):
            curl_time = run_curl(url, folder)
            name = f"payload-{round_number}.bin"
            time_taken, before, peak = run_program(page, app, url, name)
            saved = env.download_dir / name
            if saved.stat().st_size != size:
                raise SystemExit(f"{saved} has {saved.stat().st_size} bytes, not {size}")
            saved.unlink()
            curl_rate = size / curl_time / (1 << 20)
            rate = size / time_taken / (1 << 20)
            print(f"{round_number:<7}{curl_rate:>10.0f} MiB/s{rate:>12.0f} MiB/s{rate / curl_rate:>8.2f}"
                  f"{before / 1024:>9.1f} MiB{peak / 1024:>7.1f} MiB{(peak - before) / 1024:>6.1f} MiB")
        files.close()


if __name__ == "__main__":
    main()
