#!/usr/bin/python3
# Drives the installed window program through its own update as a screen
# reader user would, over AT-SPI: the application menu's "Check for Updates…",
# then "Install and Relaunch" in the updater's window. Then checks what the
# user is left with: which copies run from the Applications folder, the
# version in place, what lies beside the bundle, and what the windows say.
# Run inside a private session bus and X server with the accessibility bus up.
#
# usage: SelfUpdateDriver.py --applications DIR --outcome updated|restored
#                            --old VERSION --new VERSION --log FILE
#   updated:  the new copy takes over and the old one ends;
#   restored: the new copy cannot start, so the old version is back in
#             place, runs alone and says so.
import argparse
import os
import plistlib
import signal
import subprocess
import sys
import time

import pyatspi

BUNDLE_NAME = "Pallwick.app"
FAILED_START = "The new version of Pallwick didn't start, so the version you had is back in place."

failures = []
begun = time.monotonic()
# The first copy never came up: nothing was asked of it, so a run may retry.
NEVER_CAME_UP = 3


def fail(text):
    print(f"FAILED: {text}", flush=True)
    failures.append(text)


def note(text):
    print(f"--- {time.monotonic() - begun:5.1f} s  {text}", flush=True)


def poll(condition, seconds, interval=0.25):
    """The condition's first true value within the time, else its last one."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


# Processes --------------------------------------------------------------

def copies(applications):
    """Live processes running from the Applications folder: pid -> program.

    The program's own path, or for a script its interpreter's argument. A
    swapped-out bundle's path still lies in that folder, so the old copy
    counts wherever its bundle was moved to."""
    inside = applications.rstrip("/") + "/"
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as stat:
                state = stat.read().rsplit(")", 1)[1].split()[0]
            if state in ("Z", "X"):
                continue
            exe = os.readlink(f"/proc/{pid}/exe")
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                arguments = [a.decode(errors="replace") for a in cmdline.read().split(b"\0") if a]
        except OSError:
            continue
        if exe.startswith(inside):
            found[pid] = exe
        else:
            script = next((a for a in arguments if a.startswith(inside)), None)
            if script:
                found[pid] = script
    return found


def describe(running):
    return ", ".join(f"{pid} {path}" for pid, path in sorted(running.items())) or "none"


def installed_version(bundle):
    try:
        with open(os.path.join(bundle, "Contents", "Info.plist"), "rb") as file:
            return plistlib.load(file).get("CFBundleShortVersionString")
    except (OSError, plistlib.InvalidFileException) as error:
        return f"<unreadable: {error}>"


# Accessibility ----------------------------------------------------------

def application_of(pid):
    try:
        for application in pyatspi.Registry.getDesktop(0):
            if application is not None and application.get_process_id() == pid:
                return application
    except Exception:
        pass
    return None


def visible(node):
    try:
        return node.getState().contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def elements(node, depth=0):
    """Every element a screen reader reaches below node: not-visible ones are
    skipped with everything below them."""
    if node is None or depth > 60:
        return
    try:
        count = node.childCount
    except Exception:
        return
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        if child is None or not visible(child):
            continue
        yield child, depth
        yield from elements(child, depth + 1)


def role(node):
    try:
        return node.getRoleName()
    except Exception:
        return "?"


def text_of(node):
    try:
        return node.name or "", node.description or ""
    except Exception:
        return "", ""


def find(node, wanted_role, name):
    for element, _ in elements(node):
        if role(element) == wanted_role and text_of(element)[0] == name:
            return element
    return None


def window(application, title):
    """The application's top-level window with that title, shown."""
    if application is None:
        return None
    try:
        count = application.childCount
    except Exception:
        return None
    for index in range(count):
        try:
            child = application.getChildAtIndex(index)
        except Exception:
            continue
        if child is not None and visible(child) and text_of(child)[0] == title:
            return child
    return None


def says(node, sentence):
    """An element below node reads the sentence as its name or description."""
    return any(sentence in text_of(element) for element, _ in elements(node))


def dump(node, heading):
    print(heading)
    if node is None:
        print("  (nothing on the accessibility bus)")
        return
    for element, depth in elements(node):
        name, description = text_of(element)
        print("  " * (depth + 1) + f"{role(element)}: {name!r}" + (f" ({description!r})" if description else ""))


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return None, []
    return action, [action.getName(index) for index in range(action.nActions)]


def press(node, what):
    """Does the element's press action, as a screen reader's activate does."""
    action, names = actions(node)
    for index, name in enumerate(names):
        if name.lower() == "press":
            if not action.doAction(index):
                fail(f"{what}: its press action reported failure")
                return False
            return True
    fail(f"{what} offers no press action over AT-SPI (it offers: {', '.join(names) or 'nothing'})")
    return False


# The update, step by step -----------------------------------------------

