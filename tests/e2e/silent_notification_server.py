"""A notification server on the session bus that takes every call and leaves some unanswered, as
a hung or overloaded desktop service does; run with the system's Python (it needs PyGObject).

Notify is never answered. GetServerInformation and GetCapabilities are answered unless
--no-info is given. Each call is written to standard output as one JSON line:
{"method": name, "time": the CLOCK_MONOTONIC seconds when it arrived}. Unanswered calls are
kept, so that no error reply goes back for them either. The line {"ready": true} comes once the
server owns its name.
"""

import json
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
XML = """<node><interface name="org.freedesktop.Notifications">
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>"""


def main():
    answer_info = "--no-info" not in sys.argv[1:]
    held = []

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        print(json.dumps({"method": method, "time": time.monotonic()}), flush=True)
        if method == "GetServerInformation" and answer_info:
            invocation.return_value(GLib.Variant("(ssss)", ("silent", "tests", "1", "1.2")))
        elif method == "GetCapabilities" and answer_info:
            invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
        elif method == "CloseNotification":
            invocation.return_value(None)
        else:
            held.append(invocation)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, node.interfaces[0], on_call, None, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print(json.dumps({"ready": True}), flush=True)

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired,
                                   lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
