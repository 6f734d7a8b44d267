#!/bin/sh
# Cross-builds the port engine and the Windows pieces with mingw-w64
# (scripts/build-win.sh) and runs every test program under Wine, with COM5
# backed by a Linux pseudo-terminal that tests/win32/pty_peer.c serves.
# Fails if any test fails or is skipped.
#
# Usage: scripts/test-wine.sh [build-dir]     (default build-win/)
#
# Wine runs in a private prefix inside the build directory (created once),
# 64-bit only, without Mono/Gecko prompts, under a virtual X server when there
# is no display (the folder browser test shows a real dialog). A program that
# crashes ends at once instead of waiting in Wine's debugger.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$here/build-win"}

if [ -z "${DISPLAY:-}" ] && [ -z "${ZCOM_WINE_XVFB:-}" ] && command -v xvfb-run >/dev/null; then
    ZCOM_WINE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

t0=$(date +%s)
"$here/scripts/build-win.sh" "$dir"
t1=$(date +%s)

export WINEPREFIX="$dir/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono/Gecko prompts; no debugger: a crashing test ends at once.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
wineboot=$(command -v wineboot)
wine=$(command -v wine64 || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } ||
    command -v wine)

# One persistent server for all Wine processes of this run; its output goes
# to a log so that it holds none of our pipes. (It may already be running.)
mkdir -p "$WINEPREFIX"
"$wineserver" -p >"$dir/wineserver.log" 2>&1 || true

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the Wine prefix $WINEPREFIX" >&2
    "$wineboot" -i >"$dir/wineboot.log" 2>&1
fi
# Start the prefix's services now: ctest lists the tests of each program by
# running it, with a few seconds' limit that a cold start can exceed.
"$wine" cmd.exe /c exit >/dev/null 2>&1 </dev/null || true

# The device behind COM5.
cc -O2 -Wall -Wextra -o "$dir/pty_peer" "$here/tests/win32/pty_peer.c"
resume="$dir/pty_peer.resume"
link="$WINEPREFIX/dosdevices/com5"
rm -f "$link"
"$dir/pty_peer" "$link" "$resume" >"$dir/pty_peer.log" 2>&1 &
peer=$!

cleanup() {
    "$wineserver" -k >/dev/null 2>&1 || true
    kill "$peer" 2>/dev/null || true
    wait "$peer" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

tries=0
while [ ! -L "$link" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 500 ] || ! kill -0 "$peer" 2>/dev/null; then
        echo "the pty peer did not start" >&2
        cat "$dir/pty_peer.log" >&2
        exit 1
    fi
    sleep 0.01
done

export ZCOM_TEST_COM=COM5
# tr's operand '\\' is one backslash.
# shellcheck disable=SC1003
ZCOM_TEST_RESUME="Z:$(printf '%s' "$resume" | tr / '\\')"
export ZCOM_TEST_RESUME

status=0
ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$(nproc)" \
    | tee "$dir/ctest-wine.log" || status=1
if grep -q "(Skipped)" "$dir/ctest-wine.log"; then
    echo "some Windows tests were skipped" >&2
    status=1
fi
if ! grep -q "100% tests passed" "$dir/ctest-wine.log"; then
    status=1
fi

t2=$(date +%s)
echo "Wine lane: build $((t1 - t0)) s, tests $((t2 - t1)) s, total $((t2 - t0)) s"
exit $status
