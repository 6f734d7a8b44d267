#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows lane: cross-builds everything with mingw-w64
# (scripts/build-win.sh: Qt for Windows from the cache or built first, then
# the engine, the window, zcom.exe, the tests and the zip) and runs under Wine:
#   1. every test program (engine, Win32 backend, Windows pieces, the window's
#      Qt tests), COM5 backed by a Linux pseudo-terminal that
#      tests/win32/pty_peer.c serves;
#   2. zcom.exe itself, unpacked from the zip into a fresh Wine prefix that has
#      no other DLL on its path: it opens COM5, receives a known stream, sends
#      text and hex, saves, and exits (tests/win32/zcom-exe-check.sh).
# Wine runs as a Chinese Windows (LANG=zh_CN.UTF-8, so code page 936) with a
# CJK font. Each test is judged by the result it writes, not by Wine's exit
# code (tests/win32/wine-run.sh: Wine's loader can crash as a process ends).
# Fails if any test fails or is skipped; if Qt for Windows cannot be
# built, the engine's tests still run and the lane fails, saying so.
#
# Usage: scripts/test-wine.sh [build-dir]     (default build-win/)
# ZCOM_JOBS sets the parallel jobs, ZCOM_WINE_CTEST_ARGS adds ctest arguments,
# ZCOM_WINE_SCREENSHOT=FILE keeps a picture of zcom.exe with COM5 open.
#
# Wine runs in a private prefix inside the build directory (created once),
# 64-bit only, without Mono/Gecko prompts, under a virtual X server when there
# is no display (the folder browser and the window tests show real windows).
# A program that crashes ends at once instead of waiting in Wine's debugger.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$here/build-win"}

if [ -z "${DISPLAY:-}" ] && [ -z "${ZCOM_WINE_XVFB:-}" ] && command -v xvfb-run >/dev/null; then
    ZCOM_WINE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

loud() {
    printf '\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n' >&2
    printf '!!! %s\n' "$@" >&2
    printf '!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n' >&2
}

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
t0=$(date +%s)
whole=1
if [ "${ZCOM_WIN_ENGINE_ONLY:-0}" = "1" ]; then
    whole=0
elif ! qt=$("$here/scripts/build-qt-win.sh"); then
    whole=0
    loud "Qt for Windows could not be built (see above): zcom.exe, the window's" \
        "tests under Wine and the zip are SKIPPED; only the engine is tested." \
        "This lane fails because of that."
fi
tq=$(date +%s)
if [ $whole -eq 1 ]; then
    "$here/scripts/build-win.sh" "$dir"
else
    ZCOM_WIN_ENGINE_ONLY=1 "$here/scripts/build-win.sh" "$dir"
fi
t1=$(date +%s)

export WINEARCH=win64
export WINEDEBUG=-all
# No Mono/Gecko prompts; no debugger: a crashing test ends at once.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
wineboot=$(command -v wineboot)
wine=$(command -v wine64 || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } ||
    command -v wine)
export ZCOM_WINE="$wine" ZCOM_WINESERVER="$wineserver"

# A Chinese Windows: Wine takes the code page (936) and the language from the
# locale, which needs no system-wide install: it is compiled into the build
# directory. It is compiled under a temporary name and renamed when complete,
# so that a failed or interrupted run leaves nothing that looks done.
if [ ! -d "$dir/locale/zh_CN.UTF-8" ]; then
    mkdir -p "$dir/locale"
    rm -rf "$dir/locale/zh_CN.UTF-8.part"
    if ! localedef -i zh_CN -f UTF-8 "$dir/locale/zh_CN.UTF-8.part" ||
        [ ! -f "$dir/locale/zh_CN.UTF-8.part/LC_CTYPE" ]; then
        rm -rf "$dir/locale/zh_CN.UTF-8.part"
        echo "localedef could not compile the zh_CN.UTF-8 locale (Debian package locales)" >&2
        exit 1
    fi
    mv "$dir/locale/zh_CN.UTF-8.part" "$dir/locale/zh_CN.UTF-8"
fi
export LOCPATH="$dir/locale"
export LANG=zh_CN.UTF-8
unset LC_ALL LC_CTYPE LC_MESSAGES 2>/dev/null || true

