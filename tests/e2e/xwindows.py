"""The program's X windows as a user and a window manager see them, and the user's keyboard and
pointer: the one way the end-to-end tests talk to an X server.

Everything goes through python-xlib (the Debian package python3-xlib), in the test's own
process: looks at windows are X requests, the user's keys and pointer are XTEST input (real
device events; toolkits ignore synthetic ones), and the window manager is asked for things
(activation, closing, leaving fullscreen, minimizing) with the client messages a taskbar sends.
Two things stay with tools of their own: the clipboard is read with xclip, whose answer to the
selection owner's conversion protocol (large transfers included) a test has no reason to
rewrite, and a failure's screenshot is written by ImageMagick's `import`, which encodes the PNG.

Each call opens a connection of its own and closes it when done, as the command-line tools did,
so a call never depends on another's connection and a test's X server may go away at any time.
`XWatch` and `ClientWindow` instead hold one connection for a whole run: `XWatch` asks the
server for the structure events of every top-level window (those there already and every one
created later) and records each map, unmap and change of viewability as it arrives, with the
time it was received (time.monotonic(), the clock of the fixture server's request log). A
thread of its own waits on the connection, so an event is received within a scheduling delay of
the change it reports, and never before it: "received after T" never fails for a change that
happened after T, however slow the machine.
"""

import hashlib
import select
import socket
import subprocess
import sys
import threading
import time
from contextlib import contextmanager
from dataclasses import dataclass, field

try:
    from Xlib import X, XK, display as xdisplay, error as xerror
except ImportError:
    # The Debian package installs for the system's interpreter; a python3 of another origin
    # (a version manager's) can use its pure-Python modules just as well.
    sys.path.append("/usr/lib/python3/dist-packages")
    from Xlib import X, XK, display as xdisplay, error as xerror
from Xlib.ext import xtest
from Xlib.protocol import event as xevent
from Xlib.support import unix_connect

# No single tool call may take longer than this; a hung tool must not hang the test.
TOOL_TIMEOUT = 10

# A window is activated within this long, the request being sent again every ACTIVATE_RESEND s.
ACTIVATE_TIMEOUT = 30
ACTIVATE_RESEND = 2

# The pause after each key or button event, as the command-line tools kept it: toolkits see
# events with their own timestamps, and a press and its release at one instant may merge. The
# events are sent (flushed) without waiting for the server's answer in between, so that a
# press and its release reach the server that far apart and no further; the server has taken
# every event once the call returns.
KEY_EVENT_PAUSE = 0.006
CLICK_PAUSE = 0.012

_SOURCE_INDICATION_PAGER = 2  # a taskbar or pager, i.e. a direct user action
_ICONIC_STATE = 3
_WM_STATES = {0: "Withdrawn", 1: "Normal", 3: "Iconic"}
# The names a key combination may use for the modifiers ("ctrl+shift+k").
_MODIFIER_KEYS = {"ctrl": "Control_L", "control": "Control_L", "shift": "Shift_L",
                  "alt": "Alt_L", "super": "Super_L", "meta": "Meta_L"}
# Errors of requests about a window that may have gone meanwhile.
_GONE = (xerror.BadWindow, xerror.BadDrawable, xerror.BadMatch, xerror.BadValue)


def run_tool(args, env, timeout=TOOL_TIMEOUT):
    return subprocess.run(
        args, env=env, capture_output=True, text=True, timeout=timeout, check=False
    )


def _local_socket(name, protocol, host, number, _other=unix_connect.get_socket):
    """The socket of a local display, found as the X libraries find it: the abstract address
    first, the file in /tmp/.X11-unix only when there is none. The test's X server lives in the
    test's network namespace, where its abstract address is its own; the file of the same
    number may belong to another namespace's server, which python-xlib on its own (the file
    first) would reach."""
    if protocol not in (None, "unix") or host not in (None, "", "unix"):
        return _other(name, protocol, host, number)
    path = f"/tmp/.X11-unix/X{number}"
    for address in ("\0" + path, path):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(address)
        except OSError:
            sock.close()
            continue
        sock.set_inheritable(False)
        return sock
    raise xerror.DisplayConnectionError(name, f"no X server listens at {path}")


