"""A private, throw-away desktop for one end-to-end test of the real program.

`Environment` gives each test its own X server (Xvfb on a free display number, so test files run
in parallel), the openbox window manager (fullscreen, hiding and closing need one), a private
D-Bus session bus, a temporary HOME with its XDG folders and, when the test names a port, the
fixture web site on 127.0.0.1. `App` is one run of a program variant. `E2ETestCase` and `main`
wire these into unittest: a failing test leaves a screenshot and the program's output under the
build folder, and every file ends with the line "N passed, N failed".

With `wayland` set, the test's desktop is a Wayland compositor instead: weston's headless
backend (no screen and no input devices), with its socket in the test's private runtime folder,
GDK_BACKEND=wayland and no DISPLAY. The X helpers see nothing there; tests observe the program
through its pages, the accessibility tree and the bus.

Every wait is bounded, and everything that a test started is stopped when it ends. Different
test files run in parallel; one file runs once at a time per build folder, since its port and
its artifacts folder are its own.
"""

import json
import os
import re
import resource
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from contextlib import ExitStack
from pathlib import Path

from fixture_server import FixtureServer, Report, Request, Response  # noqa: F401 - re-exported
import xwindows
from xwindows import Window, screenshot, windows_of_pid  # noqa: F401 - re-exported

SOURCE_DIR = Path(os.environ.get("VEKK_SOURCE_DIR") or Path(__file__).resolve().parents[2])
BIN_DIR = Path(os.environ.get("VEKK_BIN_DIR") or SOURCE_DIR / "build" / "default" / "bin")
SITE_DIR = SOURCE_DIR / "tests" / "e2e" / "fixtures" / "site"
# The documents each program was built with (a variant's folder may hold only what it changes).
DOCUMENTS_DIR = BIN_DIR.parent / "documents"
# Two runs of the suite at once (say, on one build for a load test) each need their own.
ARTIFACTS_DIR = Path(os.environ.get("VEKK_E2E_ARTIFACTS") or BIN_DIR.parent / "e2e-artifacts")

# The ports of the variants and of the tests' fixture servers (CMake checks the table).
PORTS_TABLE = Path(__file__).resolve().with_name("ports.txt")

SCREEN = "1280x1024x24"
STARTUP_TIMEOUT = 15  # seconds for Xvfb, openbox, weston or dbus-daemon to come up
WAYLAND_SOCKET = "wayland-vekk"
A11Y_SERVICE = Path("/usr/share/dbus-1/services/org.a11y.Bus.service")
WAYLAND_SCREEN = (1280, 1024)
# A whole test (set-up, body and clean-up) may take at most this long; far below the CTest limit
# so that the clean-up still runs when something hangs.
TEST_TIME_LIMIT = 120

# Several tests make the program abort on purpose; the children inherit this limit, so no core
# files are written for them.
resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))

# Variables of the calling environment that would let the program reach the real desktop, a
# real proxy or the user's settings.
_SCRUBBED_VARIABLES = (
    "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS",
    "DESKTOP_SESSION", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "XDG_SESSION_ID",
    "XDG_SEAT", "XDG_VTNR", "XDG_DATA_DIRS_OVERRIDE", "GTK_MODULES", "GTK_THEME",
    "http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
    "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY",
)

_DBUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  {service_dirs}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


_ports = None


def port(name):
    """The port that ports.txt gives to `name`: a program variant (the port its start address or
    proxy names) or a fixture server of a test."""
    global _ports
    if _ports is None:
        _ports = {}
        for line in PORTS_TABLE.read_text().splitlines():
            fields = line.split("#", 1)[0].split()
            if fields:
                _ports.update((each, int(fields[0])) for each in fields[1].split(","))
    try:
        return _ports[name]
    except KeyError:
        raise KeyError(f"{PORTS_TABLE} gives no port to {name!r}") from None


