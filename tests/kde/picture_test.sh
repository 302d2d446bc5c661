#!/usr/bin/env bash
# picture_test.sh WxH SCALE: on KWin's virtual output of WxH logical pixels at SCALE, over a
# solid background that any uncovered pixel would show, the saver's picture in KWin's own
# screenshot after a second is the simulated window's after some number of ticks, pixel for
# pixel over the whole output (the window being WxH logical pixels, 15 twips each, drawn in
# the WxH times SCALE physical pixels of the picture). Then the saver is held stopped well
# past the schedule's stall limit and resumed: the picture still matches, and the ticks made
# since are those of the running time, with no burst.
source "$(dirname "$0")/kwin.sh"
kde_session "$@"
set -euo pipefail
source "$(dirname "$0")/../harness/screen.sh"
work_folder
size="$1"
scale="$2"

kde_start_kwin "$size" "$scale"
kde_start_zibel "$work/zibel.err"
saver_errors() { cat "$work/zibel.err"; }
check_picture kde_shot "$work" saver_errors --scale "$scale"
