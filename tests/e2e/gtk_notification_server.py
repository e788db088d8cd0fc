"""GNOME Shell's own notification interface (org.gtk.Notifications) on the session bus, which
GIO's notification support hands notifications to where it is present; run with the system's
Python (it needs PyGObject). It takes every AddNotification and RemoveNotification call and
writes each as one JSON line to standard output: {"method": name, "app": the application id,
"title": the notification's title (AddNotification only)}. The line {"ready": true} comes once
it owns its name.
"""

import json

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.gtk.Notifications"
PATH = "/org/gtk/Notifications"
XML = """<node><interface name="org.gtk.Notifications">
  <method name="AddNotification"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="a{sv}" direction="in"/></method>
  <method name="RemoveNotification"><arg type="s" direction="in"/><arg type="s" direction="in"/>
  </method>
</interface></node>"""


def main():
    def on_call(connection, sender, path, interface, method, parameters, invocation):
        line = {"method": method, "app": parameters[0]}
        if method == "AddNotification":
            line["title"] = parameters[2].get("title", "")
        print(json.dumps(line), flush=True)
        invocation.return_value(None)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, node.interfaces[0], on_call, None, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print(json.dumps({"ready": True}), flush=True),
                                   lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
