#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Retakes docs/screenshots/send-tools.png: the window on Xvfb with zcom-sim
# echo, the extension panel's send page and its preview.
# Usage: tests/e2e/send-tools-shot.sh [BUILD_DIR] [OUT.png]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$here/build"}
out=${2:-"$here/docs/screenshots/send-tools.png"}
cmake --build "$build" --target e2e_send_tools_shot >/dev/null
LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x900x24" \
    "$build/tests/e2e/e2e_send_tools_shot" "$out"
echo "$out"
