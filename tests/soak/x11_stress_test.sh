#!/usr/bin/env bash
# The X11 saver while stress-ng keeps both cores busy for a minute: the trail stays bounded
# (never more lit pixels than 110 rings can light), the ticks the schedule owes are made (the
# screen at the end matches the simulated window at close to the due tick count), and a click
# still ends the program at once.
#
#   ZIBEL_BIN=... ZIBEL_CHECK=... x11_stress_test.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tests/harness/x_server.sh"
seconds="${1:-60}"
work_folder

# Each of the six segments of a ring, 11 pixels wide and at most a pixel long, fits 12 x 12.
max_lit=$((110 * 6 * 12 * 12))

zx_start_xvfb 800x600x24
"$ZIBEL_BIN" &
saver=$!
STARTED_PIDS+=("$saver")
zx_wait_window Form1 10
shown=$(now_ms)  # Timer1 is enabled right after the window is shown and mapped

stress-ng --cpu 2 --timeout "$((seconds + 30))s" --quiet &
stress=$!
STARTED_PIDS+=("$stress")

# While it runs: the lit pixels of the running saver, every few seconds.
fail=0
peak=0
deadline=$((SECONDS + seconds))
while [ "$SECONDS" -lt "$deadline" ]; do
  sleep 5
  xwd -root -silent | convert xwd:- ppm:"$work/shot.ppm"
  lit=$("$ZIBEL_CHECK" "$work/shot.ppm" --ticks 0:0 | sed -n 's/^lit_pixels=//p' || true)
  [ -n "$lit" ] || { echo "FAILED: no pixel count from the screenshot" >&2; exit 1; }
  [ "$lit" -gt "$peak" ] && peak=$lit
  if [ "$lit" -gt "$max_lit" ]; then
    echo "FAILED: $lit pixels lit under load, more than the trail's $max_lit" >&2
    fail=1
  fi
done
if ! process_alive "$stress"; then
  echo "FAILED: stress-ng was not running throughout" >&2
  fail=1
fi

# Between two wake-ups the screen is one the simulation shows after a whole number of ticks.
kill -STOP "$saver"
stopped=$(now_ms)
sleep 0.3
zx_screenshot "$work/end.ppm"
due=$(((stopped - shown) / 25))
check_out=$("$ZIBEL_CHECK" "$work/end.ppm" --ticks "$((due > 400 ? due - 400 : 0)):$((due + 40))" \
  --max-lit "$max_lit") || { echo "$check_out" >&2; echo "FAILED: screen vs simulation" >&2; fail=1; }
made=$(sed -n 's/^matched_ticks=//p' <<<"$check_out")
kill -CONT "$saver"
# Late ticks are caught up while less than 250 ms late: at most that much may be owed.
if [ -z "$made" ] || [ "$made" -lt "$((due - 12))" ]; then
  echo "FAILED: drawer ticks made ${made:-?} of $due due" >&2
  fail=1
fi

# A click, with the cores still busy.
sleep 0.5
clicked=$(now_ms)
xdotool click 1
if ! wait_for_exit "$saver" 5; then
  echo "FAILED: a click did not end the saver within 5 s under load" >&2
  exit 1
fi
status=0
wait "$saver" || status=$?
ended_ms=$(($(now_ms) - clicked))
stop_processes "$stress"
echo "stress ${seconds}s: peak_lit=$peak (bound $max_lit) ticks_made=$made ticks_due=$due" \
  "click_to_exit_ms<=$ended_ms status=$status"
[ "$status" -eq 0 ] || fail=1
exit "$fail"
