"""The desktop portal's settings interface (org.freedesktop.portal.Desktop,
org.freedesktop.portal.Settings) on the session bus, as GNOME's and KDE's portals offer it, with one
setting: org.freedesktop.appearance color-scheme. Run with the system's Python (it needs
PyGObject).

Usage: settings_portal.py SCHEME [--no-read-one]. SCHEME is the starting colour scheme (0 no
preference, 1 dark, 2 light). --no-read-one leaves out ReadOne, as portals before version 2 do;
Read then answers with the value wrapped twice, as those portals did. Each line on standard input
is a new scheme: it is stored and announced with SettingChanged. Calls are written to standard
output as JSON lines {"method": name}; {"ready": true} comes once the name is owned and
{"changed": scheme} after each signal.
"""

import json
import sys
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.Settings"
NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"


def interface_xml(read_one):
    read_one_xml = """<method name="ReadOne"><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="v" direction="out"/></method>""" if read_one else ""
    return f"""<node><interface name="{INTERFACE}">
      {read_one_xml}
      <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
        <arg type="v" direction="out"/></method>
      <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
      <property name="version" type="u" access="read"/>
    </interface></node>"""


def main():
    scheme = [int(sys.argv[1])]
    read_one = "--no-read-one" not in sys.argv[2:]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        print(json.dumps({"method": method}), flush=True)
        space, key = parameters.unpack()
        if (space, key) != (NAMESPACE, KEY):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                         "Requested setting not found")
            return
        value = GLib.Variant("u", scheme[0])
        if method == "Read" and not read_one:
            value = GLib.Variant("v", value)
        invocation.return_value(GLib.Variant("(v)", (value,)))

    def on_property(connection, sender, path, interface, name):
        return GLib.Variant("u", 2 if read_one else 1)

    node = Gio.DBusNodeInfo.new_for_xml(interface_xml(read_one))
    bus.register_object(PATH, node.interfaces[0], on_call, on_property, None)
    loop = GLib.MainLoop()

    def change(value):
        scheme[0] = value
        bus.emit_signal(None, PATH, INTERFACE, "SettingChanged",
                        GLib.Variant("(ssv)", (NAMESPACE, KEY, GLib.Variant("u", value))))
        bus.flush_sync(None)
        print(json.dumps({"changed": value}), flush=True)

    def read_input():
        for line in sys.stdin:
            if line.strip():
                GLib.idle_add(change, int(line))
        GLib.idle_add(loop.quit)

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print(json.dumps({"ready": True}), flush=True),
                                   lambda *_: loop.quit())
    threading.Thread(target=read_input, daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()
