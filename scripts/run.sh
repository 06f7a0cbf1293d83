#!/bin/sh
# Installs what is needed, builds the launcher's headless front end and a
# local demo shelf, serves the demo catalog on loopback and lists it.
# Extra arguments go to "pallwick-cli list" (for example --json).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target pallwick-cli pallwick-demo-shelf

programs=build/release/bin
work=$(mktemp -d)
trap 'kill "$shelf" 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM
"$programs/pallwick-demo-shelf" --root tools/demo-shelf/shelf --port-file "$work/port" >/dev/null &
shelf=$!
for _ in $(seq 100); do [ -f "$work/port" ] && break; sleep 0.1; done
[ -f "$work/port" ] || { echo "the demo shelf did not start" >&2; exit 1; }

PALLWICK_CATALOG="http://127.0.0.1:$(cat "$work/port")/catalog.json" \
XDG_CACHE_HOME="$work/cache" \
    "$programs/pallwick-cli" list "$@"
