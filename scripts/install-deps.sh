#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages zcom needs, when they are missing.
#   scripts/install-deps.sh            what building and running the program needs
#   scripts/install-deps.sh --package  ... and building the Debian package
#   scripts/install-deps.sh --test     ... and every test lane (sanitizers, fuzzing,
#                                      style checks, the Windows build under Wine)
# As root it uses apt-get, showing what it installs and apt's progress;
# otherwise it prints the one command that installs them.
set -eu

# Building and running: compiler, CMake, zlib (zcom-sim), Qt, Qt's
# translation tools (the English interface), libudev (device events for the
# port list), a Chinese font, Qt's own Chinese texts, a virtual display for
# machines without a screen.
RUN="build-essential cmake ninja-build pkg-config zlib1g-dev
qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-translations-l10n libgl-dev libudev-dev
fonts-wqy-microhei xvfb xauth"
PACKAGE="dpkg-dev file desktop-file-utils appstream lintian man-db"
# The test lanes: style checks, test libraries, window pictures and input
# (x11-apps, imagemagick, xdotool), the Windows lane (mingw-w64, Wine, the zip
# and its check: zip, unzip, python3; locales for the zh_CN locale that
# localedef compiles), the fuzz lane (clang and its runtime), ser2net (the
# rfc2217:// tests). The two-user tests use setpriv and flock from
# util-linux, which every Debian has.
TEST="$PACKAGE clang-format clang-tidy shellcheck
libgtest-dev libgmock-dev googletest libbenchmark-dev
x11-apps imagemagick xdotool
mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 zip unzip python3 locales
clang libclang-rt-14-dev
ser2net"

set_name=run
PKGS=$RUN
case "${1:-}" in
    "") ;;
    --package) set_name="package"; PKGS="$RUN $PACKAGE" ;;
    --test) set_name="test"; PKGS="$RUN $TEST" ;;
    *) echo "usage: $0 [--package | --test]" >&2; exit 2 ;;
esac

missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

cmd="apt-get install -y --no-install-recommends$missing"
if [ "$(id -u)" -ne 0 ]; then
    echo "zcom needs these packages ($set_name set):$missing" >&2
    if command -v sudo >/dev/null 2>&1; then
        echo "install them with: sudo $cmd" >&2
    else
        echo "install them with: su -c '$cmd'" >&2
    fi
    exit 1
fi

echo "zcom: installing the $set_name set's missing packages:$missing" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update || echo "zcom: apt-get update failed; trying the install with the lists at hand" >&2
# shellcheck disable=SC2086
apt-get install -y --no-install-recommends $missing >&2
