#!/bin/sh
# Shows the main window under Xvfb on a private session bus with the
# accessibility bus running, and reads it as a screen reader would.
# usage: AccessibilityTest.sh SHOTS_PROGRAM READER
set -eu
shots=$1
reader=$2
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_QPA_PLATFORM=xcb
exec dbus-run-session -- xvfb-run -a sh -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    launcher=$!
    "$0" --show downloading >/dev/null &
    window=$!
    status=0
    /usr/bin/python3 "$1" pallwick-window-shots \
        "push button=More Options" \
        "push button=Install" \
        "push button=Show details for Quill" \
        "!push button=Show details for Tally" \
        "push button=Cancel Tally" \
        "progress bar=Downloading 7.6 MB of 18.4 MB" \
        "progress bar~" \
        "!push button=Open Tally" \
        "!push button=Try Again" \
        "!label=Soon" || status=$?
    kill $window $launcher 2>/dev/null
    exit $status
' "$shots" "$reader"
