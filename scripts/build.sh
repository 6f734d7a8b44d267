#!/bin/sh
# Configures and builds zcom. Usage: scripts/build.sh [build-dir] [extra cmake args...]
# Default build dir: build/. Installs missing Debian packages first.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
# A build without tests needs only the run set of packages.
deps=--test
for arg in "$@"; do
    [ "$arg" = "-DZCOM_BUILD_TESTS=OFF" ] && deps=""
done
# shellcheck disable=SC2086
"$here/scripts/install-deps.sh" $deps
dir=${1:-"$here/build"}
[ $# -gt 0 ] && shift
gen=""
command -v ninja >/dev/null 2>&1 && gen="-G Ninja"
# shellcheck disable=SC2086
cmake -S "$here" -B "$dir" $gen -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