def main_window_of(pid):
    """The copy's main window once its menu bar is on the bus."""
    frame = window(application_of(pid), "Pallwick")
    if frame is None or not any(role(e) == "menu bar" for e, _ in elements(frame)):
        return None
    return frame


def menu_bar_title(frame, title):
    for element, _ in elements(frame):
        if role(element) == "menu bar":
            for item, _ in elements(element):
                if role(item) == "menu item" and text_of(item)[0] == title:
                    return item
    return None


def shown_menu(pid):
    for element, _ in elements(application_of(pid)):
        if role(element) == "popup menu":
            return element
    return None


def menu_items(menu):
    return [text_of(item)[0] for item, _ in elements(menu) if role(item) == "menu item"]


def choose(pid, opener, menu, names):
    """Presses what opens the menu, then the first of the names among the
    items it shows: the items it shows, and the name pressed or None."""
    if not press(opener, f"what opens {menu}"):
        return [], None

    def offered():
        shown = shown_menu(pid)
        items = menu_items(shown) if shown is not None else []
        return next(((shown, items, name) for name in names if name in items), None)

    found = poll(offered, 20)
    if found is None:
        dump(application_of(pid), f"pallwick {pid}:")
        fail(f"{menu} shows no " + " or ".join(f"\"{name}\"" for name in names))
        return [], None
    shown, items, name = found
    note(f"pressing {name} in {menu}")
    if not press(find(shown, "menu item", name), f"the menu item \"{name}\" in {menu}"):
        return items, None
    return items, name


def check_for_updates(pid, frame):
    """Opens the application menu and presses Check for Updates…"""
    title = poll(lambda: menu_bar_title(frame, "Pallwick"), 20)
    if title is None:
        dump(frame, "main window:")
        fail(f"no menu item \"Pallwick\" in the menu bar of {pid}'s main window")
        return False
    return choose(pid, title, f"{pid}'s application menu", ["Check for Updates…"])[1] is not None


def offer(old, new):
    return f"Pallwick {new} is available. You have {old}."


def updater_result(pid, offered):
    """The updater's window once it offers the release, or shows a page
    with OK (a failure or "up to date")."""
    updater = window(application_of(pid), "Pallwick Update")
    if updater is None:
        return None
    if find(updater, "push button", "Install and Relaunch") is not None and says(updater, offered):
        return updater
    if find(updater, "push button", "OK") is not None:
        return updater
    return None


def came_up(started):
    """The started copy's main window, or None when it never shows one: a
    copy that has ended is not waited for."""
    frame = poll(lambda: main_window_of(started.pid) or started.poll() is not None, 60)
    if frame is True or frame is False:
        dump(application_of(started.pid), f"pallwick {started.pid}:")
        state = "still runs" if started.poll() is None else f"exited with {started.returncode}"
        fail(f"the installed program's main window never showed on the accessibility bus (the program {state})")
        return None
    return frame


def ask_for_update(first, old, new):
    """Presses Check for Updates… and then Install and Relaunch; False when the
    user could not get that far, None when the program never came up."""
    pid = first.pid
    frame = came_up(first)
    if frame is None:
        return None

    if not check_for_updates(pid, frame):
        return False

    updater = poll(lambda: updater_result(pid, offer(old, new)), 60)
    if updater is None:
        dump(application_of(pid), f"pallwick {pid}:")
        fail(f"the updater's window never offered {new}")
        return False
    install = find(updater, "push button", "Install and Relaunch")
    if install is None:
        dump(updater, "the updater's window:")
        fail(f"the updater's window did not offer {new}: "
             + " / ".join(filter(None, (t for e, _ in elements(updater) for t in text_of(e)))))
        return False
    note(f"pressing Install and Relaunch ({old} -> {new})")
    return press(install, "the button \"Install and Relaunch\"")


def updater_text(pid):
    updater = window(application_of(pid), "Pallwick Update")
    if updater is None:
        return "no updater window"
    return " / ".join(dict.fromkeys(t for e, _ in elements(updater) for t in text_of(e) if t))


def beside(applications):
    return sorted(name for name in os.listdir(applications) if name != BUNDLE_NAME)


def failed_page(pid):
    """What the copy's updater window says when it shows that the update failed."""
    updater = window(application_of(pid), "Pallwick Update")
    if updater is not None and says(updater, "Pallwick couldn't update"):
        return updater_text(pid)
    return None


def tells_version(pid, version):
    """The copy's own check for updates finds nothing newer than the version."""
    frame = main_window_of(pid)
    if frame is None:
        fail(f"the new copy {pid} no longer shows its main window")
        return
    if not check_for_updates(pid, frame):
        return
    newest = f"You have the newest version, {version}."
    if not poll(lambda: says(window(application_of(pid), "Pallwick Update"), newest), 30):
        fail(f"the new copy {pid} does not say \"{newest}\"; its updater window says: {updater_text(pid)}")
    else:
        note(f"the new copy says: {newest}")


