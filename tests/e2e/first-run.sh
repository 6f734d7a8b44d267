#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's first run, driven from outside as a new user meets it:
# ./scripts/run.sh (no display: the window on Xvfb) builds, starts zcom-sim
# as SIM1 and the window; SIM1 is the chosen port and opens with a click on
# 打开串口, and its lines arrive. Then the window's exit button must end the
# window, the simulator (its registration removed) and the X server; and a
# second run must end the same way on Ctrl+C.
#
# Usage: tests/e2e/first-run.sh [--screenshots DIR]
#   --screenshots DIR  also save DIR/text-mode.png and DIR/hex-mode.png of
#                      the open port with data flowing
# Needs xdotool and imagemagick (scripts/install-deps.sh installs them).
# On a machine with a plugged-in serial device run.sh starts no simulator by
# itself: this script then sets ZCOM_SIM=1.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
shots=""
if [ "${1:-}" = "--screenshots" ]; then
    shots=$(cd "${2:?--screenshots needs a directory}" && pwd)
fi

work=$(mktemp -d)
run_pid=""
finish() {
    if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
        kill -TERM "-$run_pid" 2>/dev/null || true
        wait "$run_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT INT TERM

fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/run.log" ] && sed 's/^/  run.sh: /' "$work/run.log" >&2
    exit 1
}
say() { echo "first-run: $*"; }

# Waits up to $1 tenths of a second for the command after it to succeed.
within() {
    n=$1
    shift
    while ! "$@" >/dev/null 2>&1; do
        n=$((n - 1))
        [ $n -gt 0 ] || return 1
        sleep 0.1
    done
}

# Whether run.sh's process group has a process named $1, and its id.
has_member() { pgrep -g "$run_pid" -x "$1" >/dev/null; }
member() { pgrep -g "$run_pid" -x "$1" | head -n 1; }
group_empty() { ! pgrep -g "$run_pid" >/dev/null; }

if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    link="$XDG_RUNTIME_DIR/zcom/ports/SIM1"
else
    link="/tmp/zcom-$(id -u)/ports/SIM1"
fi

sim_env=""
has_device=$(sed -n '/^has_plugged_device()/,/^}/p' "$here/scripts/run.sh")
if (eval "$has_device"; has_plugged_device); then
    say "this machine has a plugged-in serial device: running with ZCOM_SIM=1"
    sim_env="ZCOM_SIM=1"
fi

# Starts run.sh in a process group of its own, as a shell starts a job, and
# waits for its window.
start() {
    # shellcheck disable=SC2086
    setsid env -u DISPLAY -u WAYLAND_DISPLAY $sim_env "$here/scripts/run.sh" \
        >"$work/run.log" 2>&1 </dev/null &
    run_pid=$!
    # The first run builds everything: be patient.
    within 9000 has_member zcom || fail "the window did not start"
    zcom_pid=$(member zcom)
    within 100 has_member zcom-sim || fail "zcom-sim was not started"
    sim_pid=$(member zcom-sim)
    [ -L "$link" ] || fail "SIM1 is not registered ($link)"
    env_of() { tr '\0' '\n' <"/proc/$zcom_pid/environ" | sed -n "s/^$1=//p"; }
    DISPLAY=$(env_of DISPLAY)
    XAUTHORITY=$(env_of XAUTHORITY)
    export DISPLAY XAUTHORITY
    [ -n "$DISPLAY" ] || fail "the window has no X display"
    within 300 xdotool search --onlyvisible --pid "$zcom_pid" ||
        fail "the window did not show on $DISPLAY"
    wid=$(xdotool search --onlyvisible --pid "$zcom_pid" | head -n 1)
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    say "window $WIDTH x $HEIGHT at $X,$Y on $DISPLAY; zcom $zcom_pid, zcom-sim $sim_pid"
}

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
# Centres of controls, in window coordinates (see window/frm_main.cpp).
click_switch() { click 121 176; }   # btnSwitch
click_rec_hex() { click 19 296; }   # cbRecHex's box
click_clear() { click 61 220; }     # Button6
click_exit() { click $((WIDTH - 87 < 685 ? 725 : WIDTH - 47)) $((HEIGHT - 144 + 125)); }  # BitBtn1

# True while the window holds SIM1's pseudo-terminal open.
holds_sim() {
    target=$(readlink "$link")
    for fd in "/proc/$zcom_pid/fd/"*; do
        [ "$(readlink "$fd")" = "$target" ] && return 0
    done
    return 1
}

open_sim() {
    holds_sim && fail "the port is open before the click"
    click_switch
    within 100 holds_sim || fail "打开串口 did not open SIM1, the first port of the list"
    say "SIM1 opened (the window holds $(readlink "$link"))"
}

shoot() {
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"
    say "saved $1"
}

# Everything run.sh started is gone, the registration with it.
check_all_ended() {
    within 300 group_empty || fail "left running after $1: $(pgrep -a -g "$run_pid" | tr '\n' ';')"
    wait "$run_pid" 2>/dev/null || true
    run_pid=""
    if [ -e "$link" ] || [ -L "$link" ]; then
        fail "SIM1's registration is left after $1"
    fi
    say "after $1: window, zcom-sim, X server and SIM1's registration are gone"
}

say "run 1: ./scripts/run.sh, open SIM1, close with the exit button"
start
open_sim
# Let lines arrive for the pictures (a few seconds at the simulator's rate).
sleep 3
if [ -n "$shots" ]; then
    shoot "$shots/text-mode.png"
    click_rec_hex
    click_clear
    sleep 3
    shoot "$shots/hex-mode.png"
fi
# The X server may go while xdotool still talks to it.
click_exit 2>/dev/null || true
check_all_ended "the exit button"

say "run 2: ./scripts/run.sh, open SIM1, Ctrl+C"
start
open_sim
kill -INT "-$run_pid"
check_all_ended "Ctrl+C"
say "passed"