unix_connect.get_socket = _local_socket


@contextmanager
def connection(env):
    """A connection to the X server of the environment `env` (its variables), closed after use
    and after the server has processed everything sent on it."""
    display = xdisplay.Display(env["DISPLAY"])
    try:
        yield display
        display.sync()
    finally:
        display.close()


def _atom(display, name):
    return display.intern_atom(name)


def _property(display, window, name):
    """The value of a window's property, or None when it has none."""
    prop = window.get_full_property(_atom(display, name), X.AnyPropertyType)
    return None if prop is None else prop.value


def _text(value, encoding):
    if value is None:
        return None
    return value.decode(encoding, "replace") if isinstance(value, bytes) else str(value)


def _send_to_root(display, window_id, message, data):
    """Sends the client message `message` about a window to the window manager, as EWMH asks."""
    root = display.screen().root
    data = list(data) + [0] * (5 - len(data))
    event = xevent.ClientMessage(window=display.create_resource_object("window", window_id),
                                 client_type=_atom(display, message), data=(32, data))
    root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)


# The keyboard and the pointer ---------------------------------------------------------------


def _keysym(name):
    name = _MODIFIER_KEYS.get(name.lower(), name)
    keysym = XK.string_to_keysym(name)
    if keysym == X.NoSymbol and len(name) == 1:
        keysym = ord(name) if ord(name) < 0x100 else 0x01000000 + ord(name)
    if keysym == X.NoSymbol:
        raise ValueError(f"unknown key name {name!r}")
    return keysym


def _keycode(display, name):
    """The key that gives `name`, and whether Shift must be held for it."""
    keysym = _keysym(name)
    codes = sorted(display.keysym_to_keycodes(keysym), key=lambda pair: pair[1])
    for keycode, index in codes:
        if index in (0, 1):
            return keycode, index == 1
    raise ValueError(f"no key on the keyboard gives {name!r}")


def _key_event(display, keycode, press):
    xtest.fake_input(display, X.KeyPress if press else X.KeyRelease, keycode)
    display.flush()
    time.sleep(KEY_EVENT_PAUSE)


def _key_events(display, combination, press):
    """Presses (or releases) each key of a combination such as "ctrl+shift+k", in the order
    written; a key that needs Shift has it pressed before and let go after it."""
    shift = display.keysym_to_keycode(_keysym("Shift_L"))
    for name in combination.split("+"):
        keycode, shifted = _keycode(display, name)
        if shifted and press:
            _key_event(display, shift, True)
        _key_event(display, keycode, press)
        if shifted and not press:
            _key_event(display, shift, False)


def key(env, *combinations):
    """Presses and lets go of each key combination (e.g. "ctrl+q", "F11") in turn. The keys of
    a combination are pressed in the order written and let go in the same order, Control first
    in "ctrl+x" (a shortcut that acts on the key's release sees Control already up)."""
    with connection(env) as display:
        for combination in combinations:
            _key_events(display, combination, True)
            _key_events(display, combination, False)


def key_down(env, combination):
    """Presses the keys of a combination and keeps them down."""
    with connection(env) as display:
        _key_events(display, combination, True)


def key_up(env, combination):
    """Lets go of the keys of a combination."""
    with connection(env) as display:
        _key_events(display, combination, False)


def ctrl_key(env, name):
    """Control held around a whole press and release of a key, as a user types a shortcut."""
    with connection(env) as display:
        _key_events(display, "ctrl", True)
        _key_events(display, name, True)
        _key_events(display, name, False)
        _key_events(display, "ctrl", False)


def type_text(env, text, delay=0.012):
    """Types `text` on the keyboard, a key press and release per character, `delay` seconds
    apart."""
    with connection(env) as display:
        for character in text:
            _key_events(display, character, True)
            time.sleep(delay / 2)
            _key_events(display, character, False)
            time.sleep(delay / 2)


