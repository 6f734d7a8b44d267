#!/bin/sh
# Builds the benchmarks (Release) into build-bench/ and prints the table of
# figures, goals beside measured values. Details of every run go to
# build-bench/bench.log.
#
# Usage: bench/run.sh [pty|engine|window|startup|save|micro ...]   (default: all)
# Environment: ZCOM_BENCH_REPS (repetitions per figure) and the per-program
# sizes documented at the top of each bench/*.cpp.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZCOM_BENCH_BUILD:-"$here/build-bench"}

"$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DZCOM_BUILD_BENCH=ON \
    -DZCOM_BUILD_TESTS=OFF -DZCOM_WERROR=ON >&2

log="$build/bench.log"
: >"$log"
all="pty engine window startup save micro"
[ $# -gt 0 ] && all="$*"

printf '| # | Benchmark | Figure | Goal | Measured | Met |\n'
printf '|---|---|---|---|---|---|\n'
status=0
for name in $all; do
    exe="$build/bench/zcom-bench-$name"
    if [ ! -x "$exe" ]; then
        printf '| %s | (not built) | | | | |\n' "$name"
        continue
    fi
    printf '=== %s ===\n' "$name" >>"$log"
    if ! "$exe" 2>>"$log"; then
        printf '| %s | run failed, see %s | | | | NO |\n' "$name" "$log"
        status=1
    fi
done
exit $status
