#!/usr/bin/env bash
# Where a window manager takes _NET_WM_FULLSCREEN_MONITORS, the saver names its monitor by the
# number Xinerama gives it, once its window is mapped and again when that number changes: here
# another monitor becomes primary, is listed first, and the window's monitor (which it keeps)
# moves to second place. No such manager is packaged small enough for the tests, so a probe
# says on the root that the request is supported and records what arrives.
# Runs on Xorg's dummy driver, which needs root (status 77 without it).
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
work_folder

zx_start_xorg_dummy || exit $?
xrandr --addmode DUMMY1 800x600
xrandr --output DUMMY0 --mode 640x480 --pos 0x0 --output DUMMY1 --mode 800x600 --pos 640x0 --primary

"$ZIBEL_PROBE" claim-fullscreen-monitors >"$work/requests" &
STARTED_PIDS+=("$!")
for _ in $(seq 100); do grep -q ready "$work/requests" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$work/requests" || { echo "FAILED: the probe did not start" >&2; exit 1; }

# xinerama_number WxH X,Y: the number Xinerama gives the monitor there.
xinerama_number() {
  xdpyinfo -ext XINERAMA | sed -n "s/^ *head #\([0-9]*\): $1 @ $2\$/\1/p"
}

# expect_request WHAT NUMBER: the last request named the saver's window and NUMBER four times.
expect_request() {
  local deadline=$((SECONDS + 5)) want="fullscreen-monitors $window $2 $2 $2 $2 1" last=""
  while :; do
    last=$(grep fullscreen-monitors "$work/requests" | tail -n 1)
    [ "$last" != "$want" ] || break
    [ "$SECONDS" -lt "$deadline" ] || { echo "FAILED: $1: last request '$last', not '$want'" >&2; exit 1; }
    sleep 0.1
  done
  echo "$1: $last"
}

"$ZIBEL_BIN" &
STARTED_PIDS+=("$!")
zx_wait_window Form1 10
window=$(zx_window_id Form1)
first=$(xinerama_number 800x600 640,0)
expect_request "mapped on the primary monitor, Xinerama's head $first" "$first"

xrandr --output DUMMY0 --primary
sleep 0.5
second=$(xinerama_number 800x600 640,0)
[ "$second" != "$first" ] || { echo "FAILED: the monitor kept its number $first; nothing to test" >&2; exit 1; }
expect_request "another monitor made primary: its own now head $second" "$second"
xdpyinfo -ext XINERAMA | grep head
