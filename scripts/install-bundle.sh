#!/bin/bash
# Installs the launcher as Pallwick.app into an Applications folder, with a
# desktop entry and an icon so that it shows in the desktop's app menu.
#
#   scripts/install-bundle.sh [--applications DIR] [--key KEY --cert CERT]
#                             [--build DIR | --bundle Pallwick.app]
#
# --applications  where Pallwick.app goes (default ~/Applications)
# --key, --cert   PEM key and certificate that sign the installed bundle
# --build         the build tree whose `bundle` target is built and installed
#                 (default build/release, configured with the release preset
#                 when it does not exist yet)
# --bundle        install this laid-out bundle instead of building one
set -euo pipefail

usage() {
    sed -n '4,5p' "$0" | sed 's/^# *//' >&2
    echo "see the head of $0 for the options" >&2
    exit 2
}

root="$(cd "$(dirname "$0")/.." && pwd)"
applications="$HOME/Applications"
build="$root/build/release"
bundle=""
key=""
cert=""
while [ $# -gt 0 ]; do
    case "$1" in
        --applications) [ $# -ge 2 ] || usage; applications="$2"; shift 2 ;;
        --key) [ $# -ge 2 ] || usage; key="$2"; shift 2 ;;
        --cert) [ $# -ge 2 ] || usage; cert="$2"; shift 2 ;;
        --build) [ $# -ge 2 ] || usage; build="$2"; shift 2 ;;
        --bundle) [ $# -ge 2 ] || usage; bundle="$2"; shift 2 ;;
        -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) usage ;;
    esac
done
if { [ -n "$key" ] && [ -z "$cert" ]; } || { [ -z "$key" ] && [ -n "$cert" ]; }; then
    echo "install-bundle.sh: --key and --cert go together" >&2
    exit 2
fi

codesign=""
if [ -z "$bundle" ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        if [ "$build" = "$root/build/release" ]; then
            (cd "$root" && cmake --preset release)
        else
            cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
        fi
    fi
    targets=(bundle)
    [ -z "$key" ] || targets+=(pallwick-codesign)
    cmake --build "$build" --target "${targets[@]}"
    bundle="$build/Pallwick.app"
    codesign="$build/bin/pallwick-codesign"
elif [ -n "$key" ]; then
    # The signing tool of the tree the bundle was laid out in.
    codesign="$(cd "$bundle/.." && pwd)/bin/pallwick-codesign"
fi
for file in Contents/Info.plist Contents/MacOS/pallwick Contents/Resources/pallwick.png; do
    if [ ! -f "$bundle/$file" ]; then
        echo "install-bundle.sh: $bundle is not a laid-out Pallwick.app (no $file)" >&2
        exit 1
    fi
done

# Copied and signed beside the old copy, then swapped in, so that a failure
# leaves the installed launcher as it was.
mkdir -p "$applications"
applications="$(cd "$applications" && pwd)"
target="$applications/Pallwick.app"
staged="$applications/.Pallwick.app.installing"
rm -rf "$staged"
trap 'rm -rf "$staged"' EXIT
cp -R "$bundle" "$staged"
if [ -n "$key" ]; then
    "$codesign" "$staged" --key "$key" --cert "$cert"
fi
rm -rf "$target"
mv "$staged" "$target"
trap - EXIT

# Desktop entry values: `Exec` quotes the program (desktop entry rules: \ " ` $
# escaped inside quotes, % doubled), then every \ is escaped once more.
quote_exec() {
    local value="$1"
    value="${value//\\/\\\\}"
    value="${value//\"/\\\"}"
    value="${value//\`/\\\`}"
    value="${value//\$/\\\$}"
    value="${value//%/%%}"
    value="\"$value\""
    printf '%s' "${value//\\/\\\\}"
}

data="${XDG_DATA_HOME:-$HOME/.local/share}"
icon_dir="$data/icons/hicolor/512x512/apps"
entries="$data/applications"
mkdir -p "$icon_dir" "$entries"
cp "$target/Contents/Resources/pallwick.png" "$icon_dir/com.pallwick.launcher.png"
entry="$entries/com.pallwick.launcher.desktop"
{
    echo "[Desktop Entry]"
    echo "Type=Application"
    echo "Name=Pallwick"
    echo "Comment=Get, open and update every Pallwick app."
    echo "Exec=$(quote_exec "$target/Contents/MacOS/pallwick")"
    echo "Icon=com.pallwick.launcher"
    echo "Terminal=false"
    echo "StartupNotify=true"
    echo "Categories=Utility;"
} > "$entry.new"
mv "$entry.new" "$entry"

# Menus and icon themes pick up the new files sooner with their caches renewed.
if command -v update-desktop-database > /dev/null; then
    update-desktop-database -q "$entries" || true
fi
if command -v gtk-update-icon-cache > /dev/null && [ -f "$data/icons/hicolor/index.theme" ]; then
    gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
fi
echo "Installed $target"
echo "Desktop entry $entry"
