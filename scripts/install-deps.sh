#!/bin/sh
# Brings every Debian package the build, the tests and the demo need.
# Quick when they are already there: apt is only asked when one is missing.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config git lld ccache
qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
qt6-tools-dev qt6-l10n-tools
qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
qml6-module-qttest qml6-module-qtquick-shapes qt6-qpa-plugins
libgl-dev libcurl4-openssl-dev libplist-dev libssl-dev openssl
libgtest-dev libgmock-dev libcpp-httplib-dev zlib1g-dev
unzip zip curl squashfs-tools squashfuse fuse3
fonts-materialdesignicons-webfont fonts-dejavu-core
fonts-roboto-unhinted dbus-daemon qml6-module-qtqml qml6-module-qtqml-models
qt6-image-formats-plugins
xvfb xauth openbox at-spi2-core python3-pyatspi python3-xlib
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages:$missing (run this script as root)" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
fi