def move_pointer(env, x, y):
    """Moves the pointer to (x, y) in root coordinates."""
    with connection(env) as display:
        xtest.fake_input(display, X.MotionNotify, x=x, y=y)


def button_down(env, button):
    with connection(env) as display:
        xtest.fake_input(display, X.ButtonPress, button)


def button_up(env, button):
    with connection(env) as display:
        xtest.fake_input(display, X.ButtonRelease, button)


def click(env, x, y, button=1, repeat=1, delay=0.08):
    """Moves the pointer to (x, y) and clicks `button` `repeat` times, `delay` seconds apart."""
    with connection(env) as display:
        xtest.fake_input(display, X.MotionNotify, x=x, y=y)
        display.flush()
        for count in range(repeat):
            if count:
                time.sleep(delay)
            xtest.fake_input(display, X.ButtonPress, button)
            display.flush()
            time.sleep(CLICK_PAUSE)
            xtest.fake_input(display, X.ButtonRelease, button)
            display.flush()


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
        move_pointer(env, x, y)
        time.sleep(0.1)
    return done()


# The screen and the window manager ----------------------------------------------------------


def screen_pixel(env, x, y):
    """The colour (red, green, blue) of the screen at root coordinates (x, y), on a 24-bit
    screen."""
    with connection(env) as display:
        image = display.screen().root.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF)
        blue, green, red = image.data[0], image.data[1], image.data[2]
        return red, green, blue


def window_manager_running(env):
    """Whether a window manager has announced itself on the root window."""
    with connection(env) as display:
        return _property(display, display.screen().root, "_NET_SUPPORTING_WM_CHECK") is not None


def active_window(env):
    """The window manager's active window (its id), or None when there is none."""
    with connection(env) as display:
        value = _property(display, display.screen().root, "_NET_ACTIVE_WINDOW")
    return int(value[0]) if value is not None and len(value) and value[0] else None


def stacking_order(env):
    """The ids of the window manager's client windows from the bottom of the stack to the top
    (_NET_CLIENT_LIST_STACKING)."""
    with connection(env) as display:
        value = _property(display, display.screen().root, "_NET_CLIENT_LIST_STACKING")
    return [] if value is None else [int(v) for v in value]


def _all_windows(display):
    """Every window below the root, each before its children."""
    pending = [display.screen().root]
    while pending:
        parent = pending.pop()
        try:
            children = parent.query_tree().children
        except _GONE:
            continue
        for child in children:
            yield child
        pending.extend(reversed(children))


def _windows_where(env, test):
    """The ids of the windows below the root that pass test(display)(window); a window that goes
    away while it is looked at is left out."""
    found = []
    with connection(env) as display:
        keep = test(display)
        for window in _all_windows(display):
            try:
                if keep(window):
                    found.append(window.id)
            except _GONE:
                continue
    return found


def _of_pid(display, pid):
    """A test of whether a window carries the process id `pid` in _NET_WM_PID."""
    atom = _atom(display, "_NET_WM_PID")

    def keep(window):
        prop = window.get_full_property(atom, X.AnyPropertyType)
        return prop is not None and len(prop.value) and int(prop.value[0]) == pid
    return keep


def windows_of_pid(pid, env):
    """Every X window that carries the process id `pid` in _NET_WM_PID, mapped or not."""
    return [Window(i, env) for i in _windows_where(env, lambda d: _of_pid(d, pid))]


def viewable_popups(env, pid):
    """The ids of the viewable override-redirect windows (open menus, tooltips) of process `pid`."""
    def test(display):
        of_pid = _of_pid(display, pid)

        def keep(window):
            attributes = window.get_attributes()
            return (attributes.override_redirect and attributes.map_state == X.IsViewable
                    and of_pid(window))
        return keep
    return _windows_where(env, test)


def visible_windows_of_class(env, wm_class):
    """The viewable windows whose WM_CLASS names `wm_class` (instance or class)."""
    def keep(window):
        names = window.get_wm_class()
        return window.get_attributes().map_state == X.IsViewable and names and wm_class in names
    return [Window(i, env) for i in _windows_where(env, lambda d: keep)]


