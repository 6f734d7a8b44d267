#!/bin/sh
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

"$here/scripts/install-deps.sh" --test

step() { printf '\n=== %s ===\n' "$*"; }
run_ctest() {
    dir=$1
    shift
    ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$jobs" "$@"
}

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

step "all tests passed"
