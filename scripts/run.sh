#!/bin/sh
# Builds zcom and starts it. Unless a plugged-in serial device (USB-serial,
# USB CDC, ...) is found, it also starts zcom-sim (a simulated device sending
# text lines, port SIM1, first in the list) and ends it with the window.
# ZCOM_SIM=1 starts the simulated device in any case, ZCOM_SIM=0 never.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
"$here/scripts/build.sh" "$build" -DZCOM_BUILD_TESTS=OFF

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
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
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
    echo "No display found: starting zcom on a virtual X display (Xvfb)." >&2
    xvfb-run -a -s "-screen 0 1280x1024x24" "$build/app/zcom" "$@"
else
    "$build/app/zcom" "$@"
fi
