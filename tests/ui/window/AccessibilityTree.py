#!/usr/bin/python3
# Reads a running program's accessibility tree over AT-SPI, as a screen reader
# does, and checks that the elements a user must find are there with their
# names: usage AccessibilityTree.py PROGRAM_NAME EXPECTED...
# Each EXPECTED is "role=name" (role as AT-SPI names it, e.g. "push button");
# "progress bar~" asks for a progress bar with a value; "!role=name" asks that
# no such element is shown. Elements a screen reader skips (not visible) are
# left out, with everything below them.
import sys
import time

import pyatspi


def find_application(name, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for application in pyatspi.Registry.getDesktop(0):
            if application is not None and application.name == name:
                return application
        time.sleep(0.2)
    return None


def walk(node, found, depth=0):
    if depth > 60:
        return
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is None:
            continue
        if not child.getState().contains(pyatspi.STATE_VISIBLE):
            continue
        value = None
        try:
            value = child.queryValue().currentValue
        except NotImplementedError:
            pass
        found.append((child.getRoleName(), child.name, child.description, value))
        walk(child, found, depth + 1)


def main():
    program, expected = sys.argv[1], sys.argv[2:]
    application = find_application(program, 30)
    if application is None:
        print(f"{program} never showed up on the accessibility bus")
        return 1
    found = []
    # The tree fills in as the window is laid out: look again for a while.
    deadline = time.monotonic() + 20
    missing = expected
    while missing and time.monotonic() < deadline:
        found = []
        walk(application, found)
        missing = [e for e in expected if not matches(e, found)]
        if missing:
            time.sleep(0.5)
    for role, name, description, value in found:
        print(f"  {role}: {name!r}" + (f" ({description!r})" if description else "")
              + ("" if value is None else f" value {value}"))
    for entry in missing:
        print(f"missing: {entry}")
    return 1 if missing else 0


def matches(entry, found):
    if entry.startswith("!"):
        return not matches(entry[1:], found)
    if entry.endswith("~"):
        role = entry[:-1]
        return any(r == role and v is not None for r, _, _, v in found)
    role, _, name = entry.partition("=")
    return any(r == role and n == name for r, n, _, _ in found)


if __name__ == "__main__":
    sys.exit(main())
