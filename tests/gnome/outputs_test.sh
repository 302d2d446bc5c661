#!/usr/bin/env bash
# zibel-idle --after 1 on a headless Mutter with two monitors, 640x480 and 800x600 (Mutter 43
# names its outputs through xdg-output only: Meta-0, Meta-1):
#  - idle: one saver on each monitor, told which is its own (ZIBEL_OUTPUT); the screen cast of
#    each monitor, both savers held between two of their wake-ups, is the simulated window of
#    that monitor's size: each saver covers its own monitor, its rings about that one's centre;
#  - a monitor plugged in while they show (a virtual one, which Mutter adds for the life of a
#    screen cast) gets its saver (within 6 s of the plug: Mutter adds the monitor once the cast's
#    stream runs; the launcher's second for a new output is timed on sway); unplugged, its saver
#    goes, and the other two go on: that is neither the user's click nor a failure;
#  - the pointer moves: every saver is gone within a second; zibel-idle says nothing throughout.
set -euo pipefail
source "$(dirname "$0")/mutter.sh"
gn_session "$@"
source "$(dirname "$0")/../idle/launcher.sh"
clean_up_at_exit
err="$XDG_RUNTIME_DIR/launcher.err"

gn_start_mutter 640x480 800x600
gn_start_remote
gn_input "move 5 5"  # the virtual pointer joins the seat with its first motion
gn_start_pipewire

gn_start_launcher "$err" --after 1
wait_for_savers 2 30 || fail "not one saver on each of the two monitors: $(savers_of "$LAUNCHER"); $(cat "$err")"
echo "idle: savers ${SAVERS[*]} on $(for pid in "${SAVERS[@]}"; do output_of "$pid"; done | tr '\n' ' ')"

sleep 1.5
kill -STOP "${SAVERS[@]}"
sleep 0.3
for monitor in Meta-0 Meta-1; do
  gn_cast "$monitor"
  gn_shot "$XDG_RUNTIME_DIR/$monitor.ppm"
done
kill -CONT "${SAVERS[@]}"
for monitor in Meta-0 Meta-1; do
  echo "--- $monitor: $(identify -format '%wx%h' "$XDG_RUNTIME_DIR/$monitor.ppm")"
  "$ZIBEL_CHECK" "$XDG_RUNTIME_DIR/$monitor.ppm" --ticks 10:600 >"$XDG_RUNTIME_DIR/$monitor.txt" ||
    { cat "$XDG_RUNTIME_DIR/$monitor.txt"; fail "$monitor does not show its saver's picture"; }
  tail -3 "$XDG_RUNTIME_DIR/$monitor.txt"
done

plugged=$(now_ms)
gn_plug 640x480
# The monitor comes once the cast's stream runs, which may take Mutter some seconds.
wait_until 6 saver_on Meta-2 >/dev/null || fail "no saver on the plugged-in monitor Meta-2 within 6 s of the plug"
third=$(saver_on Meta-2)
echo "a monitor plugged in: saver $third on Meta-2 $(($(now_ms) - plugged)) ms after the plug"
gn_unplug
wait_for_exit "$third" 1 || fail "the saver of the unplugged monitor still runs a second later"
sleep 1.5
wait_for_savers 2 0 || fail "the other two savers did not go on: $(savers_of "$LAUNCHER")"
echo "unplugged: saver $third gone, $(savers_of "$LAUNCHER" | tr '\n' ' ')go on"

savers=($(savers_of "$LAUNCHER"))
gn_input "move 10 10"
for pid in "${savers[@]}"; do
  wait_for_exit "$pid" 1 || fail "saver $pid still runs a second after the pointer moved"
done
echo "the pointer moved: every saver gone"
said=$(grep '^zibel-idle:' "$err") && fail "zibel-idle said: $said"
true
