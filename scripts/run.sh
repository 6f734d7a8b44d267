#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds zcom and starts it. Unless a plugged-in serial device (USB-serial,
# USB CDC, ...) is found, it also starts zcom-sim (a simulated device sending
# text lines, port SIM1, first in the list) and ends it with the window.
# ZCOM_SIM=1 starts the simulated device in any case, ZCOM_SIM=0 never.
#
# Usage: scripts/run.sh [--screenshot FILE] [zcom's options...]
#   --screenshot FILE  save a picture of the window to FILE (PNG) after a
#                      moment (with SIM1 open when the simulator runs), then end
# Without a display the window goes to a virtual one (Xvfb).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"

shot=""
if [ "${1:-}" = "--screenshot" ]; then
    [ $# -ge 2 ] || { echo "usage: $0 [--screenshot FILE] [zcom options...]" >&2; exit 2; }
    shot=$2
    case "$shot" in /*) ;; *) shot="$(pwd)/$shot" ;; esac
    shift 2
fi

echo "Building zcom in $build (the first time takes a minute or two)..." >&2
"$here/scripts/build.sh" --preset dev "$build" -DZCOM_BUILD_TESTS=OFF -DZCOM_WERROR=OFF

# Qt wants a private runtime folder; without one (root on a bare machine) it
# warns at every start. The simulator and the window must agree on it too:
# virtual ports are registered there.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR="/tmp/runtime-$(id -u)"
    [ -d "$XDG_RUNTIME_DIR" ] || mkdir -m 700 "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
fi

# A plugged-in serial device (USB-serial bridge, USB CDC, Bluetooth, ...).
# On-board UARTs (ttyS*) do not count: most PCs and every VM have one with
# nothing attached, and a first run should show data, not an idle port.
has_plugged_device() {
    for d in /sys/class/tty/*; do
        [ -e "$d/device/driver" ] || continue
        case "$(basename "$d")" in
            ttyS*) ;;
            *) return 0 ;;
        esac
    done
    return 1
}

sim_pid=""
xvfb_pid=""
xvfb_fd_file=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    [ -z "$xvfb_fd_file" ] || rm -f "$xvfb_fd_file"
}
trap cleanup EXIT
# Ctrl+C and the like end the script too (the window gets them as well).
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

start_sim=0
case "${ZCOM_SIM:-}" in
    1) start_sim=1 ;;
    0) ;;
    *)
        if has_plugged_device; then
            echo "Serial device found; ZCOM_SIM=1 also starts the simulated device SIM1." >&2
        else
            echo "No plugged-in serial device found: starting the simulated device SIM1 (zcom-sim lines)." >&2
            start_sim=1
        fi ;;
esac

if [ $start_sim -eq 1 ]; then
    "$build/tools/zcom-sim/zcom-sim" lines --name SIM1 --rate 400 --quiet &
    sim_pid=$!
    # Give it a moment to register the port before the window lists them.
    if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
        link="$XDG_RUNTIME_DIR/zcom/ports/SIM1"
    else
        link="/tmp/zcom-$(id -u)/ports/SIM1"
    fi
    i=0
    while [ $i -lt 50 ] && [ ! -e "$link" ]; do
        if ! kill -0 "$sim_pid" 2>/dev/null; then
            echo "zcom-sim did not start; the window starts without it." >&2
            sim_pid=""
            break
        fi
        sleep 0.1
        i=$((i + 1))
    done
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # A virtual display; Xvfb picks a free number and tells it.
    xvfb_fd_file=$(mktemp "${TMPDIR:-/tmp}/zcom-xvfb.XXXXXX")
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$xvfb_fd_file" 2>/dev/null &
    xvfb_pid=$!
    i=0
    while [ $i -lt 100 ] && [ ! -s "$xvfb_fd_file" ]; do
        kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start." >&2; exit 1; }
        sleep 0.1
        i=$((i + 1))
    done
    DISPLAY=":$(head -n 1 "$xvfb_fd_file")"
    export DISPLAY
    echo "No display found: zcom runs on the virtual display $DISPLAY (Xvfb)." >&2
    if [ -z "$shot" ]; then
        echo "  To look at it: DISPLAY=$DISPLAY import -window root zcom.png (imagemagick)," >&2
        echo "  or run this script with --screenshot FILE instead." >&2
    fi
elif [ -n "${DISPLAY:-}" ]; then
    echo "zcom opens on the display $DISPLAY." >&2
else
    echo "zcom opens on the Wayland display $WAYLAND_DISPLAY." >&2
fi

if [ -n "$shot" ]; then
    if [ -n "$sim_pid" ]; then
        set -- --port SIM1 --open "$@"
    fi
    ZCOM_SCREENSHOT="$shot" ZCOM_SCREENSHOT_DELAY=2000 "$build/app/zcom" "$@"
    exit $?
fi
echo "Ctrl+C here, or the window's 退出 button, ends zcom." >&2
"$build/app/zcom" "$@"
