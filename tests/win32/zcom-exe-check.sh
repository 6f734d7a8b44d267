#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# zcom.exe under Wine, used as a person uses it: clicks and typing on a real
# (virtual) display, COM5 a Linux pseudo-terminal played by pty_peer.
#
# Usage: zcom-exe-check.sh <program-folder> <pty_peer> <work-dir> [screenshot.png]
#
# Needs WINEPREFIX (COM5 registered in SERIALCOMM, see scripts/test-wine.sh),
# DISPLAY, xdotool and ImageMagick's import; ZCOM_WINE names the wine binary.
# The window has no frame here (no window manager), so its X window is its
# client area and the controls sit where the form puts them:
#   ComboBox1 (72,15) 99x23      btnSwitch (72,161) 99x31
#   Button6 (11,207) 101x27
#   cbAutoClean (11,261) 91x21   Button8 (11,310) 81x26
#   Memo2 (190,380) 574x75       btnSend (106,409) 75x26
#   cbsendHex (10,439) 121x21    BitBtn1 (685,485) 81x29
#
# Steps: start from the folder (nothing else on the DLL path); choose COM5
# and open it; untick auto-clean; in hex, send the peer's burst command, so
# that the device sends a known stream of 1000 bytes; send "hello" as text
# and D6 D0 CE C4 in hex (GBK for 中文), both echoed by the device; save;
# compare the saved file with what the device sent, byte for byte; exit by
# the exit button; the program must end by itself with code 0.
# The conditions given to wait_for are evaluated there, not here.
# shellcheck disable=SC2016
set -eu
app=$1
peer_bin=$2
work=$3
shot=${4:-}
wine=${ZCOM_WINE:-wine}

fail() {
    echo "zcom-exe-check: $*" >&2
    [ -f "$work/zcom.err" ] && tail -n 20 "$work/zcom.err" >&2
    import -window root "$work/failure.png" 2>/dev/null || true
    exit 1
}

# Waits until the shell condition $1 holds, at most $2 seconds.
wait_for() {
    tries=0
    while ! eval "$1"; do
        tries=$((tries + 1))
        [ $tries -gt $(($2 * 10)) ] && return 1
        sleep 0.1
    done
}

link="$WINEPREFIX/dosdevices/com5"
rm -f "$link"
"$peer_bin" "$link" "$work/peer.resume" >"$work/peer.log" 2>&1 &
peer=$!
zpid=""
cleanup() {
    [ -n "$zpid" ] && kill "$zpid" 2>/dev/null
    kill "$peer" 2>/dev/null || true
}
trap cleanup EXIT INT TERM
wait_for '[ -L "$link" ]' 10 || fail "the pty peer did not start"

saved="$WINEPREFIX/drive_c/COMRec"
mkdir -p "$saved"
rm -f "$saved"/Rec*.txt

(cd "$app" && ZCOM_REPORT_SHOWN=1 exec "$wine" zcom.exe >"$work/zcom.out" 2>"$work/zcom.err") &
zpid=$!
wait_for 'grep -q ZCOM_SHOWN "$work/zcom.out" 2>/dev/null' 120 || fail "zcom.exe showed no window"
win=$(xdotool search --name 'Zelto' | head -n 1)
[ -n "$win" ] || fail "no window named Zelto..."

click() {
    xdotool mousemove --window "$win" "$1" "$2" click 1
    sleep 0.3
}
type_text() {
    xdotool type --delay 20 "$1"
    sleep 0.3
}

# COM5 sorts after Wine's own COM1: the port box's last item.
# Clicking opens its list; closed again, the box keeps the focus, and End
# chooses the last item.
click 121 26
sleep 1
xdotool key Escape
sleep 0.3
xdotool key End
sleep 0.3
click 121 176 # open
click 30 271  # auto-clean off
click 30 449  # hex send on
click 477 417
type_text "1B 42 31 30 30 30 20 31 31 0A" # ESC B "1000 11" LF: the burst
click 143 422
sleep 1
click 30 449 # hex send off
click 477 417
xdotool key ctrl+a
type_text "hello"
click 143 422
sleep 0.5
click 30 449 # hex send on
click 477 417
xdotool key ctrl+a
type_text "D6 D0 CE C4"
click 143 422
sleep 1
click 51 323 # save
wait_for 'ls "$saved"/Rec*.txt >/dev/null 2>&1' 20 || fail "nothing was saved to C:\\COMRec\\"
# The "saved" box (its title is 信息): confirmed with Return.
wait_for '[ -n "$(xdotool search --name 信息 2>/dev/null)" ]' 20 || fail "no saved box"
box=$(xdotool search --name 信息 | head -n 1)
xdotool windowfocus --sync "$box" key Return
wait_for '[ -z "$(xdotool search --name 信息 2>/dev/null)" ]' 20 || fail "the saved box stayed"

# The device's burst, byte i = (11 + 7 i) mod 256, then the two echoes.
expected="$work/expected.bin"
python3 -c '
import sys
b = bytes((11 + 7 * i) & 0xFF for i in range(1000)) + b"hello" + bytes([0xD6, 0xD0, 0xCE, 0xC4])
sys.stdout.buffer.write(b)' >"$expected"
file=$(find "$saved" -maxdepth 1 -name "Rec*.txt" | head -n 1)
if ! cmp "$file" "$expected"; then
    fail "the saved file differs from what the device sent ($(stat -c %s "$file") bytes, expected 1009)"
fi

if [ -n "$shot" ]; then
    # For the picture: a clear area, then two lines of GBK text, echoed.
    click 61 220 # clear the receive area
    click 477 417
    xdotool key ctrl+a
    # "COM5 已连接，波特率 9600" and "温度 25.3 度，湿度 61%", each with CR LF
    type_text "43 4F 4D 35 20 D2 D1 C1 AC BD D3 A3 AC B2 A8 CC D8 C2 CA 20 39 36 30 30 0D 0A"
    click 143 422
    click 477 417
    xdotool key ctrl+a
    type_text "CE C2 B6 C8 20 32 35 2E 33 20 B6 C8 A3 AC CA AA B6 C8 20 36 31 25 0D 0A"
    click 143 422
    click 477 417
    xdotool key ctrl+a
    type_text "D6 D0 CE C4"
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$win")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"
fi

click 725 499 # exit
wait_for '! kill -0 "$zpid" 2>/dev/null' 30 || fail "zcom.exe did not end after the exit button"
code=0
wait "$zpid" || code=$?
zpid=""
[ "$code" -eq 0 ] || fail "zcom.exe ended with code $code"
echo "zcom-exe-check: COM5 opened, 1000 bytes received exactly, text and hex sent and echoed, saved, exit 0"
