# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints the text of every label the program with the given process id shows, one a
line, as a screen reader reads them (AT-SPI).

    python3 labels.py <pid>
"""
import sys
import time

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


app = application(int(sys.argv[1]), 30)
if app is None:
    print("no application with that process id on the accessibility bus", file=sys.stderr)
    sys.exit(1)
for node in descendants(app):
    if node.get_role() == Atspi.Role.LABEL:
        print(node.get_name())
