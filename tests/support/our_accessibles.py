#!/usr/bin/env python3
# Reads a program's accessible objects over the accessibility bus, as a screen reader
# does: prints each object of the given roles that is showing as
# "role|name|x|y|width|height|selected" (screen coordinates; selected 1 or 0), or with
# "--press NAME" presses the first object of that name and prints "pressed". Prints "no
# program" while the program is not on the bus yet.
#   our_accessibles.py PID ROLE...   (see accessibles.h)
#   our_accessibles.py PID --press NAME
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 40


def walk(node, depth=0):
    if node is None or depth > MAX_DEPTH:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from walk(node.get_child_at_index(i), depth + 1)


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def program(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def main():
    pid = int(sys.argv[1])
    app = program(pid)
    if app is None:
        print("no program")
        return 1
    if sys.argv[2] == "--press":
        for node in walk(app):
            if node.get_name() == sys.argv[3]:
                Atspi.Action.do_action(node, 0)
                print("pressed")
                return 0
        print("not found")
        return 1
    roles = set(sys.argv[2:])
    for node in walk(app):
        if node.get_role_name() in roles and showing(node):
            box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
            selected = int(node.get_state_set().contains(Atspi.StateType.SELECTED))
            print(f"{node.get_role_name()}|{node.get_name()}|{box.x}|{box.y}|{box.width}|{box.height}|{selected}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
