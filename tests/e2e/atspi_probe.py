"""Reads and drives a program's dialog through the accessibility tree (AT-SPI), as a screen
reader would. Run with the system's Python (it needs the GObject bindings) in the test's
environment:

    atspi_probe.py dump  <pid> <title-prefix>   prints the dialog as JSON, or null when none
    atspi_probe.py press <pid> <title-prefix> <button name>
    atspi_probe.py passwords <pid> ""              prints the number of password fields showing
                                                   in all the program's windows
    atspi_probe.py names <pid> <role name>       prints the names of the program's nodes of
                                                 that role ("menu", "heading", "link" ...)
    atspi_probe.py menu  <pid> <menu> <item>     clicks the item of the menu bar's menu
    atspi_probe.py live  <pid> ""                prints the program's live regions: for each
                                                 its politeness, role and text

A node that goes away while the tree is read (a window closing, a page replacing its content)
makes the command print null, as for nothing found: callers poll again.

"dump" gives the window's name, the texts of its labels in order, the names of its buttons and,
for each text field in order, whether it hides its text and whether it has the focus.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            if app.get_process_id() == pid:
                return app
        except gi.repository.GLib.Error:
            continue
    return None


def find_window(pid, prefix):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            if app.get_process_id() != pid:
                continue
        except gi.repository.GLib.Error:
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is not None and (window.get_name() or "").startswith(prefix):
                return window
    return None


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def dump(window):
    labels, buttons, fields = [], [], []
    for node in walk(window):
        role = node.get_role()
        states = node.get_state_set()
        if role == Atspi.Role.LABEL and states.contains(Atspi.StateType.SHOWING):
            labels.append(node.get_name())
        elif role == Atspi.Role.PUSH_BUTTON and states.contains(Atspi.StateType.SHOWING):
            buttons.append(node.get_name())
        elif role in (Atspi.Role.TEXT, Atspi.Role.PASSWORD_TEXT, Atspi.Role.ENTRY):
            fields.append({"hidden": role == Atspi.Role.PASSWORD_TEXT,
                           "focused": states.contains(Atspi.StateType.FOCUSED)})
    return {"title": window.get_name(), "labels": labels, "buttons": buttons, "fields": fields}


def password_fields(pid):
    """Password fields showing anywhere in the program, inside a web view too (the engine's
    own sign-in dialog is drawn in the web view, not in a window of its own)."""
    desktop = Atspi.get_desktop(0)
    count = 0
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except gi.repository.GLib.Error:
            continue
        for node in walk_tolerant(app):
            try:
                if (node.get_role() == Atspi.Role.PASSWORD_TEXT
                        and node.get_state_set().contains(Atspi.StateType.SHOWING)):
                    count += 1
            except gi.repository.GLib.Error:
                continue  # a node that went away meanwhile (the page changes under the walk)
    return count


def walk_tolerant(node):
    yield node
    try:
        children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except gi.repository.GLib.Error:
        return
    for child in children:
        if child is not None:
            yield from walk_tolerant(child)


def click(node):
    """Runs the node's "click" action, as a screen reader's user does."""
    action = node.get_action_iface()
    for k in range(action.get_n_actions()):
        if action.get_action_name(k) == "click":
            return action.do_action(k)
    return False


def press(window, name):
    for node in walk(window):
        if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == name:
            return click(node)
    return False


def names(app, role_name):
    """The names of the application's nodes of one role, in the order of the tree."""
    return [node.get_name() for node in walk(app) if node.get_role_name() == role_name]


def click_menu_item(app, menu_name, item_name):
    """Clicks an item of one of the menu bar's menus, as a screen reader's user does."""
    for menu in walk(app):
        if menu.get_role() != Atspi.Role.MENU or menu.get_name() != menu_name:
            continue
        for node in walk(menu):
            if node.get_role() == Atspi.Role.MENU_ITEM and node.get_name() == item_name:
                return click(node)
    return False


def live_regions(pid):
    """The live regions anywhere in the program (the page's content too, whose accessible objects
    belong to the engine's web process): each node that says it is one (its "live" attribute),
    with that attribute, its role and its text."""
    app = find_application(pid)
    if app is None:
        return None
    regions = []
    for node in walk_tolerant(app):
        try:
            live = (node.get_attributes() or {}).get("live")
            if not live:
                continue
            text = node.get_text_iface()
            regions.append({"live": live, "role": node.get_role_name(),
                            "text": text.get_text(0, -1) if text else node.get_name()})
        except gi.repository.GLib.Error:
            continue  # a node that went away meanwhile
    return regions


def main():
    try:
        run(sys.argv[1], int(sys.argv[2]), sys.argv[3])
    except gi.repository.GLib.Error:
        print(json.dumps(None))


def run(command, pid, prefix):
    if command == "live":
        print(json.dumps(live_regions(pid)))
        return
    if command == "passwords":
        print(json.dumps(password_fields(pid)))
        return
    if command in ("names", "menu"):
        app = find_application(pid)
        if app is None:
            print(json.dumps(None))
        elif command == "names":
            print(json.dumps(names(app, prefix)))
        else:
            print(json.dumps(bool(click_menu_item(app, prefix, sys.argv[4]))))
        return
    window = find_window(pid, prefix)
    if command == "dump":
        print(json.dumps(dump(window) if window is not None else None))
    elif command == "press":
        print(json.dumps(bool(window is not None and press(window, sys.argv[4]))))
    else:
        raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    main()
