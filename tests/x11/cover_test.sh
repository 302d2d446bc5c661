#!/usr/bin/env bash
# cover_test.sh WxH none|openbox [close|click]: on Xvfb's one monitor, the window covers the
# whole screen, borderless, with no window manager and with one; the rings turn about the
# screen's centre (the window reports its real size); with a window manager the window is full
# screen and out of the taskbar, and the manager's close request (or a click through the
# manager) ends the saver with status 0.
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
work_folder
size="$1"
wm="$2"
ending="${3:-close}"

zx_start_xvfb "${size}x24"
if [ "$wm" = openbox ]; then zx_start_openbox; fi

"$ZIBEL_BIN" &
saver=$!
STARTED_PIDS+=("$saver")
zx_wait_window Form1 10
sleep 1
geometry=$(zx_window_geometry Form1)
echo "screen $size, window manager $wm: window at $geometry"
[ "$geometry" = "$size+0+0" ] || { echo "FAILED: the window does not cover the screen" >&2; exit 1; }

kill -STOP "$saver"
sleep 0.3
zx_screenshot "$work/shot.ppm"
kill -CONT "$saver"
# Any border, title bar or panel would be lit pixels the simulated window does not have.
"$ZIBEL_CHECK" "$work/shot.ppm" --ticks 10:400

if [ "$wm" = openbox ]; then
  state=$(xprop -name Form1 _NET_WM_STATE)
  echo "$state"
  for atom in _NET_WM_STATE_FULLSCREEN _NET_WM_STATE_SKIP_TASKBAR; do
    grep -q "$atom" <<<"$state" || { echo "FAILED: $atom is not set" >&2; exit 1; }
  done
  if [ "$ending" = click ]; then
    xdotool mousemove 200 200 click 1
  else
    wmctrl -c Form1
  fi
  expect_end "$ending" "$saver" 5 0
fi
