#!/usr/bin/env bash
# The animation on a real X server: after a second the screen shows what the simulated host
# shows after some number of ticks (rings about the centre, colours cycling, the trail
# following). Then the saver is held stopped for well over the schedule's stall limit and
# resumed: the screen must still match the simulation (the trail kept its length), and the
# ticks made since the resume must be those of the running time only, with no burst for the
# stopped time.
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
source "$(dirname "$0")/../harness/screen.sh"
trap zx_cleanup EXIT
work="$(mktemp -d)"

zx_start_xvfb 640x480x24
"$ZIBEL_BIN" &
saver=$!
STARTED_PIDS+=("$saver")
zx_wait_window Form1 10

sleep 1
zx_shot "$saver" zx_screenshot "$work" after-1s 10:400
zx_check_no_burst "$saver" zx_screenshot "$work"
sleep 0.2
zx_alive "$saver"
rm -rf "$work"
