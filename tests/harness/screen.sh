# The screen held against the simulation: a picture of the running saver, taken between two of
# its wake-ups by a grabber of the display it is on (x_server.sh's zx_screenshot, compositor.sh's
# wl_shot), judged by zibel-screen-check ($ZIBEL_CHECK) against the simulated window at some
# tick count. Sourced (bash) by the X11 and Wayland picture tests.
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

# check_shot PID GRAB DIR NAME MIN:MAX [zibel-screen-check options]: holds the saver stopped, so
# that the picture falls between two wake-ups, grabs it with `GRAB DIR/NAME.ppm` (zx_screenshot,
# or wl_shot on Wayland) once the server has shown what it was sent, and checks it against the
# simulation at MIN to MAX ticks; sets `matched` to the tick count it shows. Leaves the saver
# stopped.
check_shot() {
  local pid="$1" grab="$2" dir="$3" name="$4" ticks="$5"
  kill -STOP "$pid" || return 1
  sleep 0.3
  "$grab" "$dir/$name.ppm" || return 1
  echo "--- $name"
  "$ZIBEL_CHECK" "$dir/$name.ppm" --ticks "$ticks" "${@:6}" >"$dir/$name.txt" || { cat "$dir/$name.txt"; return 1; }
  cat "$dir/$name.txt"
  matched=$(sed -n 's/^matched_ticks=//p' "$dir/$name.txt")
}

# check_no_burst PID GRAB DIR [zibel-screen-check options]: for a picture test that has just
# checked the saver with check_shot (which leaves it stopped and sets `matched`). Keeps it stopped
# well past the schedule's 250 ms stall limit, lets it run 1.5 s and checks the screen again: it
# still matches, and the ticks made since are those of the running time, with no burst for the
# time it was held. Leaves the saver running.
check_no_burst() {
  local pid="$1" first="$matched" resumed stopped running
  sleep 1
  kill -CONT "$pid" || return 1
  resumed=$(now_ms)
  sleep 1.5
  stopped=$(now_ms)
  check_shot "$pid" "$2" "$3" after-resume 10:800 "${@:4}" || return 1
  running=$(((stopped - resumed) / 25))
  echo "ticks before the stop: $first; after the resume: $matched; running time allows $running"
  # A burst would add about 50 ticks for the 1.3 s or more the saver was held.
  if [ $((matched - first)) -gt $((running + 12)) ] || [ $((matched - first)) -lt 1 ]; then
    echo "FAILED: $((matched - first)) ticks in $((stopped - resumed)) ms of running" >&2
    return 1
  fi
  kill -CONT "$pid"
}

# check_picture GRAB DIR ERRORS [zibel-screen-check options]: the picture test every display
# makes of the saver $SAVER, started a moment before: after a second its picture is the
# simulated window's (check_shot); held stopped past the stall limit and resumed, it still is, with
# no burst (check_no_burst); it still runs; and ERRORS, a command, prints nothing: what the
# saver wrote that it should not have.
check_picture() {
  local grab="$1" dir="$2" errors="$3" said
  shift 3
  sleep 1
  process_alive "$SAVER" || { echo "FAILED: the saver ended: $("$errors")" >&2; return 1; }
  check_shot "$SAVER" "$grab" "$dir" after-1s 10:400 "$@" || { "$errors" >&2; return 1; }
  check_no_burst "$SAVER" "$grab" "$dir" "$@" || { "$errors" >&2; return 1; }
  sleep 0.2
  process_alive "$SAVER" || { echo "FAILED: the saver ended: $("$errors")" >&2; return 1; }
  said="$("$errors")"
  [ -z "$said" ] || { echo "FAILED: the saver wrote on stderr: $said" >&2; return 1; }
}
