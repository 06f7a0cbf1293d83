#!/bin/sh
# Runs a test program on a private X server with openbox and a private
# session bus: without a window manager the focus never moves between
# windows, and without a bus libdbus tries an X11 autolaunch.
set -eu
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
    ready=$(mktemp -u)
    openbox --startup "touch $ready" >/dev/null 2>&1 &
    manager=$!
    trap "kill $manager 2>/dev/null; rm -f $ready" EXIT
    while [ ! -e "$ready" ]; do sleep 0.05; done
    QT_QPA_PLATFORM=xcb "$@"
' with-window-manager "$@"