def wait_until(condition, timeout, what, interval=0.1, seen=None):
    """Polls condition() until it returns a true value, which is returned. After `timeout`
    seconds raises TimeoutError naming `what`, the awaited state, and what was last seen: seen()
    when given, else the condition's last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            last = seen() if seen is not None else value
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}; last seen: "
                               f"{last!r}")
        time.sleep(interval)


def menu_keys(env, pid, keys, pause=0.15):
    """Drives the menu bar of process `pid` from the keyboard as a user does: F10, then `keys`
    (arrows, Return). The page sees F10 first and hands it back to the menu only once the engine
    has answered, so arrows sent before the menu is open would go to the page: they wait for it."""
    xwindows.key(env, "F10")
    wait_until(lambda: xwindows.viewable_popups(env, pid), 30, "the menu F10 opens")
    for name in keys:
        time.sleep(pause)
        xwindows.key(env, name)


def assert_stays(condition, seconds, what, interval=0.1, seen=None):
    """Checks that condition() holds now, keeps holding for `seconds` and still holds at their
    end: the wait for something that must not happen. Raises AssertionError naming `what`, the
    state that should have lasted, and what was seen instead: seen() when given, else the
    condition's value."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if not value:
            last = seen() if seen is not None else value
            raise AssertionError(f"{what} did not hold for {seconds} s; seen: {last!r}")
        if time.monotonic() >= deadline:
            return value
        time.sleep(min(interval, max(0.0, deadline - time.monotonic())))


