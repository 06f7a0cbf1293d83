#!/bin/bash
# The launcher updating itself end to end: an installed, signed Pallwick.app
# 0.1.0 finds 0.2.0 in a signed feed served on loopback, and a screen reader
# user installs it (SelfUpdateDriver.py). Each run on a fresh session bus and
# X server with a home of its own:
#   updated   0.2.0 is the same program: it takes over and the old copy ends;
#   restored  0.2.0's program exits at once: 0.1.0 stays, alone, and says so;
#   menus     the user presses every item of 0.1.0's menus and sees what each
#             does (MenusDriver.py), under a window manager.
# usage: SelfUpdateTest.sh SOURCE_DIR PROGRAM CODESIGN UPDATE_SIGN IDENTITY [RUN...]
#   PROGRAM trusts IDENTITY (made by `pallwick-demo-shelf identity`), which
#   signs both bundles. The runs are updated and restored unless named.
set -euo pipefail

if [ "$1" = --inside ]; then
    shift
    manager=""
    if [ "$1" = --window-manager ]; then
        shift
        # Without one the focus never moves between windows.
        ready="$XDG_RUNTIME_DIR/window-manager-ready"
        openbox --startup "touch $ready" > /dev/null 2>&1 &
        manager=$!
        for _ in $(seq 200); do
            [ -e "$ready" ] && break
            sleep 0.05
        done
    fi
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    launcher=$!
    status=0
    /usr/bin/python3 "$@" || status=$?
    kill $launcher $manager 2>/dev/null || true
    exit $status
fi

source_dir=$1
program=$2
codesign=$3
update_sign=$4
identity=$5
shift 5
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(updated restored)

# Not under /tmp: the launcher does not count a copy there as installed.
scratch=$(mktemp -d /var/tmp/pallwick-self-update.XXXXXX)
server=""
cleanup() {
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# The feed and archives over plain http on loopback, on a port of its own.
mkdir -p "$scratch/site"
/usr/bin/python3 -c '
import functools, http.server, os, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".new", "w") as port:
    port.write(str(server.server_address[1]))
os.rename(sys.argv[2] + ".new", sys.argv[2])
server.serve_forever()
' "$scratch/site" "$scratch/port" 2> "$scratch/server.log" &
server=$!
for _ in $(seq 100); do
    [ -f "$scratch/port" ] && break
    sleep 0.1
done
port=$(cat "$scratch/port")
base="http://127.0.0.1:$port"

public_key=$("$update_sign" keygen "$scratch/update.key")

info_plist() { # OUT VERSION FEED
    cmake -DSOURCE_DIR="$source_dir" -DOUT="$1" -DVERSION="$2" \
        -DPALLWICK_UPDATE_FEED_URL="$3" -DPALLWICK_UPDATE_PUBLIC_KEY="$public_key" \
        -P "$source_dir/tests/app/ConfigureInfoPlist.cmake"
}
signed_bundle() { # BUNDLE PROGRAM INFO_PLIST
    cmake -DPROGRAM="$2" -DINFO_PLIST="$3" -DICON="$source_dir/src/app/icons/pallwick.png" -DBUNDLE="$1" \
        -DCODESIGN="$codesign" -DKEY="$identity/team.key" -DCERT="$identity/team.pem" \
        -P "$source_dir/cmake/LayOutBundle.cmake"
}

# One run: NAME OUTCOME NEW_PROGRAM
run() {
    local name=$1 outcome=$2 new_program=$3
    local work="$scratch/$name" feed="$base/$name/feed.json"
    local home="$work/home" applications="$work/home/Applications"
    mkdir -p "$work/build/0.1.0" "$work/build/0.2.0" "$scratch/site/$name" "$home/tmp"
    mkdir -m 700 "$work/runtime"

    info_plist "$work/0.1.0.plist" 0.1.0 "$feed"
    info_plist "$work/0.2.0.plist" 0.2.0 "$feed"
    signed_bundle "$work/build/0.1.0/Pallwick.app" "$program" "$work/0.1.0.plist"
    signed_bundle "$work/build/0.2.0/Pallwick.app" "$new_program" "$work/0.2.0.plist"

    # The release as the maker ships it: the bundle zipped with its links kept.
    local archive="$scratch/site/$name/Pallwick-0.2.0.zip"
    (cd "$work/build/0.2.0" && /usr/bin/zip -q -r -y "$archive" Pallwick.app)
    local signature
    signature=$("$update_sign" archive "$scratch/update.key" "$archive")
    printf '{"releases": [{"version": "0.2.0", "archive": "%s",\n%s,\n"notes": "Starts faster."}]}\n' \
        "$base/$name/Pallwick-0.2.0.zip" "$signature" > "$scratch/site/$name/feed.json"
    "$update_sign" feed "$scratch/update.key" "$scratch/site/$name/feed.json"

    # A scheduled check a minute in would offer 0.2.0 by itself, whether or
    # not the user's press did anything; with 0.2.0 skipped only the check the
    # user asks for offers it.
    mkdir -p "$home/.config/Pallwick"
    printf '[Updater]\nskippedVersion=0.2.0\n' > "$home/.config/Pallwick/Pallwick.conf"
    HOME="$home" XDG_DATA_HOME="$home/.local/share" \
        "$source_dir/scripts/install-bundle.sh" --applications "$applications" \
        --bundle "$work/build/0.1.0/Pallwick.app" > /dev/null

    local inside=("$source_dir/tests/app/SelfUpdateDriver.py" --outcome "$outcome")
    if [ "$outcome" = menus ]; then
        # The browser, as the program finds it: it notes the links it is given.
        mkdir -p "$work/bin"
        printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' "$work/opened" > "$work/bin/xdg-open"
        chmod 755 "$work/bin/xdg-open"
        inside=(--window-manager "$source_dir/tests/app/MenusDriver.py" --opened "$work/opened"
            --requests "$scratch/server.log" --catalog "/$name/catalog.json")
    fi

    echo "=== $name"
    local began=$SECONDS status=0
    drive() {
        export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
            XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" \
            XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$home/tmp" PATH="$work/bin:$PATH" \
            QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
            PALLWICK_LOG=stderr PALLWICK_CATALOG="$base/$name/catalog.json"
        dbus-run-session -- xvfb-run -a "$0" --inside "${inside[@]}" --applications "$applications" \
            --old 0.1.0 --new 0.2.0 --log "$work/program.log"
    }
    (drive) || status=$?
    # A first copy that never came up on its fresh X server (seen now and then
    # on a loaded machine) was asked nothing and changed nothing: once more.
    if [ $status -eq 3 ]; then
        echo "=== $name, once more"
        status=0
        (drive) || status=$?
    fi
    echo "=== $name: $((SECONDS - began)) s, $([ $status -eq 0 ] && echo passed || echo failed)"
    if [ $status -ne 0 ]; then
        echo "--- the program's log ($name)"
        cat "$work/program.log" 2> /dev/null || true
    fi
    return $status
}

# A program that exits at once, signed as the rest: the bundle checks
# accept a script as the bundle's executable.
printf '#!/bin/sh\nexit 1\n' > "$scratch/exits"
chmod 755 "$scratch/exits"

status=0
for name in "${runs[@]}"; do
    case $name in
        restored) run restored restored "$scratch/exits" || status=1 ;;
        *) run "$name" "$name" "$program" || status=1 ;;
    esac
done
exit $status
