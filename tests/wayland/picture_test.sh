#!/usr/bin/env bash
# picture_test.sh WxH SCALE: on sway's headless output of WxH physical pixels at SCALE, with a
# solid background that any uncovered pixel would show, the saver's picture after a second is
# the simulated window's after some number of ticks, pixel for pixel over the whole output (the
# window being WxH / SCALE logical pixels, 15 twips each, drawn in physical pixels). Then the
# saver is held stopped well past the schedule's stall limit and resumed: the picture still
# matches, and the ticks made since are those of the running time, with no burst.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
source "$(dirname "$0")/../harness/screen.sh"
work_folder
size="$1"
scale="$2"

wl_start_sway "$size" "$scale"
wl_start_zibel "$work/zibel.err"
saver_errors() { cat "$work/zibel.err"; }
check_picture wl_shot "$work" saver_errors --scale "$scale"
