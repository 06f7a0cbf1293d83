#!/bin/sh
# Installs what is needed, builds the launcher with the demo shelf's signing
# identity as its trust anchor and team, generates the demo shelf, serves it
# on loopback (throttled, so progress can be watched) and runs the launcher
# against it: with a display (DISPLAY or WAYLAND_DISPLAY), the window, with
# last season's Quill installed so there is an update to try; without one,
# pallwick-cli walks through list, install, update, open, uninstall.
#
#   ./scripts/run.sh [--home DIR] [--cli]
#
# Everything happens in a temporary home (HOME and the XDG folders) that is
# removed afterwards, so nothing of yours is touched. --home DIR uses DIR
# instead and keeps it; --home "$HOME" installs into your own Applications.
set -eu
cd "$(dirname "$0")/.."

usage() {
    echo "usage: $0 [--home DIR] [--cli]" >&2
    exit 2
}
home=""
window=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    window=1
fi
while [ $# -gt 0 ]; do
    case "$1" in
    --home)
        [ $# -ge 2 ] || usage
        home=$2
        shift 2
        ;;
    --cli)
        window=0
        shift
        ;;
    *) usage ;;
    esac
done

# A writable /Applications is where installs go first; the demo stays out of it.
if [ -z "$home" ] && [ -d /Applications ] && [ -w /Applications ]; then
    echo "run.sh: /Applications exists and is writable, so the demo apps would land there;" >&2
    echo "        give --home DIR to run the demo anyway." >&2
    exit 1
fi

./scripts/install-deps.sh

build=build/demo
identity=build/demo-identity
configure() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DPALLWICK_BUILD_TESTS=OFF -DPALLWICK_BUILD_BENCHMARKS=OFF "$@" >/dev/null
}
# The launcher accepts only signatures that chain to the anchors it was built
# with: make the demo identity once, then build against it.
if [ ! -f "$identity/anchor.pem" ] || [ ! -f "$identity/team.txt" ]; then
    configure -DPALLWICK_TRUST_ANCHORS=
    cmake --build "$build" --target pallwick-demo-shelf
    "$build/bin/pallwick-demo-shelf" identity --out "$identity" >/dev/null
fi
configure -DPALLWICK_TRUST_ANCHORS="$PWD/$identity/anchor.pem" -DPALLWICK_TEAM_ID="$(cat "$identity/team.txt")"
cmake --build "$build" --target pallwick-cli pallwick pallwick-demo-shelf

programs=$PWD/$build/bin
work=$(mktemp -d)
mkdir -m 700 "$work/tmp"
# Not under /tmp: copies in temporary folders do not count as installed.
if [ -n "$home" ]; then
    mkdir -p "$home"
    demo_home=$(cd "$home" && pwd)
    keep_home=1
else
    demo_home=$(mktemp -d /var/tmp/pallwick-demo-home.XXXXXX)
    keep_home=0
fi

server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    # Demo apps opened from the demo home and still running.
    for process in /proc/[0-9]*; do
        program=$(readlink "$process/exe" 2>/dev/null) || continue
        case "$program" in "$demo_home"/*) kill "${process#/proc/}" 2>/dev/null || true ;; esac
    done
    rm -rf "$work"
    [ "$keep_home" = 1 ] || rm -rf "$demo_home"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir "$work/shelf"
"$programs/pallwick-demo-shelf" serve --root "$work/shelf" --port-file "$work/port" --throttle 3000000 >/dev/null &
server=$!
for _ in $(seq 100); do [ -f "$work/port" ] && break; sleep 0.1; done
[ -f "$work/port" ] || { echo "run.sh: the demo shelf did not start" >&2; exit 1; }
base="http://127.0.0.1:$(cat "$work/port")/"
echo "Generating the demo shelf at $base"
"$programs/pallwick-demo-shelf" generate --out "$work/shelf" --base-url "$base" --identity "$PWD/$identity" >/dev/null

# A program of ours with the demo home and the given catalog.
launcher() {
    program=$1
    catalog=$2
    shift 2
    env HOME="$demo_home" XDG_DATA_HOME="$demo_home/.local/share" XDG_CACHE_HOME="$demo_home/.cache" \
        XDG_CONFIG_HOME="$demo_home/.config" TMPDIR="$work/tmp" PALLWICK_CATALOG="$base$catalog" \
        "$programs/$program" "$@"
}
cli() {
    catalog=$1
    shift
    echo
    echo "\$ pallwick-cli $*"
    launcher pallwick-cli "$catalog" "$@"
}

echo "Home for this run: $demo_home"
echo
echo "First, last season's shelf, which had Quill 1.4:"
cli catalog-previous.json install quill
if [ "$window" = 1 ]; then
    echo
    echo "Opening the window on today's shelf; close it to end the demo."
    launcher pallwick catalog.json
    exit 0
fi
echo
echo "Then today's shelf:"
cli catalog.json list
cli catalog.json install tally ledger
cli catalog.json update quill
cli catalog.json open tally
cli catalog.json status
cli catalog.json uninstall --yes tally
cli catalog.json list
