#!/bin/sh
# Builds zcom and runs every test, the way CI does:
#   1. the full build with warnings as errors, all tests;
#   2. the engine and its tests again under ThreadSanitizer;
#   3. everything else again under AddressSanitizer + UBSan;
#      then a short run of each libFuzzer target (scripts/fuzz.sh, clang);
#   then the Debian package, unpacked into a scratch root and checked;
#   4. the Windows (mingw-w64) build of the engine, its tests under Wine.
# Usage: scripts/test.sh [--quick]   (--quick: step 1 only)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${ZCOM_TEST_DIR:-"$here/build-test"}
jobs=$(nproc)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

"$here/scripts/install-deps.sh" --test

step() { printf '\n=== %s ===\n' "$*"; }
run_ctest() {
    dir=$1
    shift
    ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$jobs" "$@"
}

step "build (warnings as errors)"
"$here/scripts/build.sh" "$out/plain" -DZCOM_WERROR=ON
step "tests"
run_ctest "$out/plain"

[ $quick -eq 1 ] && exit 0

step "Debian package: build, unpack into a scratch root, check, lint"
deb=$("$here/scripts/package.sh" "$out/deb" | tail -n 1)
"$here/tests/package/deb_test.sh" "$deb"

step "engine under ThreadSanitizer"
"$here/scripts/build.sh" "$out/tsan" -DZCOM_WERROR=ON -DZCOM_ENGINE_ONLY=ON -DZCOM_SANITIZE=thread
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest "$out/tsan"

step "everything under AddressSanitizer + UBSan"
"$here/scripts/build.sh" "$out/asan" -DZCOM_WERROR=ON -DZCOM_SANITIZE=address
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    run_ctest "$out/asan"

step "fuzz targets, short run (clang, ASan + UBSan)"
CXX=clang++ ZCOM_FUZZ_DIR="$out/fuzz" "$here/scripts/fuzz.sh"

if [ -x "$here/scripts/test-wine.sh" ]; then
    step "Windows build, tests under Wine"
    "$here/scripts/test-wine.sh" "$out/win"
elif [ -x "$here/scripts/build-win.sh" ]; then
    step "Windows build (mingw-w64)"
    "$here/scripts/build-win.sh" "$out/win"
fi

step "all tests passed"
