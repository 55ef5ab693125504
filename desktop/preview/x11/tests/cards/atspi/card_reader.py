#!/usr/bin/env python3
# Reads a program's screenshot card over the accessibility bus, as a screen reader
# would: prints each button of the card named "Screenshot preview" as "role|name", and
# with a button name given presses that button and prints "pressed".
#   card_reader.py PID [BUTTON]
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_card(node, depth=0):
    if node is None or depth > 8:
        return None
    if node.get_name() == "Screenshot preview":
        return node
    for i in range(node.get_child_count()):
        found = find_card(node.get_child_at_index(i), depth + 1)
        if found is not None:
            return found
    return None


def main():
    pid = int(sys.argv[1])
    press = sys.argv[2] if len(sys.argv) > 2 else None
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_process_id() != pid:
            continue
        card = find_card(app)
        if card is None:
            continue
        for j in range(card.get_child_count()):
            button = card.get_child_at_index(j)
            print(f"{button.get_role_name()}|{button.get_name()}")
            if button.get_name() == press:
                Atspi.Action.do_action(button, 0)
                print("pressed")
        return 0
    print("no card")
    return 1


if __name__ == "__main__":
    sys.exit(main())
