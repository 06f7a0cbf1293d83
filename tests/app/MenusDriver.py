#!/usr/bin/python3
# A screen reader user chooses every item of the installed window program's
# menus over AT-SPI, each by its "press" action, and sees what each does: the
# menu bar's menus and the header's More Options menu. Open at Login writes
# the autostart entry, reads as checked, and takes the entry away again. The program is started
# three times, for the three items that end it: Quit Pallwick in each menu,
# and Window > Close (with no tray here, nothing could bring the window back).
# Run as SelfUpdateDriver.py is, under a window manager, with the program's
# links opened by a stand-in that notes them in a file, and the catalog on a
# server that logs each request.
#
# usage: MenusDriver.py --applications DIR --old VERSION --new VERSION --log FILE
#                       --opened FILE --requests FILE --catalog PATH
#   the installed bundle is VERSION --old and its feed offers --new;
#   --opened: where the browser stand-in notes each link it is given;
#   --requests: the catalog server's log; --catalog: the catalog's path there.
import argparse
import glob
import os
import sys
import urllib.parse

import pyatspi

from SelfUpdateDriver import (BUNDLE_NAME, NEVER_CAME_UP, application_of, came_up, choose, copies, describe,
                              dump, elements, end, fail, failures, find, menu_bar_title, menu_items, note, offer,
                              poll, press, role, says, shown_menu, start, text_of, updater_result, updater_text,
                              window)

ABOUT = "About Pallwick"
UPDATER = "Pallwick Update"
MORE_OPTIONS = "More Options"
# The More Options item that checks is named for an update already found.
CHECK_NAMES = ["Check for Updates…", "Update Available…"]

# Each menu's items as read, and those pressed, by the menu's name; the
# update item counts as one under either name.
read = {}
pressed = {}


def counted(name):
    return CHECK_NAMES[0] if name in CHECK_NAMES else name


