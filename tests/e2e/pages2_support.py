"""Shared pieces of the page-script end-to-end tests (test_pages2.py): reading a pixel of the
screen, leaving fullscreen through the window manager, and the test case that starts a variant on
its fixture page with a page driver.
"""

import ctypes

import harness
import xwindows
from harness import FixtureServer
from test_bridge import PageDriver

PORT = 18800
OTHER_PORT = 18801
IMMERSIVE_PORT = 18810
ORIGIN = f"http://127.0.0.1:{PORT}"
OTHER_ORIGIN = f"http://127.0.0.1:{OTHER_PORT}"
PAGE = "/pages2/page.html"
START_TIMEOUT = 30
# Generous: the page sees a key only after the X server, the program and the engine have
# passed it on, each of which a loaded machine may hold up for seconds.
KEY_TIMEOUT = 30


# ---- X helpers: a pixel of the screen and the window manager's fullscreen switch ---------------

def _x11():
    lib = xwindows._x11()
    lib.XGetImage.restype = ctypes.c_void_p
    lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    lib.XFree.argtypes = [ctypes.c_void_p]
    return lib


class _XImageHead(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte))]


def screen_pixel(display_name, x, y):
    """The (red, green, blue) of the root window's pixel at (x, y) on a 24-bit screen."""
    lib = _x11()
    display = lib.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f"cannot open X display {display_name}")
    try:
        all_planes = (1 << 64) - 1
        image = lib.XGetImage(display, lib.XDefaultRootWindow(display), x, y, 1, 1, all_planes, 2)
        if not image:
            raise RuntimeError("XGetImage failed")
        head = _XImageHead.from_address(image)
        blue, green, red = head.data[0], head.data[1], head.data[2]
        lib.XFree(ctypes.cast(head.data, ctypes.c_void_p))
        lib.XFree(image)
        return (red, green, blue)
    finally:
        lib.XCloseDisplay(display)


def leave_fullscreen_through_window_manager(display_name, window_id):
    """Asks the window manager to take the window out of fullscreen, as its own controls do."""
    lib = _x11()
    display = lib.XOpenDisplay(display_name.encode())
    try:
        event = xwindows._XEvent()
        event.xclient.type = xwindows._CLIENT_MESSAGE
        event.xclient.send_event = 1
        event.xclient.display = display
        event.xclient.window = window_id
        event.xclient.message_type = lib.XInternAtom(display, b"_NET_WM_STATE", 0)
        event.xclient.format = 32
        event.xclient.data[0] = 0  # _NET_WM_STATE_REMOVE
        event.xclient.data[1] = lib.XInternAtom(display, b"_NET_WM_STATE_FULLSCREEN", 0)
        event.xclient.data[2] = 0
        event.xclient.data[3] = xwindows._SOURCE_INDICATION_PAGER
        lib.XSendEvent(display, lib.XDefaultRootWindow(display), 0,
                       xwindows._SUBSTRUCTURE_REDIRECT_MASK | xwindows._SUBSTRUCTURE_NOTIFY_MASK,
                       ctypes.byref(event))
        lib.XFlush(display)
    finally:
        lib.XCloseDisplay(display)


class PageScripts(harness.E2ETestCase):
    port = PORT
    variant = "pages2-main"
    origin = ORIGIN
    start_path = PAGE

    def setUp(self):
        super().setUp()
        self.other_server = FixtureServer(OTHER_PORT, harness.SITE_DIR)
        self.addCleanup(self.other_server.close)
        self.watch_site_errors(self.server, self.other_server)
        self.driver = PageDriver([self.server, self.other_server])
        self.app = self.env.start_app(self.variant)
        self.page = self.driver.new_page(lambda p: p.href == self.origin + self.start_path)
        self.window, _ = self.app.wait_for_visible_window(START_TIMEOUT)

    def info(self):
        return self.window.info()

    def wait_fullscreen(self, want, timeout=10):
        return harness.wait_until(lambda: self.info().fullscreen == want or None, timeout,
                                  f"the window's fullscreen to be {want}")

    def keyups(self):
        """How many key releases the page has seen; counting starts at the first call."""
        return self.page.value("""
            if (!window.__testKeyups) {
              window.__testKeyups = { count: 0 };
              window.addEventListener("keyup", () => { window.__testKeyups.count++; }, true);
            }
            return window.__testKeyups.count;""")

    def wait_keyups(self, count):
        """Waits until the page has seen `count` key releases in all. A key's release reaches the
        page after its press has been handled there, so what the press did can be checked at
        once, however loaded the machine is."""
        harness.wait_until(lambda: self.page.value("return window.__testKeyups.count;") >= count,
                           KEY_TIMEOUT, "the page to see the keys")

    def key(self, keys, wait=True):
        before = self.keyups() if wait else 0
        self.window.key(keys)
        if wait:
            self.wait_keyups(before + len(keys.split("+")))

    def ctrl_key(self, key, wait=True):
        """Control held around a whole press and release of `key`, as a user types a shortcut
        (xdotool's "key ctrl+x" lets go of Control first, and these shortcuts act on release).
        Without `wait` (a key that replaces the page) nothing waits for the page to see it."""
        before = self.keyups() if wait else 0
        self.window.activate()
        xwindows.run_tool(["xdotool", "keydown", "ctrl", "key", key, "keyup", "ctrl"],
                          self.env.vars)
        if wait:
            self.wait_keyups(before + 2)

    def type_text(self, text):
        before = self.keyups()
        xwindows.run_tool(["xdotool", "type", "--delay", "30", text], self.env.vars)
        self.wait_keyups(before + len(text))

    def reload_page(self):
        self.page.value("setTimeout(() => location.reload(), 0);")
        self.page = self.driver.new_page(lambda p: p.href == self.origin + self.start_path)