# prepare_prefix [desktop]
# Prepares the prefix $WINEPREFIX (created when missing): a CJK font for the
# faces a Chinese Windows has, started services, COM5 in the port list. A new
# prefix is made under a temporary name and renamed once wineboot has ended
# and its server has written everything, so that a half-made one is never
# taken for done.
prepare_prefix() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "creating the Wine prefix $WINEPREFIX" >&2
        final=$WINEPREFIX
        rm -rf "$final" "$final.part"
        mkdir -p "$final.part"
        WINEPREFIX="$final.part" "$wineboot" -i >"$final.wineboot.log" 2>&1
        WINEPREFIX="$final.part" "$wineserver" -w
        [ -f "$final.part/system.reg" ] || {
            echo "wineboot made no prefix (log: $final.wineboot.log)" >&2
            exit 1
        }
        mv "$final.part" "$final"
    fi
    "$wineserver" -p >"$WINEPREFIX.wineserver.log" 2>&1 || true
    ln -sf /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WINEPREFIX/drive_c/windows/Fonts/"
    subst='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
    for face in SimSun NSimSun 宋体 "Microsoft YaHei" 微软雅黑; do
        "$wine" reg add "$subst" /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei" /f \
            >/dev/null 2>&1 </dev/null
    done
    # With "desktop": the windows in a Wine desktop, not X11 windows of their
    # own; without a window manager Wine waits 2 s for one at every window
    # shown and hidden (a window test spent 180 s in those waits). The
    # zcom.exe check drives real X11 windows (xdotool) and goes without.
    if [ "${1:-}" = desktop ]; then
        "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f \
            >/dev/null 2>&1 </dev/null
        "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ \
            /d 1280x1024 /f >/dev/null 2>&1 </dev/null
        # The desktop is open while a program uses it. The first program
        # that needs it starts it (explorer.exe) and hands it its stderr:
        # were that a test, ctest would wait for the desktop to close that
        # pipe, until the last window test of the run had ended (a test of
        # 0.5 s took 15 s, 240 s when the window tests were slow), and every
        # window test that found the desktop gone started it again (1 s).
        # So a program that waits for input which never comes (a FIFO it
        # holds open itself) keeps the desktop open for the whole run, and
        # the desktop's output goes to a log. The programs run so far may
        # have opened the desktop before the setting above was written (a new
        # prefix): they are ended first, so that it opens as set.
        "$wineserver" -k >/dev/null 2>&1 || true
        "$wineserver" -w >/dev/null 2>&1 || true
        "$wineserver" -p >"$WINEPREFIX.wineserver.log" 2>&1 || true
        rm -f "$WINEPREFIX.hold"
        mkfifo "$WINEPREFIX.hold"
        "$wine" cmd /c pause <>"$WINEPREFIX.hold" >"$WINEPREFIX.desktop.log" 2>&1 &
        desktop_holder=$!
    fi
    # HARDWARE is volatile: written again after every start of the server.
    "$wine" reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\Serial4' /t REG_SZ \
        /d COM5 /f >/dev/null 2>&1 </dev/null
}

desktop_holder=""
peer=""
cleanup() {
    "$wineserver" -k >/dev/null 2>&1 || true
    for p in $desktop_holder $peer; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    desktop_holder=""
    peer=""
}
trap cleanup EXIT INT TERM

# One persistent server for all Wine processes of this run; its output goes
# to a log so that it holds none of our pipes.
export WINEPREFIX="$dir/wineprefix"
prepare_prefix desktop

# The device behind COM5.
cc -O2 -Wall -Wextra -o "$dir/pty_peer" "$here/tests/win32/pty_peer.c"
resume="$dir/pty_peer.resume"
link="$WINEPREFIX/dosdevices/com5"
rm -f "$link"
"$dir/pty_peer" "$link" "$resume" >"$dir/pty_peer.log" 2>&1 &
peer=$!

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
export ZCOM_TEST_ACP=936
# tr's operand '\\' is one backslash.
# shellcheck disable=SC1003
ZCOM_TEST_RESUME="Z:$(printf '%s' "$resume" | tr / '\\')"
export ZCOM_TEST_RESUME
# shellcheck disable=SC1003
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
if [ $whole -eq 1 ]; then
    # The test programs load Qt from the cache and the compiler's runtime
    # from where Debian keeps it.
    gcclib=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
    WINEPATH="$(winpath "$qt/bin");$(winpath "$gcclib");$(winpath /usr/x86_64-w64-mingw32/lib)"
    export WINEPATH
fi

status=0
# ZCOM_WINE_CTEST_ARGS: more ctest arguments (-R NAME --repeat until-fail:20).
# shellcheck disable=SC2086
ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "${ZCOM_JOBS:-$(nproc)}" \
    ${ZCOM_WINE_CTEST_ARGS:-} | tee "$dir/ctest-wine.log" || status=1
# ctest shows nothing of a passed test: a test that passed by its own result
# while Wine's exit code said otherwise (tests/win32/wine-run.sh) is named
# here.
if grep -q '^wine-run: .*judged passed' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null; then
    echo "passed by their own results, whatever Wine's exit code said:"
    grep '^wine-run: .*judged passed' "$dir/Testing/Temporary/LastTest.log"
fi | tee -a "$dir/ctest-wine.log"
if grep -q "(Skipped)" "$dir/ctest-wine.log"; then
    echo "some Windows tests were skipped" >&2
    status=1
fi
if ! grep -q "100% tests passed" "$dir/ctest-wine.log"; then
    status=1
fi
t2=$(date +%s)

# zcom.exe from the zip, in a prefix of its own with nothing on its path.
if [ $whole -eq 1 ]; then
    cleanup
    trap - EXIT INT TERM
    unset WINEPATH
    version=$(sed -n 's/^project(zcom VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
    check="$dir/exe-check"
    rm -rf "$check"
    mkdir -p "$check"
    (cd "$check" && unzip -q "$dir/zcom-$version-win64.zip")
    export WINEPREFIX="$check/wineprefix"
    prepare_prefix
    if ! "$here/tests/win32/zcom-exe-check.sh" "$check/zcom-$version-win64" "$dir/pty_peer" \
        "$check" "${ZCOM_WINE_SCREENSHOT:-}"; then
        echo "zcom.exe under Wine: FAILED (logs in $check)" >&2
        status=1
    fi
    "$wineserver" -k >/dev/null 2>&1 || true
elif [ "${ZCOM_WIN_ENGINE_ONLY:-0}" != "1" ]; then
    status=1
fi
t3=$(date +%s)

echo "Wine lane: Qt for Windows $((tq - t0)) s, build $((t1 - tq)) s, tests $((t2 - t1)) s," \
    "zcom.exe $((t3 - t2)) s, total $((t3 - t0)) s"
if [ $whole -eq 0 ] && [ "${ZCOM_WIN_ENGINE_ONLY:-0}" != "1" ]; then
    loud "zcom.exe and the window's tests under Wine were SKIPPED: no Qt for Windows."
fi
exit $status
