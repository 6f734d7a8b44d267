#!/bin/sh
# Cross-builds the port engine and its tests for 64-bit Windows with
# mingw-w64. Usage: scripts/build-win.sh [build-dir] [extra cmake args...]
# Default build dir: build-win/.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$here/build-win"}
[ $# -gt 0 ] && shift
gen=""
command -v ninja >/dev/null 2>&1 && gen="-G Ninja"
# shellcheck disable=SC2086
cmake -S "$here" -B "$dir" $gen \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZCOM_ENGINE_ONLY=ON -DZCOM_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
