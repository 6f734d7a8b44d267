#!/bin/sh
# Cross-builds the port engine and its tests for 64-bit Windows with
# mingw-w64 (the mingw lane of CMakePresets.json).
# Usage: scripts/build-win.sh [build-dir] [extra cmake args...]
# Default build dir: build-win/.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$here/build-win"}
[ $# -gt 0 ] && shift
exec "$here/scripts/build.sh" --preset mingw "$dir" "$@"
