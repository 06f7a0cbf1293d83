#!/bin/sh
# Shows each state of a screenshot tool's list under Xvfb on a private session
# bus with the accessibility bus running, and reads it as a screen reader
# would: each state on a bus of its own, so no reading meets the program of
# the one before. CHECKS lists "state NAME" lines, each followed by what a
# reader must find (see AccessibilityTree.py).
# usage: AccessibilityTest.sh SHOTS_PROGRAM READER CHECKS
set -eu

if [ "$1" = --inside ]; then
    shots=$2
    reader=$3
    checks=$4
    state=$5
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    launcher=$!
    "$shots" --show "$state" >/dev/null &
    shown=$!
    status=0
    /usr/bin/python3 "$reader" "$(basename "$shots")" --checks "$checks" "$state" || status=$?
    kill $shown $launcher 2>/dev/null
    exit $status
fi

shots=$1
reader=$2
checks=$3
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_QPA_PLATFORM=xcb
status=0
for state in $(sed -n 's/^state //p' "$checks"); do
    echo "$state:"
    # A state whose program could not reach its fresh X server (seen now
    # and then on a loaded machine, cause not found) is read once more; a
    # reading that finds a name missing fails both times.
    dbus-run-session -- xvfb-run -a "$0" --inside "$shots" "$reader" "$checks" "$state" \
        || { echo "$state, once more:"; dbus-run-session -- xvfb-run -a "$0" --inside "$shots" "$reader" "$checks" "$state"; } \
        || status=1
done
exit $status
