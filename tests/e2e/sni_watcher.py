"""A tray host of the test's own on the private session bus: a StatusNotifierWatcher that records
the items that register, and a client that talks to an item and its D-Bus menu as a tray host
does (Activate on a left click, GetLayout, a "clicked" event on a menu entry)."""

import threading
import time

from gi.repository import Gio, GLib

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>"""


def connect(address):
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


class Watcher:
    """Runs the watcher on a thread of its own until close()."""

    def __init__(self, bus_address):
        self.items = []  # (sender, service) in the order they registered
        self._lock = threading.Lock()
        self._ready = threading.Event()
        self._error = None
        self._loop = None
        self._thread = threading.Thread(target=self._run, args=(bus_address,), daemon=True)
        self._thread.start()
        if not self._ready.wait(10):
            raise RuntimeError("the test's tray host did not start")
        if self._error:
            raise RuntimeError(f"the test's tray host failed: {self._error}")

    def _run(self, address):
        context = GLib.MainContext()
        context.push_thread_default()
        try:
            self._connection = connect(address)
            info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
            self._connection.register_object(
                "/StatusNotifierWatcher", info, self._on_call, self._on_property, None)
            reply = self._connection.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", GLib.Variant("(su)", (WATCHER_NAME, 4)), None,
                Gio.DBusCallFlags.NONE, 5000, None)
            if reply.unpack()[0] != 1:
                raise RuntimeError(f"could not own {WATCHER_NAME}")
            self._loop = GLib.MainLoop(context)
        except Exception as error:  # noqa: BLE001 - reported to the constructor
            self._error = error
            self._ready.set()
            return
        self._ready.set()
        self._loop.run()
        self._connection.close_sync(None)
        context.pop_thread_default()

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            with self._lock:
                self.items.append((sender, params.unpack()[0]))
        invocation.return_value(None)

    def _on_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            with self._lock:
                return GLib.Variant("as", [s for _, s in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def wait_for_item(self, timeout=10):
        """The (sender, service) of the first item that registered."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                if self.items:
                    return self.items[0]
            time.sleep(0.05)
        raise TimeoutError(f"no tray item registered within {timeout} s")

    def close(self):
        if self._loop is not None:
            self._loop.quit()
        self._thread.join(5)


class ItemClient:
    """Talks to one registered item, as a tray host does."""

    def __init__(self, bus_address, service):
        self.connection = connect(bus_address)
        self.service = service
        self.path = "/StatusNotifierItem"

    def _call(self, path, interface, method, args, reply_type=None):
        return self.connection.call_sync(self.service, path, interface, method, args,
                                         GLib.VariantType(reply_type) if reply_type else None,
                                         Gio.DBusCallFlags.NONE, 5000, None)

    def property(self, name):
        reply = self._call(self.path, "org.freedesktop.DBus.Properties", "Get",
                           GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)))
        return reply.unpack()[0]

    def activate(self):
        self._call(self.path, "org.kde.StatusNotifierItem", "Activate",
                   GLib.Variant("(ii)", (10, 10)))

    def menu_entries(self):
        """[(id, label, enabled)] of the menu's top level, in order."""
        menu_path = self.property("Menu")
        reply = self._call(menu_path, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])))
        _, (_, _, children) = reply.unpack()
        return [(child[0], child[1].get("label"), child[1].get("enabled", True))
                for child in children]

    def click(self, label):
        """Sends the "clicked" event to the menu entry with that label."""
        menu_path = self.property("Menu")
        for entry_id, entry_label, _ in self.menu_entries():
            if entry_label == label:
                self._call(menu_path, "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (entry_id, "clicked", GLib.Variant("s", ""),
                                                   int(time.time()) & 0xFFFFFFFF)))
                return
        raise KeyError(f"no menu entry labelled {label!r}")

    def close(self):
        self.connection.close_sync(None)
