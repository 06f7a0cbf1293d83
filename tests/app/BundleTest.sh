#!/bin/bash
# Lays out Pallwick.app as the `bundle` target does, signed and unsigned, checks
# what it holds, and installs it with scripts/install-bundle.sh into a home of
# its own.
# usage: BundleTest.sh SOURCE_DIR PROGRAM INFO_PLIST CODESIGN DEMO_SHELF
set -euo pipefail
source_dir=$1
program=$2
info_plist=$3
codesign=$4
demo_shelf=$5

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
lay_out() { # BUNDLE INFO_PLIST [KEY CERT]
    local signing=()
    [ $# -lt 3 ] || signing=(-DCODESIGN="$codesign" -DKEY="$3" -DCERT="$4")
    cmake -DPROGRAM="$program" -DINFO_PLIST="$2" -DICON="$source_dir/src/app/icons/pallwick.png" \
        -DBUNDLE="$1" "${signing[@]}" -P "$source_dir/cmake/LayOutBundle.cmake"
}
plist_value() { # PLIST KEY: the value, or "<none>"
    /usr/bin/python3 -c 'import plistlib, sys; print(plistlib.load(open(sys.argv[1], "rb")).get(sys.argv[2], "<none>"))' "$1" "$2"
}

echo "--- the bundle's files"
bundle="$scratch/build/Pallwick.app"
lay_out "$bundle" "$info_plist"
[ -f "$bundle/Contents/Info.plist" ] || fail "no Contents/Info.plist"
[ -x "$bundle/Contents/MacOS/pallwick" ] || fail "no program Contents/MacOS/pallwick"
cmp -s "$program" "$bundle/Contents/MacOS/pallwick" || fail "Contents/MacOS/pallwick is not the program"
[ "$(plist_value "$bundle/Contents/Info.plist" CFBundleExecutable)" = pallwick ] || fail "CFBundleExecutable"
[ -f "$bundle/Contents/MacOS/$(plist_value "$bundle/Contents/Info.plist" CFBundleExecutable)" ] \
    || fail "CFBundleExecutable names no program"
[ -f "$bundle/Contents/Resources/$(plist_value "$bundle/Contents/Info.plist" CFBundleIconFile)" ] \
    || fail "CFBundleIconFile names no icon"
/usr/bin/python3 -c 'import struct, sys; head = open(sys.argv[1], "rb").read(24)
sys.exit(0 if head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (512, 512) else 1)' \
    "$bundle/Contents/Resources/pallwick.png" || fail "the icon is not a 512-pixel PNG"
[ "$(plist_value "$bundle/Contents/Info.plist" CFBundleIdentifier)" = com.pallwick.launcher ] || fail "CFBundleIdentifier"
[ "$(ls -A "$scratch/build")" = Pallwick.app ] || fail "left something beside the bundle: $(ls -A "$scratch/build")"

echo "--- the update keys, only when configured"
cmake -DSOURCE_DIR="$source_dir" -DOUT="$scratch/plain.plist" -P "$source_dir/tests/app/ConfigureInfoPlist.cmake"
cmake -DSOURCE_DIR="$source_dir" -DOUT="$scratch/updating.plist" \
    -DPALLWICK_UPDATE_FEED_URL="https://pallwick.example/launcher/feed.json" -DPALLWICK_UPDATE_PUBLIC_KEY="MCowBQYDK2VwAyEA&<" \
    -P "$source_dir/tests/app/ConfigureInfoPlist.cmake"
[ "$(plist_value "$scratch/plain.plist" PallwickUpdateFeedURL)" = "<none>" ] || fail "feed key without a feed"
[ "$(plist_value "$scratch/plain.plist" PallwickUpdatePublicKey)" = "<none>" ] || fail "public key without a key"
[ "$(plist_value "$scratch/updating.plist" PallwickUpdateFeedURL)" = "https://pallwick.example/launcher/feed.json" ] \
    || fail "feed key"
[ "$(plist_value "$scratch/updating.plist" PallwickUpdatePublicKey)" = "MCowBQYDK2VwAyEA&<" ] || fail "public key"

echo "--- signed with a key and certificate"
"$demo_shelf" identity --out "$scratch/identity" > /dev/null
signed="$scratch/signed/Pallwick.app"
lay_out "$signed" "$info_plist" "$scratch/identity/team.key" "$scratch/identity/team.pem"
team=$("$codesign" "$signed" --verify --anchor "$scratch/identity/anchor.pem" --team "$(cat "$scratch/identity/team.txt")") \
    || fail "the signed bundle does not verify"
[ "$team" = "$(cat "$scratch/identity/team.txt")" ] || fail "signed by $team"
"$codesign" "$bundle" --verify --anchor "$scratch/identity/anchor.pem" --team "$(cat "$scratch/identity/team.txt")" \
    > /dev/null 2>&1 && fail "the unsigned bundle verifies"

echo "--- installed with a desktop entry"
home="$scratch/home"
applications="$scratch/My Apps"
mkdir -p "$home"
for run in first again; do
    env -u XDG_DATA_HOME HOME="$home" "$source_dir/scripts/install-bundle.sh" --applications "$applications" --bundle "$bundle" \
        > /dev/null || fail "install ($run)"
done
installed="$applications/Pallwick.app"
cmp -s "$program" "$installed/Contents/MacOS/pallwick" || fail "the installed program"
[ "$(ls -A "$applications")" = Pallwick.app ] || fail "left something beside the installed bundle: $(ls -A "$applications")"
entry="$home/.local/share/applications/com.pallwick.launcher.desktop"
[ -f "$entry" ] || fail "no desktop entry"
grep -qx "Exec=\"$installed/Contents/MacOS/pallwick\"" "$entry" || fail "Exec: $(grep '^Exec=' "$entry")"
grep -qx "Icon=com.pallwick.launcher" "$entry" || fail "Icon"
grep -qx "Type=Application" "$entry" || fail "Type"
cmp -s "$source_dir/src/app/icons/pallwick.png" "$home/.local/share/icons/hicolor/512x512/apps/com.pallwick.launcher.png" \
    || fail "no icon in the hicolor theme"
if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate"
fi

echo "--- installed and signed"
env -u XDG_DATA_HOME HOME="$home" "$source_dir/scripts/install-bundle.sh" --applications "$scratch/Signed Apps" --bundle "$bundle" \
    --key "$scratch/identity/team.key" --cert "$scratch/identity/team.pem" > /dev/null 2>&1 && fail "signed without its tool beside the bundle"
mkdir -p "$scratch/build/bin" && cp "$codesign" "$scratch/build/bin/pallwick-codesign"
env -u XDG_DATA_HOME HOME="$home" "$source_dir/scripts/install-bundle.sh" --applications "$scratch/Signed Apps" --bundle "$bundle" \
    --key "$scratch/identity/team.key" --cert "$scratch/identity/team.pem" > /dev/null || fail "signed install"
"$codesign" "$scratch/Signed Apps/Pallwick.app" --verify --anchor "$scratch/identity/anchor.pem" \
    --team "$(cat "$scratch/identity/team.txt")" > /dev/null || fail "the installed bundle is not signed"

[ $failures -eq 0 ] || exit 1
echo "all good"