def _read_line(stream_fd, timeout, what):
    """Reads one line from a pipe within `timeout` seconds."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([stream_fd], [], [], remaining)[0]:
            raise RuntimeError(f"{what} did not start within {timeout} s")
        chunk = os.read(stream_fd, 256)
        if not chunk:
            raise RuntimeError(f"{what} exited during start-up")
        data += chunk
    return data.decode().strip()


def _stop_process_group(proc, grace=3.0):
    """Stops a process started in a session of its own together with everything it spawned."""
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=wait)
        except subprocess.TimeoutExpired:
            continue
        # The leader is gone; its children may still be in the group.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        return


class App:
    """One run of a program, in a process group of its own; its standard output and error go
    to files in the test's artifacts folder."""

    def __init__(self, env, binary, args, extra_env, log_name):
        self.env = env
        self.binary = Path(binary)
        if not self.binary.is_file():
            raise FileNotFoundError(f"program not built: {self.binary}")
        self.stdout_path = env.artifacts / f"{log_name}.stdout"
        self.stderr_path = env.artifacts / f"{log_name}.stderr"
        process_env = dict(env.vars)
        for name, value in (extra_env or {}).items():
            if value is None:
                process_env.pop(name, None)
            else:
                process_env[name] = value
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(
                [str(self.binary), *args], env=process_env, cwd=env.home,
                stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True,
            )
        self.started = time.monotonic()
        self._stopped = False

    @property
    def pid(self):
        return self.proc.pid

    @property
    def returncode(self):
        return self.proc.poll()

    def stdout(self):
        return self.stdout_path.read_text(errors="replace")

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def wait(self, timeout):
        """Waits for the program to end; returns its return code (negative: killed by that
        signal). Raises TimeoutError when it still runs after `timeout` seconds."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(
                f"{self.binary.name} still running after {timeout} s; standard error:\n"
                + self.stderr()[-2000:]
            ) from None

    def wait_for_stderr(self, pattern, timeout):
        """Waits until standard error matches the regular expression; returns the match."""
        regex = re.compile(pattern, re.MULTILINE)

        def found():
            match = regex.search(self.stderr())
            if match is None and self.returncode is not None:
                # Nothing more will come; one last read covers output written before the exit.
                match = regex.search(self.stderr())
                if match is None:
                    raise AssertionError(
                        f"{self.binary.name} exited ({self.returncode}) without printing "
                        f"{pattern!r}; standard error:\n{self.stderr()[-2000:]}")
            return match

        return wait_until(found, timeout, f"{pattern!r} on standard error")

    # Windows ---------------------------------------------------------------------------------

    def windows(self):
        """The program's top-level windows that exist on the X server, shown or hidden, each
        with a fresh snapshot: a list of (Window, WindowInfo)."""
        result = []
        for window in windows_of_pid(self.pid, self.env.vars):
            info = window.info()
            if info is not None and info.is_toplevel:
                result.append((window, info))
        return result

    def visible_windows(self):
        return [(w, i) for w, i in self.windows() if i.viewable]

    def wait_for_visible_window(self, timeout, predicate=lambda info: True):
        """Waits until one of the program's top-level windows is shown (and satisfies the
        predicate on its snapshot); returns (Window, WindowInfo)."""
        def shown():
            for window, info in self.visible_windows():
                if predicate(info):
                    return window, info
            return None

        return wait_until(shown, timeout, f"a visible window of {self.binary.name}")

    def stop(self):
        # Once. The process group's number is free again when the group has ended, and the
        # system soon gives it to a new process: often one that leads a group of its own (an X
        # server, a window manager or a program of another test). A second stop long after the
        # first would signal that group.
        # Nor is a program that has ended and been waited for signalled: its number may already
        # be another's (the engine's processes end by themselves when the program has gone).
        if self._stopped or self.proc.returncode is not None:
            return
        self._stopped = True
        _stop_process_group(self.proc)


class Environment:
    """The private desktop of one test. Use as a context manager or call close()."""

    def __init__(self, test_id, port=None, display=True, dbus_service_dirs=(), wayland=False,
                 accessibility_bus=False):
        self.test_id = test_id
        self.artifacts = ARTIFACTS_DIR / re.sub(r"[^A-Za-z0-9_.-]+", "_", test_id)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        self.artifacts.mkdir(parents=True)
        self.apps = []
        self.server = None
        self.display = None
        self.wayland_display = None
        self._stack = ExitStack()
        try:
            self._make_home()
            if accessibility_bus:
                dbus_service_dirs = (*dbus_service_dirs, self._accessibility_services())
            self._start_dbus(dbus_service_dirs)
            if display and wayland:
                self._start_weston()
            elif display:
                self._start_x()
                self._start_window_manager()
            if port is not None:
                self.server = FixtureServer(port, SITE_DIR)
                self._stack.callback(self.server.close)
        except BaseException:
            self._stack.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for app in self.apps:
            app.stop()
        self._stack.close()

    # Set-up ----------------------------------------------------------------------------------

    def _make_home(self):
        root = Path(tempfile.mkdtemp(prefix="vekk-e2e-"))
        self._stack.callback(shutil.rmtree, root, ignore_errors=True)
        self.root = root
        self.home = root / "home"
        self.data_home = self.home / ".local" / "share"
        self.config_home = self.home / ".config"
        self.cache_home = self.home / ".cache"
        self.runtime_dir = root / "runtime"
        self.download_dir = self.home / "Downloads"
        for folder in (self.data_home, self.config_home, self.cache_home, self.runtime_dir,
                       self.download_dir):
            folder.mkdir(parents=True, exist_ok=True)
        os.chmod(self.runtime_dir, stat.S_IRWXU)
        # GLib takes the download folder from user-dirs.dirs, not from the environment.
        (self.config_home / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')

        env = {k: v for k, v in os.environ.items() if k not in _SCRUBBED_VARIABLES}
        # The private bus offers no accessibility bus unless a test lets it start one; a test
        # that reads the accessibility tree removes NO_AT_BRIDGE for its program.
        env.update(
            HOME=str(self.home),
            XDG_DATA_HOME=str(self.data_home),
            XDG_CONFIG_HOME=str(self.config_home),
            XDG_CACHE_HOME=str(self.cache_home),
            XDG_RUNTIME_DIR=str(self.runtime_dir),
            XDG_DOWNLOAD_DIR=str(self.download_dir),
            NO_AT_BRIDGE="1",
            GDK_BACKEND="x11",
            GSETTINGS_BACKEND="memory",
            GIO_USE_VFS="local",
            LANG="C.UTF-8",
            LC_ALL="C.UTF-8",
        )
        env.pop("DISPLAY", None)
        self.vars = env

    def _accessibility_services(self):
        """A service folder from which the private bus may start the accessibility bus
        (at-spi2-core), as a desktop session's bus does, and only that."""
        services = self.root / "a11y-services"
        services.mkdir()
        shutil.copy(A11Y_SERVICE, services)
        return str(services)

    def _start_dbus(self, service_dirs):
        socket_path = self.root / "bus"
        dirs = "\n  ".join(f"<servicedir>{d}</servicedir>" for d in service_dirs)
        config = self.root / "dbus.conf"
        config.write_text(_DBUS_CONFIG.format(socket=socket_path, service_dirs=dirs))
        with open(self.artifacts / "dbus.log", "wb") as log:
            proc = subprocess.Popen(
                ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                env=self.vars, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                start_new_session=True,
            )
        self._stack.callback(proc.stdout.close)
        self._stack.callback(_stop_process_group, proc)
        self.vars["DBUS_SESSION_BUS_ADDRESS"] = _read_line(
            proc.stdout.fileno(), STARTUP_TIMEOUT, "dbus-daemon")

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        try:
            with open(self.artifacts / "xvfb.log", "wb") as log:
                proc = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", SCREEN, "-nolisten",
                     "tcp", "-noreset"],
                    env=self.vars, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=log, pass_fds=(write_fd,), start_new_session=True,
                )
            self._stack.callback(_stop_process_group, proc)
            os.close(write_fd)
            write_fd = -1
            number = _read_line(read_fd, STARTUP_TIMEOUT, "Xvfb")
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)
        self.display = f":{number}"
        self.vars["DISPLAY"] = self.display

    def _start_weston(self):
        width, height = WAYLAND_SCREEN
        with open(self.artifacts / "weston.log", "wb") as log:
            proc = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", f"--socket={WAYLAND_SOCKET}",
                 "--no-config", "--idle-time=0", f"--width={width}", f"--height={height}"],
                env=self.vars, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True,
            )
        self._stack.callback(_stop_process_group, proc)
        path = self.runtime_dir / WAYLAND_SOCKET

        def listening():
            if proc.poll() is not None:
                raise RuntimeError("weston exited during start-up")
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                try:
                    probe.connect(str(path))
                except OSError:
                    return False
            return True

        wait_until(listening, STARTUP_TIMEOUT, "weston's Wayland socket")
        self.wayland_display = WAYLAND_SOCKET
        self.vars.update(WAYLAND_DISPLAY=WAYLAND_SOCKET, GDK_BACKEND="wayland")

    def _start_window_manager(self):
        with open(self.artifacts / "openbox.log", "wb") as log:
            proc = subprocess.Popen(
                ["openbox", "--sm-disable"], env=self.vars, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=log, start_new_session=True,
            )
        self._stack.callback(_stop_process_group, proc)

        def managing():
            if proc.poll() is not None:
                raise RuntimeError("openbox exited during start-up")
            return xwindows.window_manager_running(self.vars)

        wait_until(managing, STARTUP_TIMEOUT, "openbox to manage the screen")

    # Programs --------------------------------------------------------------------------------

    def binary(self, name):
        """The executable of a variant ("basic" -> vekk-e2e-basic) or of a target named in full
        ("vekk-ombrel")."""
        return BIN_DIR / (name if name.startswith("vekk-") else f"vekk-e2e-{name}")

    def start_app(self, name, extra_env=None, args=()):
        """Starts a program variant in this environment. `extra_env` adds variables; a value of
        None removes the variable."""
        return self.start_program(self.binary(name), extra_env, args)

    def start_program(self, path, extra_env=None, args=()):
        """Starts any executable in this environment, as start_app does."""
        log_name = f"{len(self.apps) + 1}-{Path(path).name}"
        app = App(self, path, args, extra_env, log_name)
        self.apps.append(app)
        return app

    # Observation -----------------------------------------------------------------------------

    def screenshot(self, label):
        """Saves the screen under the artifacts folder; returns the path or None."""
        if self.display is None:
            return None
        path = self.artifacts / f"{label}.png"
        return path if screenshot(path, self.vars) else None

    def capture_failure(self):
        """Keeps what helps to understand a failure: a screenshot and the programs' output."""
        shot = self.screenshot("failure")
        print(f"\n--- artifacts of {self.test_id}: {self.artifacts}")
        if shot:
            print(f"--- screenshot: {shot}")
        for app in self.apps:
            print(f"--- {app.stderr_path.name} (return code {app.returncode}):")
            print(app.stderr()[-3000:] or "(empty)")


