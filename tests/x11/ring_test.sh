#!/usr/bin/env bash
# The animation on a real X server: after a second the screen shows what the simulated host
# shows after some number of ticks (rings about the centre, colours cycling, the trail
# following). Then the saver is held stopped for well over the schedule's stall limit and
# resumed: the screen must still match the simulation (the trail kept its length), and the
# ticks made since the resume must be those of the running time only, with no burst for the
# stopped time.
set -euo pipefail
source "$(dirname "$0")/xvfb.sh"
trap zx_cleanup EXIT
work="$(mktemp -d)"

zx_start_xvfb 640x480x24
"$ZIBEL_BIN" &
saver=$!
STARTED_PIDS+=("$saver")
zx_wait_window Form1 10

matched=0
shot() {  # shot NAME MIN:MAX: stops the saver between wake-ups, checks the screen, sets matched
  kill -STOP "$saver"
  sleep 0.3  # the server finishes what it was sent
  zx_screenshot "$work/$1.ppm"
  echo "--- $1"
  "$ZIBEL_CHECK" "$work/$1.ppm" --ticks "$2" >"$work/$1.txt" || { cat "$work/$1.txt"; exit 1; }
  cat "$work/$1.txt"
  matched=$(sed -n 's/^matched_ticks=//p' "$work/$1.txt")
}

sleep 1
shot after-1s 10:400
zx_check_no_burst "$saver"
sleep 0.2
zx_alive "$saver"
rm -rf "$work"
