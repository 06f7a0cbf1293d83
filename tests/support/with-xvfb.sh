#!/bin/sh
# Runs a command on an X server of its own, with the screen given first
# (WIDTHxHEIGHTxDEPTH). Xvfb picks a free display itself (-displayfd), and
# the server has ended before this script does: `xvfb-run -a` left its
# server shutting down behind it, and a server started next on the same
# display number could lose its socket to the old one's clean-up.
# usage: with-xvfb.sh SCREEN COMMAND [ARGUMENTS...]
set -eu
screen=$1
shift
ready=$(mktemp)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$ready" 2>/dev/null &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -f "$ready"' EXIT
# The display's number, written once the server takes connections.
while [ ! -s "$ready" ]; do
    kill -0 $server 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.02
done
display=$(head -n 1 "$ready")
status=0
DISPLAY=":$display" "$@" || status=$?
exit $status
