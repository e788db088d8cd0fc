"""Observing and handling the program's X windows the way a user and a window manager see them.

Everything goes through the standard X tools (xdotool, xwininfo, xprop, import), except the
close request, which is sent through libX11 with ctypes: it is the _NET_CLOSE_WINDOW message that
a taskbar's close button sends, so the window manager asks the program with WM_DELETE_WINDOW
exactly as when the user clicks the title bar's close button.
"""

import ctypes
import ctypes.util
import re
import subprocess
import time
from dataclasses import dataclass, field

# No single X tool call may take longer than this; a hung tool must not hang the test.
TOOL_TIMEOUT = 10


# A window is activated within this long, the request being sent again every ACTIVATE_RESEND s.
ACTIVATE_TIMEOUT = 30
ACTIVATE_RESEND = 2


def run_tool(args, env, timeout=TOOL_TIMEOUT):
    return subprocess.run(
        args, env=env, capture_output=True, text=True, timeout=timeout, check=False
    )


def xdotool(env, *args):
    """Runs xdotool with `args` (numbers allowed)."""
    return run_tool(["xdotool", *map(str, args)], env)


def move_pointer_until(env, points, done, timeout):
    """Moves the pointer through `points` (an iterable, possibly endless), a step every 0.1 s,
    until done() is true; returns whether it became true within `timeout` seconds. A drag on a
    loaded machine needs this: the program acts on a press only once its events have come
    through, and what it then does follows the pointer's later motion."""
    deadline = time.monotonic() + timeout
    for x, y in points:
        if done():
            return True
        if time.monotonic() > deadline:
            return False
        xdotool(env, "mousemove", x, y)
        time.sleep(0.1)
    return done()


def active_window(env):
    """The window manager's active window (its id), or None when there is none."""
    words = run_tool(["xdotool", "getactivewindow"], env).stdout.split()
    return int(words[0]) if words and words[0].isdigit() else None


@dataclass
class WindowInfo:
    """One snapshot of an X window. Position and size are those of the client area (without the
    window manager's frame), in root coordinates."""

    id: int
    viewable: bool
    x: int
    y: int
    width: int
    height: int
    input_output: bool
    override_redirect: bool
    title: str | None
    wm_class: tuple
    net_wm_state: set = field(default_factory=set)
    wm_state: str | None = None  # "Normal", "Iconic", "Withdrawn" or None when unmanaged

    @property
    def is_toplevel(self):
        """A window of the kind a user sees and manages: not the toolkit's input-only leader
        window and not a menu or tooltip (those are override-redirect)."""
        return self.input_output and not self.override_redirect

    @property
    def fullscreen(self):
        return "_NET_WM_STATE_FULLSCREEN" in self.net_wm_state

    @property
    def hidden_state(self):
        return "_NET_WM_STATE_HIDDEN" in self.net_wm_state


class Window:
    def __init__(self, window_id, env):
        self.id = int(window_id)
        self._env = env

    def __repr__(self):
        return f"Window(0x{self.id:x})"

    def __eq__(self, other):
        return isinstance(other, Window) and other.id == self.id

    def __hash__(self):
        return self.id

    def info(self):
        """A fresh snapshot, or None when the window no longer exists."""
        geometry = run_tool(["xwininfo", "-id", str(self.id), "-stats"], self._env)
        if geometry.returncode != 0:
            return None
        props = run_tool(
            ["xprop", "-id", str(self.id), "_NET_WM_STATE", "WM_STATE", "_NET_WM_NAME",
             "WM_NAME", "WM_CLASS"],
            self._env,
        )
        if props.returncode != 0:
            return None
        return _parse_info(self.id, geometry.stdout, props.stdout)

    def is_viewable(self):
        info = self.info()
        return bool(info and info.viewable)

    def request_close(self):
        """Asks the window manager to close the window, as the title bar's close button does."""
        send_net_close_window(self._env["DISPLAY"], self.id)

    def activate(self):
        """Asks the window manager to make this the active window, and waits until it is. A
        request the window manager passes over (on a loaded machine it may still be busy with
        another window) is sent again."""
        deadline = time.monotonic() + ACTIVATE_TIMEOUT
        while True:
            run_tool(["xdotool", "windowactivate", str(self.id)], self._env)
            resend = time.monotonic() + ACTIVATE_RESEND
            while time.monotonic() < min(resend, deadline):
                if active_window(self._env) == self.id:
                    return
                time.sleep(0.05)
            if time.monotonic() >= deadline:
                raise TimeoutError(f"{self!r} was not activated within {ACTIVATE_TIMEOUT} s")

    def key(self, keys):
        """Activates the window and presses a key combination (xdotool syntax, e.g. "ctrl+q") on
        the keyboard. Real key events (XTEST) are used because toolkits ignore synthetic ones."""
        self.activate()
        run_tool(["xdotool", "key", "--clearmodifiers", keys], self._env)


