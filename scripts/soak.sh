#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The long forms of the reliability tests (tests/reliability/): many more
# open/close cycles, time-bound runs of minutes instead of seconds, under
# the plain build and, on request, under the sanitizers.
#
# Usage: scripts/soak.sh [--cycles N] [--seconds S] [--tsan] [--asan] [--window-tsan]
#   --cycles N     open/close and fault-injection cycles per test (default 10000)
#   --seconds S    length of each full-rate run (default 600)
#   --tsan         also the engine programs under ThreadSanitizer
#   --asan         also every program under AddressSanitizer + UBSan
#   --window-tsan  also the window programs under ThreadSanitizer, with
#                  tests/reliability/tsan-qt.supp for reports inside Qt
#                  (which is not instrumented)
# Builds go to $ZCOM_SOAK_DIR (default build-soak/). Every test prints
# "RELIABILITY <what> key=value ..." lines with its figures; they are
# collected in $ZCOM_SOAK_DIR/figures.txt.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${ZCOM_SOAK_DIR:-"$here/build-soak"}
cycles=10000
seconds=600
tsan=0
asan=0
window_tsan=0
while [ $# -gt 0 ]; do
    case "$1" in
        --cycles) cycles=$2; shift ;;
        --seconds) seconds=$2; shift ;;
        --tsan) tsan=1 ;;
        --asan) asan=1 ;;
        --window-tsan) window_tsan=1 ;;
        *)
            echo "usage: $0 [--cycles N] [--seconds S] [--tsan] [--asan] [--window-tsan]" >&2
            exit 2
            ;;
    esac
    shift
done

export ZCOM_SOAK_CYCLES="$cycles"
export ZCOM_SOAK_SECONDS="$seconds"
export QT_QPA_PLATFORM=offscreen
export LC_ALL=C.UTF-8
# Qt Test ends a test function after 5 minutes by default; the long forms
# take longer on purpose.
export QTEST_FUNCTION_TIMEOUT=$(((seconds * 4 + cycles + 3600) * 1000))
mkdir -p "$out"
figures="$out/figures.txt"
: >"$figures"

step() { printf '\n=== %s ===\n' "$*"; }

# Runs every reliability program of a build whose name matches $2, one after
# the other, keeping the figures.
run_programs() {
    dir=$1
    pattern=$2
    label=$3
    for prog in "$dir"/tests/reliability/rel_$pattern; do
        [ -x "$prog" ] || continue
        name=$(basename "$prog")
        printf -- '--- %s (%s)\n' "$name" "$label"
        log="$dir/$name.log"
        # The close stress runs on one CPU, where a worker preempted between
        # two looks at its wait list meets the close's stop and purge.
        pin=""
        if [ "$name" = rel_engine_close_stress_test ] && command -v taskset >/dev/null 2>&1; then
            pin="taskset -c 0"
        fi
        if ! $pin "$prog" >"$log" 2>&1; then
            tail -n 80 "$log" >&2
            echo "FAILED: $name ($label)" >&2
            exit 1
        fi
        sed -n "s/^RELIABILITY /$label /p" "$log" | tee -a "$figures"
    done
}

step "plain build (cycles=$cycles, seconds=$seconds)"
"$here/scripts/build.sh" --preset dev "$out/plain"
run_programs "$out/plain" "*_test" plain

if [ $tsan -eq 1 ]; then
    step "engine under ThreadSanitizer"
    "$here/scripts/build.sh" --preset tsan "$out/tsan"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        run_programs "$out/tsan" "engine_*_test" tsan
fi

if [ $asan -eq 1 ]; then
    step "everything under AddressSanitizer + UBSan"
    "$here/scripts/build.sh" --preset asan "$out/asan"
    ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        run_programs "$out/asan" "*_test" asan
fi

if [ $window_tsan -eq 1 ]; then
    step "window under ThreadSanitizer (Qt's own threads suppressed)"
    "$here/scripts/build.sh" --preset tsan "$out/tsan-window" -DZCOM_ENGINE_ONLY=OFF
    TSAN_OPTIONS="halt_on_error=1 suppressions=$here/tests/reliability/tsan-qt.supp" \
        run_programs "$out/tsan-window" "window_*_test" tsan-window
fi

step "figures ($figures)"
cat "$figures"
