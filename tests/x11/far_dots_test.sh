#!/usr/bin/env bash
# Dots far out in X's 16-bit coordinates land where they belong: the saver draws into a window
# 32767 pixels wide (as wide as X allows), placed so that the screen shows the middle of it,
# where the rings turn about x = 16383 and half of every ring lies beyond 16383. The screen must
# be the simulated window of that size, pixel for pixel.
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
work_folder

zx_start_xvfb 1024x768x24
# The window's middle column, 16383, at the screen's column 512.
"$ZIBEL_PROBE" window 32767x700 -15871 0 >"$work/window" &
STARTED_PIDS+=("$!")
for _ in $(seq 100); do [ -s "$work/window" ] && break; sleep 0.05; done
window=$(head -n 1 "$work/window")
[ -n "$window" ] || { echo "FAILED: the probe made no window" >&2; exit 1; }

XSCREENSAVER_WINDOW="$window" "$ZIBEL_BIN" &
saver=$!
STARTED_PIDS+=("$saver")
sleep 1.2
process_alive "$saver" || { echo "FAILED: the saver ended" >&2; exit 1; }
kill -STOP "$saver"
sleep 0.3
zx_screenshot "$work/shot.ppm"
"$ZIBEL_CHECK" "$work/shot.ppm" --window 32767x700 --at -15871,0 --ticks 10:400 --diff "$work/diff.ppm" \
  || { echo "FAILED: the difference is drawn in $work/diff.ppm (ZIBEL_KEEP_WORK=1 keeps it)" >&2; exit 1; }
