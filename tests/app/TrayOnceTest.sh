#!/bin/sh
# The window program on a real X server (Xvfb) with a private session bus:
# once its window has drawn, it puts exactly one item in the tray, and its
# views report no error.  usage: TrayOnceTest.sh PROGRAM
set -eu
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_CACHE_HOME="$work/.cache" \
    XDG_DATA_HOME="$work/.local/share" XDG_RUNTIME_DIR="$work/runtime" \
    QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software PALLWICK_LOG=stderr \
    PALLWICK_CATALOG=http://127.0.0.1:9/catalog.json
exec dbus-run-session -- xvfb-run -a sh -c '
    "$0" 2>"$1/log" &
    copy=$!
    for _ in $(seq 100); do
        grep -q "The main window is shown" "$1/log" 2>/dev/null && break
        sleep 0.1
    done
    sleep 2
    items=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames |
        grep -c "org.kde.StatusNotifierItem-" || true)
    kill -TERM $copy
    wait $copy || true
    cat "$1/log"
    status=0
    [ "$items" = 1 ] || { echo "tray items: $items (expected 1)"; status=1; }
    if grep -q "TypeError\|ReferenceError\|qrc:/" "$1/log"; then echo "the views reported errors"; status=1; fi
    exit $status
' "$program" "$work"
