"""The program's windows as the X server reports them, from one connection held for a whole run.

Polling with the X tools starts a process per look; on a loaded machine the looks grow sparse
and the moment a window changed is known only to within the gap between two of them. `XWatch`
instead holds one connection, asks the server for the structure events of every top-level
window (those there already and every one created later) and records each map, unmap and change
of viewability as it arrives, with the time it was received (time.monotonic(), the clock of the
fixture server's request log). A thread of its own waits on the connection, so an event is
received within a scheduling delay of the change it reports, and never before it: "received
after T" never fails for a change that happened after T, however slow the machine.

Uses python-xlib (the Debian package python3-xlib).
"""

import select
import sys
import threading
import time
from dataclasses import dataclass

try:
    from Xlib import X, display as xdisplay, error as xerror
except ImportError:
    # The Debian package installs for the system's interpreter; a python3 of another origin
    # (a version manager's) can use its pure-Python modules just as well.
    sys.path.append("/usr/lib/python3/dist-packages")
    from Xlib import X, display as xdisplay, error as xerror

# How often the reading thread looks at its stop flag while no event comes.
_IDLE = 0.05


@dataclass(frozen=True)
class Change:
    """One observed change of one window. `kind` is "mapped", "unmapped" (the window itself),
    "viewable" or "hidden" (the window and all its ancestors mapped, or no longer), or
    "destroyed". `pid` is the window's _NET_WM_PID when it has one."""

    time: float
    window: int
    kind: str
    pid: int | None
    override_redirect: bool = False


class XWatch:
    """Records the changes of the top-level windows of one X display until closed."""

    def __init__(self, display_name):
        self._display = xdisplay.Display(display_name)
        self._display.set_error_handler(lambda *args: None)  # windows vanish while we look
        self._root = self._display.screen().root
        self._pid_atom = self._display.intern_atom("_NET_WM_PID")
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
                with self._changed:
                    self._lost = True
                    self._changed.notify_all()
                return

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
        window.change_attributes(event_mask=X.StructureNotifyMask)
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
