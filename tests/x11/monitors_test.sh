#!/usr/bin/env bash
# monitors_test.sh none|openbox: on a screen of two monitors the saver's window covers exactly
# one, from its first frame: the primary (side by side or one above the other, primary on
# either side), a primary monitor a client defined (`xrandr --setmonitor`), and with no primary
# the one under the pointer. The pointer is kept off the monitor expected otherwise. The rings
# there are the simulated window's of that monitor's size, pixel for pixel (so they turn about
# its centre), and every pixel of the screen outside the window keeps the root's colour.
# Runs on Xorg's dummy driver, which needs root (status 77 without it).
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
source "$(dirname "$0")/monitors.sh"
work_folder
zm_start "$1" || exit $?

side="--output DUMMY0 --mode 640x480 --pos 0x0 --output DUMMY1 --mode 800x600 --pos 640x0"
stacked="--output DUMMY0 --mode 640x480 --pos 0x0 --output DUMMY1 --mode 800x600 --pos 0x480"
# what | xrandr arguments | monitor defined by a client, or - | pointer x,y | window WxH+X+Y
cases=(
  "primary on the right|$side --primary|-|100,100|800x600+640+0"
  "primary on the left|--output DUMMY1 --mode 800x600 --pos 640x0 --output DUMMY0 --mode 640x480 --pos 0x0 --primary|-|1000,300|640x480+0+0"
  "primary below|$stacked --primary|-|100,100|800x600+0+480"
  "primary above|--output DUMMY1 --mode 800x600 --pos 0x480 --output DUMMY0 --mode 640x480 --pos 0x0 --primary|-|300,800|640x480+0+0"
  "a client's primary monitor across the seam|$side|*SEAM 720/190x600/159+360+0 none|100,100|720x600+360+0"
  "no primary: under the pointer|$side --noprimary|-|1000,300|800x600+640+0"
)

for case in "${cases[@]}"; do
  IFS='|' read -r what layout client pointer expected <<<"$case"
  echo "--- $what"
  # shellcheck disable=SC2086  # the layout is a list of arguments
  xrandr $layout
  if [ "$client" != - ]; then
    # shellcheck disable=SC2086
    xrandr --setmonitor $client
  fi
  xrandr --listactivemonitors
  xdotool mousemove "${pointer%,*}" "${pointer#*,}"
  sleep 0.3

  "$ZIBEL_BIN" &
  saver=$!
  STARTED_PIDS+=("$saver")
  zx_wait_window Form1 10
  first=$(zx_window_geometry Form1)
  sleep 1
  geometry=$(zx_window_geometry Form1)
  echo "window at $first when first shown, at $geometry a second later; expected $expected"
  [ "$first" = "$expected" ] && [ "$geometry" = "$expected" ] \
    || { echo "FAILED: $what: the window does not cover the monitor" >&2; exit 1; }

  zm_check_screen "$saver" "$work" "$expected" --ticks 10:400

  stop_processes "$saver"
  if [ "$client" != - ]; then
    name=${client%% *}
    xrandr --delmonitor "${name#\*}"
  fi
done
