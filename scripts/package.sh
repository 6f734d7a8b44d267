#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package: scripts/package.sh [build-dir]
# (default build-deb/). Prints the package's path on the last line.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$here/build-deb"}
"$here/scripts/install-deps.sh" --package
"$here/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release -DZCOM_BUILD_TESTS=OFF >&2
(cd "$dir" && cpack -G DEB >&2)
find "$dir" -maxdepth 1 -name "zcom_*.deb" -newer "$dir/CMakeCache.txt" | head -n 1
