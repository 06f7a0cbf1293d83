#!/usr/bin/python3
"""A system tray as X11 desktops run one, for the tray icon's tests.

Owns _NET_SYSTEM_TRAY_S<screen>, says so with MANAGER on the root window,
takes in the icon a client asks to dock, reparents it into a window of its
own at a known place and maps it. With --argb it offers a visual with an
alpha channel in _NET_SYSTEM_TRAY_VISUAL, as composited trays do. Reports on
stdout, one line each:

    ready MANAGER-WINDOW
    docked ICON-WINDOW X Y WIDTH HEIGHT DEPTH

and answers commands read from stdin, one a line:

    press BUTTON    the pointer on the icon's middle, then a press and release
    hover           the pointer on the icon's middle
    away            the pointer far from the icon
    move X Y        the tray's window to another place, as a panel moves
    colours         "colours #RRGGBB:COUNT ..." of the icon's pixels, most first
    quit            leaves, which ends the tray's windows
"""

import select
import sys

from Xlib import X, Xatom, display
from Xlib.ext import xtest
from Xlib.protocol import event

SIZE = 24
# Top right, where a panel's tray usually is.
PLACE = (1200, 0)


def say(line):
    print(line, flush=True)


def main():
    d = display.Display()
    screen_number = d.get_default_screen()
    screen = d.screen()
    root = screen.root
    selection = d.intern_atom("_NET_SYSTEM_TRAY_S%d" % screen_number)
    opcode = d.intern_atom("_NET_SYSTEM_TRAY_OPCODE")
    manager_atom = d.intern_atom("MANAGER")

    manager = root.create_window(-1, -1, 1, 1, 0, X.CopyFromParent, override_redirect=True)
    if "--argb" in sys.argv[1:]:
        visuals = [v.visual_id for depth in screen.allowed_depths if depth.depth == 32 for v in depth.visuals]
        if not visuals:
            say("error no visual with an alpha channel")
            return 1
        manager.change_property(
            d.intern_atom("_NET_SYSTEM_TRAY_VISUAL"), Xatom.VISUALID, 32, [visuals[0]])
    manager.set_selection_owner(selection, X.CurrentTime)
    d.sync()
    if d.get_selection_owner(selection) != manager:
        say("error not the selection owner")
        return 1
    root.send_event(
        event.ClientMessage(
            window=root,
            client_type=manager_atom,
            data=(32, [X.CurrentTime, selection, manager.id, 0, 0]),
        ),
        event_mask=X.StructureNotifyMask,
    )
    d.flush()
    say("ready %d" % manager.id)

    icon = None
    socket = None
    place = list(PLACE)
    while True:
        readable, _, _ = select.select([d.fileno(), sys.stdin], [], [])
        while d.pending_events():
            e = d.next_event()
            if e.type == X.ClientMessage and e.client_type == opcode:
                _, data = e.data
                if data[1] != 0:  # SYSTEM_TRAY_REQUEST_DOCK
                    continue
                icon = d.create_resource_object("window", data[2])
                socket = root.create_window(
                    place[0], place[1], SIZE, SIZE, 0, X.CopyFromParent, override_redirect=True,
                    background_pixel=screen.white_pixel,
                )
                # As trays do: the icon survives the tray.
                icon.change_save_set(X.SetModeInsert)
                icon.reparent(socket, 0, 0)
                icon.configure(width=SIZE, height=SIZE)
                icon.map()
                socket.map()
                d.sync()
                depth = icon.get_geometry().depth
                say("docked %d %d %d %d %d %d" % (icon.id, place[0], place[1], SIZE, SIZE, depth))
        if sys.stdin in readable:
            words = sys.stdin.readline().split()
            if not words or words[0] == "quit":
                return 0
            middle = (place[0] + SIZE // 2, place[1] + SIZE // 2)
            if words[0] in ("press", "hover"):
                xtest.fake_input(d, X.MotionNotify, x=middle[0], y=middle[1])
                if words[0] == "press":
                    xtest.fake_input(d, X.ButtonPress, int(words[1]))
                    xtest.fake_input(d, X.ButtonRelease, int(words[1]))
                d.sync()
                say("done %s" % words[0])
            elif words[0] == "move" and socket is not None:
                place = [int(words[1]), int(words[2])]
                socket.configure(x=place[0], y=place[1])
                d.sync()
                say("done move")
            elif words[0] == "away":
                xtest.fake_input(d, X.MotionNotify, x=10, y=700)
                d.sync()
                say("done away")
            elif words[0] == "colours" and icon is not None:
                image = icon.get_image(0, 0, SIZE, SIZE, X.ZPixmap, 0xFFFFFFFF)
                counts = {}
                pixels = image.data
                for at in range(0, len(pixels) - 3, 4):
                    blue, green, red = pixels[at], pixels[at + 1], pixels[at + 2]
                    key = "#%02X%02X%02X" % (red, green, blue)
                    counts[key] = counts.get(key, 0) + 1
                ranked = sorted(counts.items(), key=lambda item: -item[1])
                say("colours " + " ".join("%s:%d" % item for item in ranked))


if __name__ == "__main__":
    sys.exit(main())