def check_updated(first, applications, bundle, program, new):
    def new_copy():
        for pid, path in copies(applications).items():
            if pid != first.pid and path == program and main_window_of(pid) is not None:
                return pid
        return None

    def settled():
        started = new_copy()
        if started:
            return "started", started
        failure = failed_page(first.pid) if first.poll() is None else None
        return ("failed", failure) if failure else None

    note("waiting for the new copy's main window")
    outcome = poll(settled, 60)
    if not outcome:
        fail(f"no new copy of {program} showed its main window; running: {describe(copies(applications))}; "
             f"the old copy's updater window says: {updater_text(first.pid)}")
    elif outcome[0] == "failed":
        fail(f"the update failed; the old copy's updater window says: {outcome[1]}")
    else:
        started = outcome[1]
        note(f"the new copy {started} shows its main window")
        note("waiting for the old copy to end")
        if poll(lambda: first.poll() is not None, 15) is False:
            fail(f"the old copy {first.pid} still runs 15 s after the new one started; "
                 f"its updater window says: {updater_text(first.pid)}")
        running = poll(lambda: copies(applications) if len(copies(applications)) == 1 else None, 15) \
            or copies(applications)
        if len(running) != 1:
            fail(f"{len(running)} copies run from the Applications folder, not one: {describe(running)}")
        elif started not in running:
            fail(f"the one copy left is not the new one: {describe(running)}")
        tells_version(started, new)

    check_bundle_alone(applications, bundle, new)


def check_bundle_alone(applications, bundle, expected):
    """The installed bundle is at `expected`, with nothing left beside it."""
    version = installed_version(bundle)
    if version != expected:
        fail(f"the installed bundle says version {version}, not {expected}")
    left = poll(lambda: not beside(applications), 15) or beside(applications)
    if left is not True:
        fail(f"left beside the bundle: {', '.join(left)}")


def check_restored(first, applications, bundle, program, old):
    def settled():
        running = copies(applications)
        for pid in running:
            updater = window(application_of(pid), "Pallwick Update")
            if updater is not None and says(updater, FAILED_START):
                return "told", pid
        # Another failure is an end too, but only while nothing else runs:
        # the swap may still be under way.
        if list(running) == [first.pid]:
            failure = failed_page(first.pid)
            if failure and FAILED_START not in failure:
                return "failed", failure
        return None

    note("waiting for a copy to say the new version didn't start")
    outcome = poll(settled, 60)
    teller = None
    if not outcome:
        fail(f"no running copy's updater window says: {FAILED_START} Running: {describe(copies(applications))}; "
             + "; ".join(f"{pid} says: {updater_text(pid)}" for pid in sorted(copies(applications))))
    elif outcome[0] == "failed":
        fail(f"the update failed before the new copy was started; the updater window says: {outcome[1]}")
    else:
        teller = outcome[1]
        note(f"copy {teller} says the new version didn't start")

    running = poll(lambda: copies(applications) if len(copies(applications)) == 1 else None, 15) \
        or copies(applications)
    if len(running) != 1:
        fail(f"{len(running)} copies run from the Applications folder, not one: {describe(running)}")
    else:
        pid, path = next(iter(running.items()))
        if path != program:
            fail(f"the one copy left does not run from the installed bundle: {describe(running)}")
        if teller and pid != teller:
            fail(f"the one copy left ({pid}) is not the one that told of the failure ({teller})")

    check_bundle_alone(applications, bundle, old)


def start(program, log_file):
    with open(log_file, "ab") as log:
        started = subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    note(f"started {program} as {started.pid}")
    return started


def end(started, applications):
    """Ends every copy this run started, by its id."""
    for pid in set(copies(applications)) | ({started.pid} if started.poll() is None else set()):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    started.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--applications", required=True)
    parser.add_argument("--outcome", choices=("updated", "restored"), required=True)
    parser.add_argument("--old", required=True)
    parser.add_argument("--new", required=True)
    parser.add_argument("--log", required=True)
    options = parser.parse_args()

    applications = os.path.realpath(options.applications)
    bundle = os.path.join(applications, BUNDLE_NAME)
    program = os.path.join(bundle, "Contents", "MacOS", "pallwick")
    first = start(program, options.log)
    asked = None
    try:
        asked = ask_for_update(first, options.old, options.new)
        if asked:
            if options.outcome == "updated":
                check_updated(first, applications, bundle, program, options.new)
            else:
                check_restored(first, applications, bundle, program, options.old)
    finally:
        end(first, applications)
    note(f"{options.outcome}: done")
    if asked is None:
        return NEVER_CAME_UP
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
