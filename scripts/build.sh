#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds zcom with one of the lanes of CMakePresets.json.
# Usage: scripts/build.sh [--preset LANE] [build-dir] [extra cmake args...]
#   LANE       dev (default), release, asan, tsan or mingw
#   build-dir  default: the lane's own, build-LANE/
# Installs missing Debian packages first. ZCOM_JOBS: parallel jobs (default:
# the number of processors).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
preset=dev
if [ "${1:-}" = "--preset" ]; then
    preset=${2:?--preset needs a lane}
    shift 2
fi
# A build without tests needs only the run set of packages.
deps=--test
for arg in "$@"; do
    [ "$arg" = "-DZCOM_BUILD_TESTS=OFF" ] && deps=""
done
# shellcheck disable=SC2086
"$here/scripts/install-deps.sh" $deps
dir=${1:-"$here/build-$preset"}
[ $# -gt 0 ] && shift
cd "$here"
cmake --preset "$preset" -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "${ZCOM_JOBS:-$(nproc)}"
