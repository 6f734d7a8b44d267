#!/bin/sh
# Builds zcom and starts it. When no serial hardware is found, it also starts
# zcom-sim (a simulated device sending text lines) and ends it with the window.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
"$here/scripts/build.sh" "$build" -DZCOM_BUILD_TESTS=OFF

has_hardware() {
    for d in /sys/class/tty/*; do
        [ -e "$d/device/driver" ] || continue
        name=$(basename "$d")
        case "$name" in
            ttyS*)
                # Legacy UART slots exist on most PCs; only a detected UART counts.
                t=$(cat "$d/type" 2>/dev/null || echo 0)
                [ "$t" != "0" ] && return 0 ;;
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
trap cleanup EXIT INT TERM

if ! has_hardware; then
    echo "No serial hardware found: starting the simulated device SIM1 (zcom-sim lines)." >&2
    "$build/tools/zcom-sim/zcom-sim" lines --name SIM1 --rate 400 --quiet &
    sim_pid=$!
    # Give it a moment to register the port before the window lists them.
    i=0
    while [ $i -lt 50 ]; do
        if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -e "$XDG_RUNTIME_DIR/zcom/ports/SIM1" ]; then break; fi
        [ -e "/tmp/zcom-$(id -u)/ports/SIM1" ] && break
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
