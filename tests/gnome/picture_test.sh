#!/usr/bin/env bash
# The saver's picture on GNOME's compositor (a headless Mutter, one 1280x800 virtual monitor),
# taken from Mutter's screen cast (PipeWire) while the saver is held stopped between two
# wake-ups: after a second it is the simulated 1280x800 window's after some number of ticks,
# pixel for pixel over the whole monitor. Then the saver is held stopped well past the
# schedule's stall limit and resumed: the picture still matches, and the ticks made since are
# those of the running time, with no burst.
set -euo pipefail
source "$(dirname "$0")/mutter.sh"
source "$(dirname "$0")/../harness/screen.sh"
gn_session "$@"
clean_up_at_exit
log="$XDG_RUNTIME_DIR/zibel.log"
shots="$XDG_RUNTIME_DIR/shots"
mkdir "$shots"

gn_start_mutter 1280x800
gn_start_remote
gn_start_cast
gn_start_zibel "$log"
saver_errors() { gn_saver_errors "$log"; }
check_picture gn_shot "$shots" saver_errors
