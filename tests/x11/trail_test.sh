#!/usr/bin/env bash
# After a minute the trail is still bounded: no more pixels are lit than 110 rings of six
# segments can light (each segment, 11 pixels wide and at most a pixel long, fits in 12 x 12
# pixels), and the screen still matches the simulated window at some tick count.
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
work_folder

zx_start_xvfb 800x600x24
"$ZIBEL_BIN" &
saver=$!
STARTED_PIDS+=("$saver")
zx_wait_window Form1 10
sleep 60
kill -STOP "$saver"
sleep 0.3
zx_screenshot "$work/shot.ppm"
"$ZIBEL_CHECK" "$work/shot.ppm" --ticks 2000:2600 --max-lit $((110 * 6 * 12 * 12))
