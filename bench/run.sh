#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmarks (Release) into build-bench/ and prints the table of
# figures, goals beside measured values. Details of every run go to
# build-bench/bench.log.
#
# Usage: bench/run.sh [pty|engine|net|window|window-x11|startup|save|idle|micro|ports|send|receive-tools ...]
#        (default: all). window-x11 is the window program's paint check under a
#        private Xvfb with Qt's xcb platform (see bench/window_bench.cpp).
# Environment: ZCOM_BENCH_REPS (repetitions per figure) and the per-program
# sizes documented at the top of each bench/*.cpp.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZCOM_BENCH_BUILD:-"$here/build-bench"}

"$here/scripts/build.sh" --preset release "$build" -DZCOM_BUILD_TESTS=OFF >&2

log="$build/bench.log"
: >"$log"
all="pty engine net window window-x11 startup save idle micro ports send receive-tools"
[ $# -gt 0 ] && all="$*"

printf '| # | Benchmark | Figure | Goal | Measured | Met |\n'
printf '|---|---|---|---|---|---|\n'
# Runs benchmark `$1` from the program `$2`.
run_bench() {
    if [ "$1" = window-x11 ]; then
        xvfb-run -a -s '-screen 0 1280x1024x24' \
            env QT_QPA_PLATFORM=xcb ZCOM_BENCH_PAINT_CHECK=1 "$2"
    else
        "$2"
    fi
}

status=0
for name in $all; do
    exe="$build/bench/zcom-bench-$name"
    [ "$name" = window-x11 ] && exe="$build/bench/zcom-bench-window"
    if [ ! -x "$exe" ]; then
        printf '| %s | (not built) | | | | |\n' "$name"
        continue
    fi
    printf '=== %s ===\n' "$name" >>"$log"
    if ! run_bench "$name" "$exe" 2>>"$log"; then
        printf '| %s | run failed, see %s | | | | NO |\n' "$name" "$log"
        status=1
    fi
done
exit $status
