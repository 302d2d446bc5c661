#!/usr/bin/env bash
# Every argument is ignored: with each set of arguments the saver covers the screen and shows
# the animation the simulated host shows (at some tick count), and it is still running.
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
work_folder

zx_start_xvfb 480x360x24
cases=("" "/s" "/c" "/c:1234" "/p 1234" "/a 1" "-root" "garbage --size=1x1 -display :9999 ''")
for args in "${cases[@]}"; do
  echo "--- arguments: [$args]"
  # shellcheck disable=SC2086  # the words are meant to be split
  "$ZIBEL_BIN" $args &
  saver=$!
  STARTED_PIDS+=("$saver")
  zx_wait_window Form1 10
  geometry=$(zx_window_geometry Form1)
  echo "window: $geometry"
  [ "$geometry" = "480x360+0+0" ] || { echo "FAILED: the window does not cover the screen" >&2; exit 1; }
  sleep 1
  kill -STOP "$saver"
  sleep 0.3
  zx_screenshot "$work/shot.ppm"
  "$ZIBEL_CHECK" "$work/shot.ppm" --ticks 10:400
  process_alive "$saver"
  stop_processes "$saver"
done
