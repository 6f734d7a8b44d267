#!/bin/sh
# Installs the Debian packages zcom needs to build, run and test, when they
# are missing. As root it uses apt-get; otherwise it prints the command.
set -eu

PKGS="build-essential cmake ninja-build pkg-config clang-format
qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-svg-dev libgl-dev
libgtest-dev libgmock-dev googletest libbenchmark-dev
fonts-wqy-microhei xvfb xauth x11-apps imagemagick xdotool
mingw-w64 g++-mingw-w64-x86-64-posix wine wine64
clang libclang-rt-14-dev"

missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "zcom needs these packages:$missing" >&2
    echo "install them with: sudo apt-get install -y$missing" >&2
    exit 1
fi

echo "installing:$missing" >&2
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -q i386; then
    # wine on Debian wants the 32-bit side available; 64-bit runs do not need it.
    :
fi
apt-get update -qq || true
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
