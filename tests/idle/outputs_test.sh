#!/usr/bin/env bash
# zibel-idle --after 1 on sway's headless backend with two outputs side by side:
#  - the seat idle: one saver on each output, told which output is its own (ZIBEL_OUTPUT); each
#    output, taken alone (grim -o), shows its saver's picture, the simulated window of that
#    output's size, its rings about that output's centre, and none of the desktop;
#  - an output made while the savers show (swaymsg create_output) gets its saver within a second;
#  - the pointer moves: every saver is gone within a second; idle again, one on each of the three
#    outputs; a click on one of them: all are gone within a second;
# (sway 1.7 cannot take a headless output away: the KDE and GNOME tests unplug monitors.)
#  - zibel-idle says nothing throughout.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
source "$(dirname "$0")/launcher.sh"
work_folder

wl_start_sway 400x300 1 '#123456' 2
stage_launcher "$ZIBEL_BIN"
start_launcher "$work/launcher.err"
wait_for_savers 2 10 || fail "not one saver on each of the two outputs after the seat was idle: $(savers_of "$LAUNCHER")"
echo "idle: savers ${SAVERS[*]} on $(for pid in "${SAVERS[@]}"; do output_of "$pid"; done | tr '\n' ' ')"

# Each output's picture, both savers held between two of their wake-ups.
sleep 1
kill -STOP "${SAVERS[@]}"
sleep 0.3
for output in HEADLESS-1 HEADLESS-2; do
  wl_as_user grim -o "$output" -t ppm "$WL_RUNTIME/$output.ppm"
  mv "$WL_RUNTIME/$output.ppm" "$work/$output.ppm"
done
kill -CONT "${SAVERS[@]}"
for output in HEADLESS-1 HEADLESS-2; do
  echo "--- $output"
  identify -format '%wx%h\n' "$work/$output.ppm"
  "$ZIBEL_CHECK" "$work/$output.ppm" --ticks 10:400 >"$work/$output.txt" || { cat "$work/$output.txt"; fail "$output"; }
  tail -3 "$work/$output.txt"
  [ "$(background_pixels "$work/$output.ppm")" -eq 0 ] || fail "the desktop shows on $output"
done

# A third output.
made=$(now_ms)
wl_as_user swaymsg create_output >/dev/null
wait_until 1 saver_on HEADLESS-3 >/dev/null || fail "no saver on the new output HEADLESS-3 within a second"
third=$(saver_on HEADLESS-3)
echo "a new output, HEADLESS-3: saver $third within $(($(now_ms) - made)) ms"

# Activity, then a click on one of them.
savers=($(savers_of "$LAUNCHER"))
wl_pointer 1200x300 move 600 150
for pid in "${savers[@]}"; do
  wait_for_exit "$pid" 1 || fail "saver $pid still runs a second after the pointer moved"
done
echo "the pointer moved: savers ${savers[*]} gone"
wait_for_savers 3 10 || fail "not one saver on each of the three outputs when idle again: $(savers_of "$LAUNCHER")"
savers=("${SAVERS[@]}")
wl_pointer 1200x300 move 1000 150 click left
for pid in "${savers[@]}"; do
  wait_for_exit "$pid" 1 || fail "saver $pid still runs a second after a click on the saver of HEADLESS-3"
done
echo "idle again: savers ${savers[*]}; a click on HEADLESS-3's: all gone"
[ ! -s "$work/launcher.err" ] || fail "zibel-idle said: $(cat "$work/launcher.err")"