def screenshot(path, env):
    """Saves the whole screen as a PNG; returns True when the file was written. Without
    ImageMagick's `import` on the machine there is no screenshot."""
    try:
        result = run_tool(["import", "-window", "root", str(path)], env, timeout=20)
    except FileNotFoundError:
        return False
    return result.returncode == 0


# The sizes, largest first, in which the program gives its windows its icon (made from an image of
# 512 by 512 or more, as every test variant has).
PROGRAM_ICON_SIZES = [(256, 256), (128, 128), (64, 64), (48, 48), (32, 32), (16, 16)]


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
        with connection(self._env) as display:
            try:
                return self._info(display)
            except _GONE:
                return None

    def _info(self, display):
        window = display.create_resource_object("window", self.id)
        root = display.screen().root
        attributes = window.get_attributes()
        geometry = window.get_geometry()
        origin = root.translate_coords(window, 0, 0)
        title = _text(_property(display, window, "_NET_WM_NAME"), "utf-8")
        if title is None:
            title = _text(_property(display, window, "WM_NAME"), "latin-1")
        state = _property(display, window, "_NET_WM_STATE")
        net_wm_state = set() if state is None else {display.get_atom_name(a) for a in state}
        wm_state = _property(display, window, "WM_STATE")
        wm_class = window.get_wm_class()
        return WindowInfo(
            id=self.id,
            viewable=attributes.map_state == X.IsViewable,
            x=origin.x,
            y=origin.y,
            width=geometry.width,
            height=geometry.height,
            input_output=attributes.win_class == X.InputOutput,
            override_redirect=bool(attributes.override_redirect),
            title=title,
            wm_class=tuple(wm_class) if wm_class else (),
            net_wm_state=net_wm_state,
            wm_state=_WM_STATES.get(int(wm_state[0])) if wm_state is not None and len(wm_state)
            else None,
        )

    def is_viewable(self):
        info = self.info()
        return bool(info and info.viewable)

    def property_digest(self, name):
        """A digest of the window's property `name`, or None when it has none."""
        with connection(self._env) as display:
            window = display.create_resource_object("window", self.id)
            value = _property(display, window, name)
        if value is None:
            return None
        data = value if isinstance(value, bytes) else value.tobytes()
        return hashlib.sha256(data).hexdigest()

    def icon_sizes(self):
        """The sizes (width, height) of the icons in the window's _NET_WM_ICON, in its order."""
        with connection(self._env) as display:
            window = display.create_resource_object("window", self.id)
            values = list(_property(display, window, "_NET_WM_ICON") or [])
        sizes = []
        while len(values) >= 2:
            width, height = values[0], values[1]
            sizes.append((width, height))
            values = values[2 + width * height:]
        return sizes

    def request_close(self):
        """Asks the window manager to close the window, as the title bar's close button does:
        the window manager then asks the program with WM_DELETE_WINDOW, exactly as when the user
        clicks that button."""
        with connection(self._env) as display:
            _send_to_root(display, self.id, "_NET_CLOSE_WINDOW", [0, _SOURCE_INDICATION_PAGER])

    def leave_fullscreen(self):
        """Asks the window manager to take the window out of fullscreen, as its own controls
        do."""
        with connection(self._env) as display:
            _send_to_root(display, self.id, "_NET_WM_STATE",
                          [0, _atom(display, "_NET_WM_STATE_FULLSCREEN"), 0,
                           _SOURCE_INDICATION_PAGER])

    def minimize(self):
        """Asks the window manager to minimize the window (the caller waits for it)."""
        with connection(self._env) as display:
            _send_to_root(display, self.id, "WM_CHANGE_STATE", [_ICONIC_STATE])

    def configure(self, **values):
        """Asks for a new position (x, y) or size (width, height) of the window, through the
        window manager as a program's own request goes (the caller waits for it)."""
        with connection(self._env) as display:
            display.create_resource_object("window", self.id).configure(**values)

    def activate(self):
        """Asks the window manager to make this the active window, and waits until it is. A
        request the window manager passes over (on a loaded machine it may still be busy with
        another window) is sent again."""
        deadline = time.monotonic() + ACTIVATE_TIMEOUT
        while True:
            with connection(self._env) as display:
                _send_to_root(display, self.id, "_NET_ACTIVE_WINDOW",
                              [_SOURCE_INDICATION_PAGER, X.CurrentTime])
            resend = time.monotonic() + ACTIVATE_RESEND
            while time.monotonic() < min(resend, deadline):
                if active_window(self._env) == self.id:
                    return
                time.sleep(0.05)
            if time.monotonic() >= deadline:
                raise TimeoutError(f"{self!r} was not activated within {ACTIVATE_TIMEOUT} s")

    def key(self, keys):
        """Activates the window and presses a key combination (e.g. "ctrl+q") on the keyboard."""
        self.activate()
        key(self._env, keys)

    def click(self, x, y, button=1):
        """Clicks at (x, y) in the window's own coordinates."""
        info = self.info()
        if info is None:
            raise RuntimeError(f"{self!r} is gone")
        click(self._env, info.x + x, info.y + y, button)


