#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets (fuzz/) with clang, AddressSanitizer and
# UBSan, and runs each one for a while from its corpus in fuzz/corpus/.
#
# Usage: scripts/fuzz.sh [--long | SECONDS] [--merge] [TARGET...]
#   (default)  10 seconds per target: the CI form, which replays each
#              committed corpus and searches a little beyond it (the
#              searching itself is --long's business)
#   --long     10 minutes per target
#   SECONDS    that many seconds per target
#   --merge    afterwards, fold the new inputs that add coverage into
#              fuzz/corpus/<target>/ (to be committed)
#   TARGET     only these targets (default: all of them)
#
# The committed corpus is only read; new inputs go to
# $ZCOM_FUZZ_DIR/corpus/<target>/, crashes and their inputs to
# $ZCOM_FUZZ_DIR/artifacts/. Prints one line per target:
#   FUZZ <target> seconds=<s> execs=<n> corpus=<files> result=ok
# and exits non-zero when a target finds a fault.
# Environment: ZCOM_FUZZ_DIR (default build-fuzz/), CXX (default clang++).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${ZCOM_FUZZ_DIR:-"$here/build-fuzz"}
seconds=10
merge=0
targets=""
for arg in "$@"; do
    case "$arg" in
        --long) seconds=600 ;;
        --merge) merge=1 ;;
        [0-9]*) seconds=$arg ;;
        fuzz_*) targets="$targets $arg" ;;
        *)
            echo "usage: $0 [--long | SECONDS] [--merge] [TARGET...]" >&2
            exit 2
            ;;
    esac
done
[ -n "$targets" ] || targets="fuzz_hex_to_bytes fuzz_send_file_lines fuzz_dcb_termios fuzz_telnet fuzz_receive_area fuzz_command_import fuzz_frame_assembly fuzz_split_characters"

"$here/scripts/install-deps.sh" --test
export CXX="${CXX:-clang++}"
# Warnings are the g++ build's business (-Werror there); clang only builds
# the instrumented copies here.
cd "$here"
cmake --preset asan -B "$out" -DZCOM_WERROR=OFF -DZCOM_BUILD_FUZZ=ON \
    -DZCOM_BUILD_TESTS=OFF -DZCOM_BUILD_BENCH=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$out" -j "${ZCOM_JOBS:-$(nproc)}" --target $targets

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$here/fuzz/lsan.supp"
mkdir -p "$out/artifacts"
status=0
for t in $targets; do
    case "$t" in
        fuzz_dcb_termios) maxlen=256 ;;
        fuzz_receive_area) maxlen=16384 ;;
        fuzz_split_characters) maxlen=4096 ;;
        *) maxlen=8192 ;;
    esac
    seeds="$here/fuzz/corpus/$t"
    work="$out/corpus/$t"
    log="$out/$t.log"
    mkdir -p "$seeds" "$work"
    if "$out/fuzz/$t" -max_total_time="$seconds" -max_len="$maxlen" -timeout=30 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" \
        "$work" "$seeds" >"$log" 2>&1; then
        result=ok
    else
        result=FAULT
        status=1
    fi
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    files=$(find "$work" "$seeds" -type f | wc -l)
    echo "FUZZ $t seconds=$seconds execs=${execs:-0} corpus=$files result=$result"
    if [ "$result" != ok ]; then
        tail -n 60 "$log" >&2
        continue
    fi
    if [ $merge -eq 1 ]; then
        # Only inputs that add coverage to what is committed.
        "$out/fuzz/$t" -merge=1 -max_len="$maxlen" "$seeds" "$work" >>"$log" 2>&1
    fi
done
exit $status
