#!/bin/sh
# Configures and builds zcom. Usage: scripts/build.sh [build-dir] [extra cmake args...]
# Default build dir: build/. Installs missing Debian packages first.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
dir=${1:-"$here/build"}
[ $# -gt 0 ] && shift
gen=""
command -v ninja >/dev/null 2>&1 && gen="-G Ninja"
# shellcheck disable=SC2086
cmake -S "$here" -B "$dir" $gen -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