# Watching windows over one connection --------------------------------------------------------

# How often the reading thread looks at its stop flag while no event comes.
_IDLE = 0.05


@dataclass(frozen=True)
class Change:
    """One observed change of one window. `kind` is "mapped", "unmapped" (the window itself),
    "viewable" or "hidden" (the window and all its ancestors mapped, or no longer),
    "destroyed", or, for a property the watch was asked to follow, its name and "set" or
    "deleted" ("_NET_WM_ICON set"). `pid` is the window's _NET_WM_PID when it has one."""

    time: float
    window: int
    kind: str
    pid: int | None
    override_redirect: bool = False


class _DisplayReader:
    """A reader of one X display's events on a thread of its own (`_run`, which returns once
    `_stop` is set), ended by close() or by leaving its `with` block. Subclasses handle each
    event (`_handle`) and may hear of the display's loss (`_display_lost`)."""

    def _run(self):
        fd = self._display.fileno()
        while not self._stop.is_set():
            try:
                if not self._display.pending_events():
                    select.select([fd], [], [], _IDLE)
                    continue
                event = self._display.next_event()
                self._handle(event, time.monotonic())
                self._display.flush()
            except (xerror.ConnectionClosedError, OSError):
                # The X server went away (at the end of a test, or killed): nothing more comes.
                self._display_lost()
                return

    def _handle(self, event, received):
        raise NotImplementedError

    def _display_lost(self):
        pass

    def close(self):
        self._stop.set()
        self._thread.join(timeout=5)
        try:
            self._display.close()
        except (xerror.ConnectionClosedError, OSError):
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class XWatch(_DisplayReader):
    """Records the changes of the top-level windows of one X display until closed, and those of
    the properties named in `properties` on them."""

    def __init__(self, display_name, properties=()):
        self._display = xdisplay.Display(display_name)
        self._display.set_error_handler(lambda *args: None)  # windows vanish while we look
        self._root = self._display.screen().root
        self._pid_atom = self._display.intern_atom("_NET_WM_PID")
        self._properties = {self._display.intern_atom(name): name for name in properties}
        # Guards the record and the window table, which the reading thread writes and the test
        # reads; reentrant because recording happens while the table is being changed.
        self._changed = threading.Condition(threading.RLock())
        self._changes = []
        self._windows = {}  # id -> _Tracked
        self._stop = threading.Event()
        self._lost = False  # the X server closed the connection
        self._root.change_attributes(event_mask=X.SubstructureNotifyMask)
        for child in self._root.query_tree().children:
            self._track(child.id, override_redirect=None)
        self._display.flush()
        self._thread = threading.Thread(target=self._run, name="xwatch", daemon=True)
        self._thread.start()

    # Reading the record -------------------------------------------------------------------

    def changes(self, kind=None, pid=None, since=None):
        """The recorded changes in the order received, filtered by kind, window pid and the
        earliest time."""
        with self._changed:
            return [c for c in self._changes
                    if (kind is None or c.kind == kind) and (pid is None or c.pid == pid)
                    and (since is None or c.time >= since)]

    def wait_for(self, kind, pid=None, since=None, timeout=10.0):
        """The first change of `kind` (of a window of `pid`, received at or after `since`),
        waiting at most `timeout` seconds for it; raises TimeoutError otherwise."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                found = [c for c in self._changes
                         if c.kind == kind and (pid is None or c.pid == pid)
                         and (since is None or c.time >= since)]
                if found:
                    return found[0]
                if self._lost:
                    raise RuntimeError("the X server closed the connection")
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(f"no {kind} window (pid {pid}) within {timeout} s; "
                                       f"seen: {self._changes!r}")
                self._changed.wait(remaining)

    def viewable(self, pid=None):
        """The windows (of `pid`) that are viewable now, as far as the received events tell."""
        with self._changed:
            return {w for w, t in self._windows.items()
                    if t.viewable and (pid is None or t.pid == pid)}

    # The reading thread --------------------------------------------------------------------

    def _display_lost(self):
        with self._changed:
            self._lost = True
            self._changed.notify_all()

    def _handle(self, event, received):
        kind = event.type
        if kind == X.CreateNotify and event.parent == self._root:
            self._track(event.window.id, bool(event.override))
        elif kind in (X.MapNotify, X.UnmapNotify):
            # A top-level window's own events come once through its structure mask; those of
            # root's children come a second time through root's substructure mask.
            if event.event != event.window:
                return
            tracked = self._windows.get(event.window.id)
            if tracked is None:
                return
            mapped = kind == X.MapNotify
            if tracked.mapped != mapped:
                tracked.mapped = mapped
                if mapped and tracked.pid is None:
                    tracked.pid = self._pid_of(event.window.id)
                self._record(received, tracked, "mapped" if mapped else "unmapped")
            self._update_viewable(received)
        elif kind == X.ReparentNotify and event.event == event.window:
            self._update_viewable(received)
        elif kind == X.PropertyNotify and event.atom in self._properties:
            tracked = self._windows.get(event.window.id)
            if tracked is not None:
                state = "set" if event.state == X.PropertyNewValue else "deleted"
                self._record(received, tracked, f"{self._properties[event.atom]} {state}")
        elif kind == X.DestroyNotify and event.event == event.window:
            with self._changed:
                tracked = self._windows.pop(event.window.id, None)
            if tracked is not None:
                if tracked.viewable:
                    tracked.viewable = False
                    self._record(received, tracked, "hidden")
                self._record(received, tracked, "destroyed")

    def _track(self, window_id, override_redirect):
        """Follows a window's structure events; a window that got mapped before the selection
        took effect is caught up from its attributes."""
        window = self._display.create_resource_object("window", window_id)
        window.change_attributes(event_mask=X.StructureNotifyMask
                                 | (X.PropertyChangeMask if self._properties else 0))
        try:
            attributes = window.get_attributes()
        except (xerror.BadWindow, xerror.BadDrawable):
            return
        tracked = _Tracked(window_id, override_redirect
                           if override_redirect is not None
                           else bool(attributes.override_redirect))
        with self._changed:
            self._windows[window_id] = tracked
        if attributes.map_state != X.IsUnmapped:
            tracked.mapped = True
            tracked.pid = self._pid_of(window_id)
            self._record(time.monotonic(), tracked, "mapped")
            self._update_viewable(time.monotonic())

    def _pid_of(self, window_id):
        window = self._display.create_resource_object("window", window_id)
        try:
            prop = window.get_full_property(self._pid_atom, X.AnyPropertyType)
        except (xerror.BadWindow, xerror.BadAtom):
            return None
        return int(prop.value[0]) if prop is not None and len(prop.value) else None

    def _update_viewable(self, received):
        for tracked in list(self._windows.values()):
            if not tracked.mapped and not tracked.viewable:
                continue
            window = self._display.create_resource_object("window", tracked.id)
            try:
                viewable = window.get_attributes().map_state == X.IsViewable
            except (xerror.BadWindow, xerror.BadDrawable):
                viewable = False
            if viewable != tracked.viewable:
                tracked.viewable = viewable
                if viewable and tracked.pid is None:
                    tracked.pid = self._pid_of(tracked.id)
                self._record(received, tracked, "viewable" if viewable else "hidden")

    def _record(self, received, tracked, kind):
        with self._changed:
            self._changes.append(Change(received, tracked.id, kind, tracked.pid,
                                        tracked.override_redirect))
            self._changed.notify_all()


class _Tracked:
    def __init__(self, window_id, override_redirect):
        self.id = window_id
        self.override_redirect = override_redirect
        self.pid = None
        self.mapped = False
        self.viewable = False


class ClientWindow:
    """Looks at one client window's viewability and fullscreen state over a connection of its
    own: a look is one round trip to the X server, not a process, so looks stay dense on a
    loaded machine."""

    def __init__(self, display_name, window_id):
        self._display = xdisplay.Display(display_name)
        self._display.set_error_handler(lambda *args: None)
        self._window = self._display.create_resource_object("window", window_id)
        self._state = self._display.intern_atom("_NET_WM_STATE")
        self._fullscreen = self._display.intern_atom("_NET_WM_STATE_FULLSCREEN")

    def close(self):
        self._display.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def look(self):
        """(viewable, fullscreen) now; (False, False) for a window that is gone."""
        try:
            viewable = self._window.get_attributes().map_state == X.IsViewable
            prop = self._window.get_full_property(self._state, X.AnyPropertyType)
        except (xerror.BadWindow, xerror.BadDrawable):
            return False, False
        return viewable, prop is not None and self._fullscreen in prop.value

    def watch(self, condition, timeout, what):
        """Looks until `condition(viewable, fullscreen)` holds. Returns (missed_at, seen_at):
        when the last look that did not see it began, and when the first that saw it ended."""
        missed_at = time.monotonic()
        deadline = missed_at + timeout
        while True:
            started = time.monotonic()
            if condition(*self.look()):
                return missed_at, time.monotonic()
            missed_at = started
            if started > deadline:
                raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
            time.sleep(0.005)


class StartupInfoWatch(_DisplayReader):
    """Records the startup-notification messages (_NET_STARTUP_INFO_BEGIN and _NET_STARTUP_INFO
    client messages, 20 bytes each, sent to the root window) of one X display until closed, each
    message reassembled from its pieces as the text the sender sent ("remove: ID=...")."""

    def __init__(self, display_name):
        self._display = xdisplay.Display(display_name)
        self._display.set_error_handler(lambda *args: None)
        self._begin = self._display.intern_atom("_NET_STARTUP_INFO_BEGIN")
        self._more = self._display.intern_atom("_NET_STARTUP_INFO")
        self._changed = threading.Condition()
        self._messages = []
        self._partial = {}  # sending window -> bytes so far
        self._stop = threading.Event()
        self._display.screen().root.change_attributes(event_mask=X.PropertyChangeMask)
        self._display.flush()
        self._thread = threading.Thread(target=self._run, name="startup-info", daemon=True)
        self._thread.start()

    def messages(self):
        with self._changed:
            return list(self._messages)

    def wait_for(self, text, timeout):
        """Waits until the message `text` has been received; raises TimeoutError otherwise."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while text not in self._messages:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(f"no startup message {text!r} within {timeout} s; "
                                       f"seen: {self._messages!r}")
                self._changed.wait(remaining)

    def _handle(self, event, received):
        if event.type != X.ClientMessage or event.client_type not in (self._begin, self._more):
            return
        _, data = event.data
        sender = event.window.id
        so_far = b"" if event.client_type == self._begin else self._partial.get(sender)
        if so_far is None:
            return
        so_far += bytes(data)
        if b"\0" in so_far:
            self._partial.pop(sender, None)
            with self._changed:
                self._messages.append(so_far.split(b"\0", 1)[0].decode("utf-8", "replace"))
                self._changed.notify_all()
        else:
            self._partial[sender] = so_far
