"""Test peers for notifications and the launcher badge on the harness's private session bus:
python3-dbusmock's notification daemon, GNOME Shell's interface (gtk_notification_server.py) and
bus_peer.py, all run with the system's Python (they need PyGObject and dbusmock, which the test
runner's Python may lack)."""

import json
import os
import select
import subprocess
import sys
from pathlib import Path

import harness

SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
PEER = Path(__file__).resolve().parent / "bus_peer.py"
GTK_SERVER = Path(__file__).resolve().parent / "gtk_notification_server.py"


def start_notification_server(env, capabilities="body actions"):
    """Starts the mock notification server and waits until it owns its name."""
    log = open(env.artifacts / "notification-server.log", "wb")
    proc = subprocess.Popen(
        [SYSTEM_PYTHON, "-m", "dbusmock", "--template", "notification_daemon", "-p",
         json.dumps({"capabilities": capabilities})],
        env=env.vars, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
        start_new_session=True)
    env._stack.callback(log.close)
    env._stack.callback(harness._stop_process_group, proc)

    def owned():
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             "string:org.freedesktop.Notifications"],
            env=env.vars, capture_output=True, text=True, timeout=10)
        return "boolean true" in result.stdout

    harness.wait_until(owned, harness.STARTUP_TIMEOUT, "the mock notification server")
    return proc


class GtkNotificationServer:
    """gtk_notification_server.py on the test's session bus; `added()` lists the titles of the
    notifications it was given."""

    def __init__(self, env):
        self.log = env.artifacts / "gtk-notification-server.log"
        out = open(self.log, "wb")
        env._stack.callback(out.close)
        proc = subprocess.Popen([SYSTEM_PYTHON, "-u", str(GTK_SERVER)], env=env.vars,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True)
        env._stack.callback(harness._stop_process_group, proc)
        harness.wait_until(lambda: any("ready" in line for line in self._lines()),
                           harness.STARTUP_TIMEOUT, "the org.gtk.Notifications stand-in")

    def _lines(self):
        return [json.loads(line) for line in self.log.read_text().splitlines()
                if line.startswith("{")]

    def added(self):
        return [line["title"] for line in self._lines() if line.get("method") == "AddNotification"]


class BusPeer:
    """bus_peer.py in a child process; see its docstring for the requests."""

    def __init__(self, env):
        self._proc = subprocess.Popen(
            [SYSTEM_PYTHON, "-u", str(PEER)], env=env.vars, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=open(env.artifacts / "bus-peer.log", "wb"),
            start_new_session=True)
        env._stack.callback(harness._stop_process_group, self._proc)
        self.unique_name = self._read(harness.STARTUP_TIMEOUT)["ready"]

    def _read(self, timeout):
        fd = self._proc.stdout.fileno()
        if not select.select([fd], [], [], timeout)[0]:
            raise TimeoutError("the bus peer did not answer")
        line = self._proc.stdout.readline()
        if not line:
            raise RuntimeError("the bus peer exited")
        return json.loads(line)

    def request(self, op, **fields):
        self._proc.stdin.write((json.dumps({"op": op, **fields}) + "\n").encode())
        self._proc.stdin.flush()
        answer = self._read(15)["answer"]
        if isinstance(answer, dict) and "error" in answer:
            raise AssertionError(f"bus peer: {answer['error']}")
        return answer

    def calls(self, method=None):
        return [c for c in self.request("calls") if method is None or c["method"] == method]

    def wait_calls(self, method, count, timeout=20):
        return harness.wait_until(
            lambda: (lambda found: found if len(found) >= count else None)(self.calls(method)),
            timeout, f"{count} {method} call(s) on the notification server")

    def launcher(self):
        return self.request("launcher")

    def wait_launcher(self, count, timeout=20):
        return harness.wait_until(
            lambda: (lambda found: found if len(found) >= count else None)(self.launcher()),
            timeout, f"{count} launcher entry signal(s)")
