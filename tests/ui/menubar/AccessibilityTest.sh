#!/bin/sh
# Shows the tray's popover with its panel under Xvfb on a private session bus
# with the accessibility bus running, and reads it as a screen reader would,
# once per state: each state on a bus of its own, so no reading meets the
# program of the one before.
# usage: AccessibilityTest.sh SHOTS_PROGRAM READER
set -eu

if [ "$1" = --inside ]; then
    shift
    shots=$1
    reader=$2
    state=$3
    shift 3
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    launcher=$!
    "$shots" --show "$state" >/dev/null &
    panel=$!
    status=0
    /usr/bin/python3 "$reader" pallwick-panel-shots "$@" || status=$?
    kill $panel $launcher 2>/dev/null
    exit $status
fi

shots=$1
reader=$2
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_QPA_PLATFORM=xcb
status=0

# check STATE EXPECTED...
check() {
    state=$1
    shift
    echo "$state:"
    dbus-run-session -- xvfb-run -a "$0" --inside "$shots" "$reader" "$state" "$@" || status=1
}

check three-installed-one-update \
    "label=Pallwick, 3 installed" \
    "label=1 update ready" \
    "label=Your apps" \
    "push button=Open Ledger|>label=Version 2.0" \
    "push button=Open Ledger>!label=Update ready" \
    "push button=Open Quill|>label=Installed" \
    "push button=Open Tally|An update is ready>label=Version 1.0" \
    "push button=Open Tally>label=Update ready" \
    "!push button=Open Abacus" \
    "!label=Open Pallwick to get one." \
    "push button=Open Pallwick"

check nothing-installed \
    "label=Pallwick, Nothing installed yet" \
    "label=Open Pallwick to get one." \
    "!label=1 update ready" \
    "!push button=Open Ledger" \
    "push button=Open Pallwick"

check not-loaded \
    "label=Pallwick, No apps to show yet" \
    "label=The list of apps hasn't loaded yet." \
    "push button=Open Pallwick"

exit $status
