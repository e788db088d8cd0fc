"""A program of its own that offers files to drag, as a file manager does: one window filled by
a drag source whose drag carries `text/uri-list` with the URIs given on the command line. It
prints "ready" once its window is shown, then "begin" when a drag starts, "failed" when the
target refused it and "end" when it is over. Runs with the system's Python and its GTK
bindings.

Usage: drag_source.py URI...
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    uris = sys.argv[1:]
    window = Gtk.Window(title="drag source")
    window.set_default_size(200, 200)
    window.move(0, 0)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    window.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                         [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)

    def on_get(_widget, _context, data, _info, _time):
        data.set_uris(uris)

    area.connect("drag-data-get", on_get)
    area.connect("drag-begin", lambda *_args: print("begin", flush=True))
    area.connect("drag-failed", lambda *_args: print("failed", flush=True) or False)
    area.connect("drag-end", lambda *_args: print("end", flush=True))
    window.connect("destroy", Gtk.main_quit)

    def on_map(*_args):
        print("ready", flush=True)

    window.connect("map-event", on_map)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
