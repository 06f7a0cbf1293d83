#!/usr/bin/python3
# Reads a running program's accessibility tree over AT-SPI, as a screen reader
# does, and checks that the elements a user must find are there with their
# names: usage AccessibilityTree.py PROGRAM_NAME EXPECTED..., or
# AccessibilityTree.py PROGRAM_NAME --checks FILE STATE for the lines after
# "state STATE" in FILE, up to the next state.
# Each EXPECTED is "role=name" (role as AT-SPI names it, e.g. "push button");
# "role=name|description" also asks for that description (empty for none);
# "progress bar~" asks for a progress bar with a value; "!role=name" asks that
# no such element is shown; "A>B" asks for an element A with an element B
# somewhere inside it. Elements a screen reader skips (not visible) are left
# out, with everything below them.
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
        inside = []
        found.append((child.getRoleName(), child.name, child.description, value, inside, depth))
        walk(child, inside, depth + 1)


def expectations(checks, state):
    expected, inside = [], False
    with open(checks, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("state "):
                inside = line[len("state "):] == state
            elif inside and line:
                expected.append(line)
    return expected


def main():
    program, expected = sys.argv[1], sys.argv[2:]
    if expected[:1] == ["--checks"]:
        expected = expectations(expected[1], expected[2])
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
    show(found)
    for entry in missing:
        print(f"missing: {entry}")
    return 1 if missing else 0


def show(found):
    for role, name, description, value, inside, depth in found:
        print("  " * (depth + 1) + f"{role}: {name!r}" + (f" ({description!r})" if description else "")
              + ("" if value is None else f" value {value}"))
        show(inside)


def matches(entry, found):
    if entry.startswith("!"):
        return not matches(entry[1:], found)
    outer, _, inner = entry.partition(">")
    return any(is_element(outer, element) and (not inner or matches(inner, element[4]))
               for element in everything(found))


def is_element(entry, element):
    role, name, description, value = element[:4]
    if entry.endswith("~"):
        return role == entry[:-1] and value is not None
    wanted_role, _, wanted_name = entry.partition("=")
    wanted_name, told, wanted_description = wanted_name.partition("|")
    return (role == wanted_role and name == wanted_name
            and (not told or (description or "") == wanted_description))


def everything(found):
    for element in found:
        yield element
        yield from everything(element[4])


if __name__ == "__main__":
    sys.exit(main())
