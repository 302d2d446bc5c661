#!/usr/bin/env bash
# Input: keys, pointer motion and the wheel do nothing; a press of mouse button 1, 2 or 3 on
# the window ends the saver at once, with status 0.
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
clean_up_at_exit

zx_start_xvfb 480x360x24
for button in 1 2 3; do
  "$ZIBEL_BIN" &
  saver=$!
  STARTED_PIDS+=("$saver")
  zx_wait_window Form1 10
  sleep 0.3
  xdotool mousemove 10 10 mousemove 240 180 mousemove 400 300
  xdotool key a Escape space Return ctrl+c alt+F4
  xdotool click 4 click 5  # the wheel
  sleep 0.7
  if ! process_alive "$saver"; then
    echo "FAILED: keys, motion or the wheel ended the saver" >&2
    exit 1
  fi
  xdotool click "$button"
  expect_end "button $button" "$saver" 5 0
done
