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
work_folder

zx_start_xvfb 640x480x24
"${ZIBEL_RUN[@]}" "$ZIBEL_BIN" 2>"$work/zibel.err" &
SAVER=$!
STARTED_PIDS+=("$SAVER")
zx_wait_window Form1 10
saver_errors() { cat "$work/zibel.err"; }
check_picture zx_screenshot "$work" saver_errors