def variant_document(name, document="vekk"):
    """The parsed document (vekk, shell.conf or capability) that a program was built with: the
    variant's override merged onto the product's document, as the build wrote it."""
    target = name if name.startswith("vekk-") else f"vekk-e2e-{name}"
    return json.loads((DOCUMENTS_DIR / target / f"{document}.json").read_text())


def atspi_probe(env, command, pid, *args, timeout=30):
    """Runs atspi_probe.py (which needs the system's GObject bindings) in the test's desktop and
    returns its JSON answer."""
    result = subprocess.run(
        ["/usr/bin/python3", str(Path(__file__).with_name("atspi_probe.py")), command, str(pid),
         *args], env=env.vars, capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise AssertionError(f"atspi_probe failed: {result.stderr}")
    return json.loads(result.stdout)


def page_script_functions(names, *sections):
    """JavaScript that evaluates sections of the main page script (page_scripts/events/<section>)
    in a closure of their own and binds `names` from it. The page script keeps its functions in
    its closure, out of the page's reach; a test calls the same code this way."""
    text = "\n".join((SOURCE_DIR / "page_scripts" / "events" / section).read_text()
                     for section in sections)
    # The sections wrap their listeners in the shared guard as they are defined, so the closure
    # takes it from the page scripts as the main page script does.
    body = "const guard = window.__VEKK__.helpers.guard;\n" + text + "\nreturn {" + ", ".join(names) + "};"
    return f"const {{ {', '.join(names)} }} = new Function({json.dumps(body)})();\n"


class E2ETestCase(unittest.TestCase):
    """A test with a fresh Environment in self.env. Subclasses set `port` to serve the fixture
    site (a port that ports.txt gives the test file), `display` to False to run without an X
    server and `dbus_service_dirs` to let the private bus start services from those folders,
    `accessibility_bus` to let it start the accessibility bus, and `wayland` to run under a
    Wayland compositor instead of an X server."""

    port = None
    display = True
    dbus_service_dirs = ()
    accessibility_bus = False
    wayland = False

    def setUp(self):
        signal.signal(signal.SIGALRM, _on_time_limit)
        signal.alarm(TEST_TIME_LIMIT)
        self.addCleanup(signal.alarm, 0)
        test_id = self.id()
        if test_id.startswith("__main__."):
            test_id = Path(sys.argv[0]).stem + test_id[len("__main__"):]
        self.env = Environment(test_id, port=self.port, display=self.display,
                               dbus_service_dirs=self.dbus_service_dirs, wayland=self.wayland,
                               accessibility_bus=self.accessibility_bus)
        self.addCleanup(self.env.close)

    @property
    def server(self):
        return self.env.server

    def watch_site_errors(self, *servers):
        """Fails the test, at its end, when the site's own error handlers saw anything (the
        driver page reports what reaches its window.onerror and its unhandled rejections)."""
        def check():
            seen = [r.data for server in servers for r in server.reports("site-error")]
            self.assertEqual(seen, [], "the site's error handlers saw errors")

        self.addCleanup(check)


def _on_time_limit(signum, frame):
    raise TimeoutError(f"the test took longer than {TEST_TIME_LIMIT} s")


class _Result(unittest.TextTestResult):
    """Captures the failing test's screen and output while its environment still runs (unittest
    reports a failure before it calls tearDown and the clean-ups)."""

    def _capture(self, test):
        env = getattr(test, "env", None)
        if env is not None:
            try:
                env.capture_failure()
            except Exception as error:  # noqa: BLE001 - a failed capture must not hide the test's
                print(f"--- capturing the failure failed: {error}")

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._capture(test)

    def addError(self, test, err):
        super().addError(test, err)
        self._capture(test)


def main():
    """Runs the tests of the calling script (or those named on the command line), prints
    "N passed, N failed" and exits with status 1 when any failed."""
    # CTest stops a test that runs too long with SIGTERM: turn it into an exception so that the
    # clean-ups still stop the X server and the programs.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(143))
    module = sys.modules["__main__"]
    loader = unittest.TestLoader()
    names = sys.argv[1:]
    if names:
        suite = loader.loadTestsFromNames(names, module)
    else:
        suite = loader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2, resultclass=_Result).run(suite)
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    passed = result.testsRun - failed - len(result.skipped) - len(result.expectedFailures)
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed or result.testsRun == 0 else 0)
