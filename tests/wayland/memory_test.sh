#!/usr/bin/env bash
# Buffers the machine cannot give: the saver reserves its buffers' memory when it makes them, so
# that a machine short of memory is told at once, with one line on stderr and status 1, and
# never finds out by SIGBUS in the middle of painting. The shortage is played by
# zibel-short-of-memory, under which every fallocate() of more than a given size fails as tmpfs
# fails it (ENOSPC), on sway's headless output:
#  - at start: an output of 640x480 and nothing above 1,000,000 bytes (a buffer is 1,228,800);
#  - at a resize: room for 640x480 buffers but not for 1024x768 ones (3,145,728), and the output
#    then set to 1024x768.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
work_folder
wl_stage short "$ZIBEL_SHORT_OF_MEMORY"

wl_start_sway 640x480 1
run=("${ZIBEL_RUN[@]}")  # what runs the saver here, the memory limit put in front of it
ZIBEL_RUN=("$short" 1000000 "${run[@]}")
wl_start_zibel "$work/start.err"
expect_end "no memory for the first buffer" "$SAVER" 5 1 "$work/start.err"
grep -q '640x480 buffer' "$work/start.err" || { echo "FAILED: the line does not name the buffer" >&2; exit 1; }
stop_processes "$WL_COMPOSITOR_PID"

wl_start_sway 640x480 1
ZIBEL_RUN=("$short" 2000000 "${run[@]}")
wl_start_zibel "$work/resize.err"
sleep 1
process_alive "$SAVER" || { echo "FAILED: the saver ended with room for its buffers: $(cat "$work/resize.err")" >&2; exit 1; }
echo "with room for 640x480 buffers: the saver runs"
wl_as_user swaymsg output '*' resolution 1024x768 >/dev/null
expect_end "no memory for the buffers of the new size" "$SAVER" 5 1 "$work/resize.err"
grep -q '1024x768 buffer' "$work/resize.err" || { echo "FAILED: the line does not name the buffer" >&2; exit 1; }