def has_state(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


class Program:
    """One start of the installed program, with its main window."""

    def __init__(self, options):
        self.options = options
        self.process = start(options.program, options.log)
        self.pid = self.process.pid
        self.frame = came_up(self.process)

    def window(self, title):
        return window(application_of(self.pid), title)

    def opener(self, menu):
        if menu == MORE_OPTIONS:
            return find(self.frame, "push button", MORE_OPTIONS)
        return menu_bar_title(self.frame, menu)

    def choose(self, menu, names):
        """Opens the menu and presses the first of the names it shows: whether
        it was pressed."""
        opener = poll(lambda: self.opener(menu), 20)
        if opener is None:
            dump(self.frame, "main window:")
            fail(f"nothing in the main window opens the {menu} menu")
            return False
        items, name = choose(self.pid, opener, f"the {menu} menu", names)
        read.setdefault(menu, set()).update(map(counted, items))
        if name is None:
            return False
        pressed.setdefault(menu, set()).add(counted(name))
        return True

    def chosen(self, menu, names):
        """Chooses the item, and sees its menu close as a chosen item's does."""
        if not self.choose(menu, names):
            return False
        if poll(lambda: shown_menu(self.pid) is None, 10) is False:
            fail(f"the {menu} menu stays open after {' / '.join(names)} was pressed")
        return True

    def active(self):
        return has_state(self.window("Pallwick"), pyatspi.STATE_ACTIVE)

    def ends(self, what):
        """The press ended the program cleanly, leaving nothing running."""
        if poll(lambda: self.process.poll() is not None, 15) is False:
            fail(f"{what}: the program {self.pid} still runs 15 s later")
            return
        status = self.process.returncode
        left = poll(lambda: not copies(self.options.applications), 10) or copies(self.options.applications)
        if status != 0:
            fail(f"{what}: the program exited with status {status}, not 0")
        if left is not True:
            fail(f"{what}: still running from the Applications folder: {describe(left)}")
        if status == 0 and left is True:
            note(f"{what}: the program exited with 0, nothing left running")


# What each press must bring about ----------------------------------------

def about_shows(program):
    """The About window shows, with the installed version: what it reads."""
    about = poll(lambda: program.window(ABOUT), 20)
    version = f"Version {program.options.old}"
    if about is None:
        dump(application_of(program.pid), f"pallwick {program.pid}:")
        fail(f"no \"{ABOUT}\" window showed")
    elif not poll(lambda: says(about, version), 10):
        dump(about, "the About window:")
        fail(f"the About window does not read \"{version}\"")
    else:
        note(f"the About window shows: {version}")
    return about


def closes_about(program, key="Alt+F4"):
    """Closes the About window with a key: Alt+F4, the window manager's, or
    Escape, the window's own."""
    if not poll(lambda: has_state(program.window(ABOUT), pyatspi.STATE_ACTIVE), 10):
        fail("the About window never became active, for a key to close it")
        return
    if key == "Escape":
        pyatspi.Registry.generateKeyboardEvent(0xFF1B, None, pyatspi.KEY_SYM)  # XK_Escape
    else:
        alt, f4 = 1 << 3, 0xFFC1  # Mod1Mask, XK_F4
        pyatspi.Registry.generateKeyboardEvent(alt, None, pyatspi.KEY_LOCKMODIFIERS)
        pyatspi.Registry.generateKeyboardEvent(f4, None, pyatspi.KEY_SYM)
        pyatspi.Registry.generateKeyboardEvent(alt, None, pyatspi.KEY_UNLOCKMODIFIERS)
    if poll(lambda: program.window(ABOUT) is None, 10) is False:
        fail(f"the About window stays open after {key}")
    else:
        note(f"{key} closed the About window")


def site_host(about):
    """The host the About window names in its "Visit …" button."""
    for element, _ in elements(about):
        name = text_of(element)[0]
        if role(element) == "push button" and name.startswith("Visit "):
            return name[len("Visit "):]
    dump(about, "the About window:")
    fail("the About window has no \"Visit …\" button naming the maker's site")
    return None


def offers_update(program, what):
    """The updater's window shows the offer of the new version; Remind Me
    Later closes it."""
    offered = offer(program.options.old, program.options.new)
    updater = poll(lambda: updater_result(program.pid, offered), 60)
    if updater is None:
        dump(application_of(program.pid), f"pallwick {program.pid}:")
        fail(f"{what}: no \"{UPDATER}\" window showed a result")
        return
    later = find(updater, "push button", "Remind Me Later")
    if later is None or not says(updater, offered):
        fail(f"{what}: the updater's window does not offer {program.options.new}: {updater_text(program.pid)}")
        return
    note(f"the updater says: {offered}")
    if press(later, "the updater's button \"Remind Me Later\"") \
            and poll(lambda: program.window(UPDATER) is None, 15) is False:
        fail(f"the updater's window stays open after Remind Me Later: {updater_text(program.pid)}")


def catalog_requests(options):
    try:
        with open(options.requests, encoding="utf-8", errors="replace") as log:
            return sum(f"\"GET {options.catalog} " in line for line in log)
    except OSError:
        return 0


def header(program):
    """What the header reads: the program's name and its status line."""
    return next((text_of(e)[0] for e, _ in elements(program.frame)
                 if role(e) == "label" and text_of(e)[0].startswith("Pallwick, ")), "")


def opened(options):
    try:
        with open(options.opened, encoding="utf-8") as file:
            return file.read().splitlines()
    except FileNotFoundError:
        return []


# The readings ------------------------------------------------------------

def edit_items(program):
    """With no text field the edit items can do nothing: a press chooses
    none of them, so their menu stays open."""
    opener = poll(lambda: program.opener("Edit"), 20)
    if opener is None or not press(opener, "the menu bar's title \"Edit\""):
        fail("the Edit menu could not be opened")
        return
    menu = poll(lambda: shown_menu(program.pid), 10)
    items = poll(lambda: menu_items(menu) if menu is not None else None, 10) or []
    if not items:
        fail("the Edit menu shows no items")
        return
    read.setdefault("Edit", set()).update(items)
    for name in items:
        item = find(menu, "menu item", name)
        enabled = has_state(item, pyatspi.STATE_ENABLED) or has_state(item, pyatspi.STATE_SENSITIVE)
        note(f"Edit > {name} reads as {'enabled' if enabled else 'disabled'}; pressing it")
        if press(item, f"the menu item \"{name}\" in the Edit menu"):
            pressed.setdefault("Edit", set()).add(name)
    # The title's press closes an open menu and opens a closed one: had any
    # item been chosen, the menu would have closed, and would now be open.
    press(opener, "the menu bar's title \"Edit\"")
    if poll(lambda: shown_menu(program.pid) is None, 10) is False:
        fail("pressing the disabled Edit items chose one: the Edit menu had closed, and its title opened it again")


def apps_items(program):
    def settled():
        count = catalog_requests(program.options)
        return count if count > 0 and "Checking for apps" not in header(program) else None

    # The check at start must be over, or Check Now would join it.
    before = poll(settled, 30)
    if before is None:
        fail(f"the program's own first catalog check never ended: {catalog_requests(program.options)} requests "
             f"for {program.options.catalog}; the header reads \"{header(program)}\"")
        return
    if program.chosen("Apps", ["Check Now"]):
        if poll(lambda: catalog_requests(program.options) > before, 15) is False:
            fail("Apps > Check Now: the catalog was not asked for again")
        else:
            note("Check Now asked for the catalog again")
    # No apps here: nothing to update, the menu's closing is all there is.
    program.chosen("Apps", ["Update All"])


def window_items(program):
    """Window > Pallwick brings the minimised main window back."""
    if not poll(program.active, 10):
        fail("the main window is not active, for Window > Minimise to take it away")
        return
    if program.chosen("Window", ["Minimise"]):
        if poll(lambda: not program.active(), 10) is False:
            fail("Window > Minimise: the main window is still active")
    if program.chosen("Window", ["Pallwick"]):
        if not poll(program.active, 10):
            fail("Window > Pallwick: the minimised main window did not come back active")
        else:
            note("the main window is active again")


def website(program, host):
    if host is None:
        return
    before = len(opened(program.options))
    if not program.chosen("Help", ["Pallwick Website"]):
        return
    links = poll(lambda: opened(program.options)[before:] or None, 15) or []
    parsed = [urllib.parse.urlsplit(link) for link in links]
    if len(links) != 1 or parsed[0].scheme != "https" or parsed[0].hostname != host:
        fail(f"Help > Pallwick Website opened {links or 'nothing'}, not the site {host} in a browser")
    else:
        note(f"the browser was given {links[0]}")


def autostart_entries():
    folder = os.path.join(os.environ.get("XDG_CONFIG_HOME") or os.path.expanduser("~/.config"), "autostart")
    return glob.glob(os.path.join(folder, "*.desktop"))


def reads_checked(program):
    """Whether Open at Login reads as checked, the Pallwick menu opened to
    see it and closed again."""
    opener = poll(lambda: program.opener("Pallwick"), 20)
    if opener is None or not press(opener, "the menu bar's title \"Pallwick\""):
        return None
    menu = poll(lambda: shown_menu(program.pid), 10)
    item = poll(lambda: find(menu, "menu item", "Open at Login") if menu is not None else None, 10)
    checked = has_state(item, pyatspi.STATE_CHECKED) if item is not None else None
    press(opener, "the menu bar's title \"Pallwick\"")
    poll(lambda: shown_menu(program.pid) is None, 10)
    return checked


def open_at_login(program):
    """Open at Login writes the autostart entry that starts this program
    with the login flag, and reads as checked; pressed again, it takes the
    entry away and reads as unchecked."""
    if reads_checked(program) is not False:
        fail("Pallwick > Open at Login does not read as unchecked with no autostart entry")
    if not program.chosen("Pallwick", ["Open at Login"]):
        return
    entries = poll(lambda: autostart_entries() or None, 10) or []
    text = ""
    if len(entries) == 1:
        with open(entries[0], encoding="utf-8") as file:
            text = file.read()
    if f'Exec="{program.options.program}" --login' not in text.splitlines():
        fail(f"Pallwick > Open at Login wrote {entries or 'no entry'}: {text!r}")
    else:
        note(f"Open at Login wrote {entries[0]}")
    if reads_checked(program) is not True:
        fail("Pallwick > Open at Login does not read as checked with the entry there")
    if program.chosen("Pallwick", ["Open at Login"]):
        if poll(lambda: not autostart_entries(), 10) is False:
            fail(f"Pallwick > Open at Login, pressed again, left {autostart_entries()}")
        elif reads_checked(program) is not False:
            fail("Pallwick > Open at Login still reads as checked with the entry gone")
        else:
            note("Open at Login, pressed again, took the entry away")


def first_start(options):
    """Every item but the menu bar's Quit and Window > Close: False when the
    program never came up."""
    program = Program(options)
    try:
        if program.frame is None:
            return False
        edit_items(program)
        apps_items(program)

        about = about_shows(program) if program.chosen("Pallwick", [ABOUT]) else None
        if about is not None:
            website(program, site_host(about))
            closes_about(program)
        window_items(program)
        open_at_login(program)

        if program.chosen("Pallwick", ["Check for Updates…"]):
            offers_update(program, "Pallwick > Check for Updates…")

        if program.chosen(MORE_OPTIONS, [ABOUT]) and about_shows(program) is not None:
            closes_about(program, "Escape")
        if program.chosen(MORE_OPTIONS, CHECK_NAMES):
            offers_update(program, "More Options > Check for Updates…")
        if program.choose(MORE_OPTIONS, ["Quit Pallwick"]):
            program.ends("More Options > Quit Pallwick")
    finally:
        end(program.process, options.applications)
    return True


def ending_start(options, menu, item):
    """A start of its own for an item that ends the program."""
    program = Program(options)
    try:
        if program.frame is not None and program.choose(menu, [item]):
            if menu == "Window" and poll(lambda: program.window("Pallwick") is None, 10) is False:
                fail(f"{menu} > {item}: the main window is still shown")
            program.ends(f"{menu} > {item}")
    finally:
        end(program.process, options.applications)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--applications", "--old", "--new", "--log", "--opened", "--requests", "--catalog"):
        parser.add_argument(option, required=True)
    options = parser.parse_args()
    options.applications = os.path.realpath(options.applications)
    options.program = os.path.join(options.applications, BUNDLE_NAME, "Contents", "MacOS", "pallwick")

    if not first_start(options):
        return NEVER_CAME_UP
    ending_start(options, "Pallwick", "Quit Pallwick")
    ending_start(options, "Window", "Close")

    for menu in sorted(read):
        left = read[menu] - pressed.get(menu, set())
        if left:
            fail(f"the {menu} menu's items never pressed: {', '.join(sorted(left))}")
    note("menus: done")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