def _parse_info(window_id, xwininfo_text, xprop_text):
    def number(label):
        match = re.search(rf"^\s*{re.escape(label)}:\s*(-?\d+)", xwininfo_text, re.MULTILINE)
        return int(match.group(1)) if match else 0

    def text(label):
        match = re.search(rf"^\s*{re.escape(label)}:\s*(.*)$", xwininfo_text, re.MULTILINE)
        return match.group(1).strip() if match else ""

    title = None
    for name in ("_NET_WM_NAME", "WM_NAME"):
        match = re.search(rf'^{name}\([^)]*\) = "(.*)"$', xprop_text, re.MULTILINE)
        if match:
            # xprop escapes quotes and backslashes inside the value.
            title = re.sub(r"\\(.)", r"\1", match.group(1))
            break
    wm_class = tuple(re.findall(r'"([^"]*)"', _prop_line(xprop_text, "WM_CLASS") or ""))
    state_line = _prop_line(xprop_text, "_NET_WM_STATE") or ""
    net_wm_state = set(re.findall(r"_NET_WM_STATE_[A-Z_]+", state_line.split("=", 1)[-1]))
    wm_state = None
    match = re.search(r"window state:\s*(\w+)", xprop_text)
    if match:
        wm_state = match.group(1)
    return WindowInfo(
        id=window_id,
        viewable=text("Map State") == "IsViewable",
        x=number("Absolute upper-left X"),
        y=number("Absolute upper-left Y"),
        width=number("Width"),
        height=number("Height"),
        input_output=text("Class") == "InputOutput",
        override_redirect=text("Override Redirect State") == "yes",
        title=title,
        wm_class=wm_class,
        net_wm_state=net_wm_state,
        wm_state=wm_state,
    )


def _prop_line(xprop_text, name):
    for line in xprop_text.splitlines():
        if line.startswith(name + "(") or line.startswith(name + ":"):
            return line
    return None


def windows_of_pid(pid, env):
    """Every X window that carries the process id `pid` in _NET_WM_PID, mapped or not."""
    result = run_tool(["xdotool", "search", "--pid", str(pid)], env)
    return [Window(w, env) for w in result.stdout.split() if w.isdigit()]


def screenshot(path, env):
    """Saves the whole screen as a PNG; returns True when the file was written. Without
    ImageMagick's `import` on the machine there is no screenshot."""
    try:
        result = run_tool(["import", "-window", "root", str(path)], env, timeout=20)
    except FileNotFoundError:
        return False
    return result.returncode == 0


# _NET_CLOSE_WINDOW through libX11 ----------------------------------------------------------


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    # The C union is 24 longs long; the padding keeps XSendEvent from reading past the end.
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
_SOURCE_INDICATION_PAGER = 2  # a taskbar or pager, i.e. a direct user action
_libx11 = None


def _x11():
    global _libx11
    if _libx11 is None:
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _libx11 = lib
    return _libx11


def send_net_close_window(display_name, window_id):
    lib = _x11()
    display = lib.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f"cannot open X display {display_name}")
    try:
        event = _XEvent()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.send_event = 1
        event.xclient.display = display
        event.xclient.window = window_id
        event.xclient.message_type = lib.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0)
        event.xclient.format = 32
        event.xclient.data[0] = 0  # CurrentTime
        event.xclient.data[1] = _SOURCE_INDICATION_PAGER
        root = lib.XDefaultRootWindow(display)
        if not lib.XSendEvent(display, root, 0,
                              _SUBSTRUCTURE_REDIRECT_MASK | _SUBSTRUCTURE_NOTIFY_MASK,
                              ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        lib.XFlush(display)
    finally:
        lib.XCloseDisplay(display)
