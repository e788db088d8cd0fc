"""A test peer on the private session bus, run with the system's Python (it needs PyGObject):
reads one JSON request per line on standard input and answers with one JSON line.

It records the launcher entry signals (com.canonical.Unity.LauncherEntry.Update) it sees and
talks to python3-dbusmock's notification daemon mock: the calls the program made on it, signals
emitted as the server, and signals emitted from this peer's own connection (a peer that is not
the server).

Requests: {"op": "launcher"} -> the recorded launcher entry signals;
{"op": "calls"} -> the mock's method calls; {"op": "emit", "member": ..., "signature": ...,
"args": [...]} -> the mock emits the signal; {"op": "forge", ...} -> this peer emits it.
"""

import json
import sys
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
MOCK = "org.freedesktop.DBus.Mock"


def plain(value):
    """A D-Bus value as JSON; byte arrays (image data) become their length."""
    if isinstance(value, GLib.Variant):
        if value.get_type_string() == "ay":
            return {"bytes": value.n_children()}
        if value.get_type_string().startswith("("):
            return [plain(value.get_child_value(i)) for i in range(value.n_children())]
        if value.get_type_string().startswith("a{"):
            return {value.get_child_value(i).get_child_value(0).unpack():
                    plain(value.get_child_value(i).get_child_value(1))
                    for i in range(value.n_children())}
        if value.get_type_string() == "v":
            return plain(value.get_variant())
        if value.get_type_string().startswith("a"):
            return [plain(value.get_child_value(i)) for i in range(value.n_children())]
        return value.unpack()
    return value


def main():
    bus = Gio.DBusConnection.new_for_address_sync(
        GLib.getenv("DBUS_SESSION_BUS_ADDRESS"),
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    launcher = []
    lock = threading.Lock()

    def on_launcher(connection, sender, path, interface, member, parameters):
        with lock:
            launcher.append({"path": path, "args": plain(parameters)})

    bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                         Gio.DBusSignalFlags.NONE, on_launcher)
    loop = GLib.MainLoop()
    threading.Thread(target=loop.run, daemon=True).start()

    def call(name, path, interface, method, params, reply):
        return bus.call_sync(name, path, interface, method, params,
                             GLib.VariantType(reply) if reply else None,
                             Gio.DBusCallFlags.NONE, 5000, None)

    print(json.dumps({"ready": bus.get_unique_name()}), flush=True)
    for line in sys.stdin:
        request = json.loads(line)
        op = request["op"]
        try:
            if op == "launcher":
                with lock:
                    answer = list(launcher)
            elif op == "calls":
                reply = call(NAME, PATH, MOCK, "GetCalls", None, "(a(tsav))")
                answer = [{"method": c.get_child_value(1).unpack(),
                           "args": [plain(a) for a in
                                    plain(c.get_child_value(2))]}
                          for c in [reply.get_child_value(0).get_child_value(i)
                                    for i in range(reply.get_child_value(0).n_children())]]
            elif op == "emit":
                args = GLib.Variant("(" + request["signature"] + ")", tuple(request["args"]))
                values = [args.get_child_value(i) for i in range(args.n_children())]
                call(NAME, PATH, MOCK, "EmitSignal",
                     GLib.Variant("(sssav)", (NAME, request["member"], request["signature"],
                                              values)), None)
                answer = True
            elif op == "forge":
                bus.emit_signal(None, PATH, NAME, request["member"],
                                GLib.Variant("(" + request["signature"] + ")",
                                             tuple(request["args"])))
                bus.flush_sync(None)
                answer = True
            else:
                answer = {"error": f"unknown op {op}"}
        except GLib.Error as error:
            answer = {"error": error.message}
        print(json.dumps({"answer": answer}), flush=True)


if __name__ == "__main__":
    main()
