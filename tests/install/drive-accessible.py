# SPDX-License-Identifier: GPL-3.0-or-later
"""Adds a pair through the program's accessibility tree (AT-SPI), as a screen reader's
user would: selects the "Добавить" tab, fills "Она:" and "Ты:" and presses "Добавить".
For a display server that takes no synthetic input, such as a headless Wayland
compositor.

    python3 drive-accessible.py <pid> <she> <he>

Prints what it did, one line each; exits non-zero when a control is missing.
"""
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def descendants(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from descendants(child)


def application(pid, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid:
                return app
        time.sleep(0.2)
    return None


def press(node):
    # Atspi 2.46 offers the action's name only through the call it marks deprecated.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        names = [Atspi.Action.get_action_name(node, i)
                 for i in range(Atspi.Action.get_n_actions(node))]
    for wanted in ("press", "Press", "click", "activate"):
        if wanted in names:
            Atspi.Action.do_action(node, names.index(wanted))
            return
    Atspi.Action.do_action(node, 0)


def one(nodes, what, accept):
    found = [n for n in nodes if accept(n)]
    if not found:
        print(f"no {what}")
        sys.exit(1)
    return found[0]


def main():
    pid, she, he = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    app = application(pid, 30)
    if app is None:
        print("no application with that process id on the accessibility bus")
        sys.exit(1)
    print("application", app.get_name())
    nodes = list(descendants(app))
    tab = one(nodes, "tab Добавить",
              lambda n: n.get_role() == Atspi.Role.PAGE_TAB and n.get_name() == "Добавить")
    press(tab)
    print("tab selected")
    nodes = list(descendants(app))
    page = one(nodes, "page Добавить",
               lambda n: n.get_name() == "Добавить"
               and n.get_role() not in (Atspi.Role.PAGE_TAB, Atspi.Role.PUSH_BUTTON))
    inside = list(descendants(page))
    for name, text in (("Она:", she), ("Ты:", he)):
        memo = one(inside, f"text {name}",
                   lambda n, name=name: n.get_name() == name
                   and "EditableText" in n.get_interfaces())
        Atspi.EditableText.set_text_contents(memo, text)
        print("typed", name)
    button = one(inside, "button Добавить",
                 lambda n: n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name() == "Добавить")
    press(button)
    print("pressed Добавить")


main()
