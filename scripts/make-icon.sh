#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the program's icon with the window's own painter code
# (pictures::ProgramIcon, host Qt, offscreen) and packs its sizes into
# app/zcom.ico, the icon resource of zcom.exe. Run it after changing the icon.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck disable=SC2046
g++ -std=c++20 -O1 -fPIC -I"$here" -o "$tmp/render_icons" \
    "$here/tools/icons/render_icons.cpp" "$here/window/pictures.cpp" \
    $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tmp/render_icons" "$tmp" 16 24 32 48 64 128 256
# Smallest first; the 256-pixel image is stored as PNG inside the .ico.
# shellcheck disable=SC2046
convert $(find "$tmp" -name "zcom.png" | sort -V) "$here/app/zcom.ico"
identify "$here/app/zcom.ico"
