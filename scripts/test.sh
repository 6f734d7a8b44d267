#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds zcom and runs every test, the way CI does:
#   1. style: clang-format and shellcheck (fast, first);
#   2. the dev lane (CMakePresets.json: warnings as errors), clang-tidy over
#      its compile database, all tests;
#   3. the engine and its tests again under ThreadSanitizer (tsan lane);
#   4. everything else again under AddressSanitizer + UBSan (asan lane);
#      then a short run of each libFuzzer target (scripts/fuzz.sh, clang);
#      the Debian package, unpacked into a scratch root and checked;
#   5. the Windows (mingw-w64) build of the engine, its tests under Wine.
# Usage: scripts/test.sh [--quick]
#   --quick: the style checks, the dev build and its tests without the soak
#   programs (ctest label soak) and without clang-tidy.
# ZCOM_TEST_DIR: where the builds go (default build-test/); ZCOM_JOBS:
# parallel jobs (default: the number of processors).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${ZCOM_TEST_DIR:-"$here/build-test"}
jobs=${ZCOM_JOBS:-$(nproc)}
export ZCOM_JOBS="$jobs"
quick=0
[ "${1:-}" = "--quick" ] && quick=1

# Each step is a lane: its name and duration go to a table at the end, and a
# failure (set -e ends the script) names the lane it happened in.
lane=""
lane_t0=$(date +%s)
run_t0=$lane_t0
times=""
lane_end() {
    [ -n "$lane" ] || return 0
    times="$times$(printf '%6d s  %s' $(($(date +%s) - lane_t0)) "$lane")
"
}
finish() {
    rc=$?
    if [ $rc -ne 0 ]; then
        lane_end
        lane=""
    fi
    printf '\nlane durations (%d jobs):\n%s%6d s  total\n' "$jobs" "$times" $(($(date +%s) - run_t0))
    if [ $rc -ne 0 ]; then
        echo "test.sh: FAILED in lane: ${failed_lane:-unknown} (exit $rc)" >&2
    fi
    exit $rc
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
step() {
    lane_end
    lane="$*"
    failed_lane=$lane
    lane_t0=$(date +%s)
    printf '\n=== %s ===\n' "$*"
}
run_ctest() {
    dir=$1
    shift
    ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$jobs" "$@"
}

step "packages (scripts/install-deps.sh --test)"
"$here/scripts/install-deps.sh" --test

step "style: clang-format"
"$here/scripts/style.sh" format
step "style: shellcheck"
"$here/scripts/style.sh" shell
step "style: include layers"
"$here/scripts/style.sh" layers

step "build (dev lane, warnings as errors)"
"$here/scripts/build.sh" --preset dev "$out/plain"

if [ $quick -eq 1 ]; then
    step "tests (without the soak programs)"
    t0=$(date +%s)
    run_ctest "$out/plain" -LE soak
    echo "tests took $(($(date +%s) - t0)) s"
    lane_end
    lane=""
    exit 0
fi

step "style: clang-tidy"
"$here/scripts/style.sh" tidy "$out/plain"
step "tests"
run_ctest "$out/plain"

step "Debian package: build, unpack into a scratch root, check, lint"
deb=$("$here/scripts/package.sh" "$out/deb" | tail -n 1)
"$here/tests/package/deb_test.sh" "$deb"

step "engine under ThreadSanitizer"
"$here/scripts/build.sh" --preset tsan "$out/tsan"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest "$out/tsan"

step "everything under AddressSanitizer + UBSan"
"$here/scripts/build.sh" --preset asan "$out/asan"
ASAN_OPTIONS="detect_leaks=1" LSAN_OPTIONS="suppressions=$here/tests/lsan.supp" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" run_ctest "$out/asan"

step "fuzz targets, short run (clang, ASan + UBSan)"
CXX=clang++ ZCOM_FUZZ_DIR="$out/fuzz" "$here/scripts/fuzz.sh"

step "Windows build, tests under Wine"
"$here/scripts/test-wine.sh" "$out/win"

lane_end
lane=""
echo "test.sh: all tests passed"
