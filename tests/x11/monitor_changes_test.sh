#!/usr/bin/env bash
# monitor_changes_test.sh none|openbox: the monitor layout changes while the saver runs, with no
# window manager and under one. Its window stays on its monitor when another becomes primary
# (the rings still the simulation's, pixel for pixel); follows its monitor to a new mode; moves
# to the new primary when its monitor is switched off; covers the whole screen while no monitor
# is on, and the primary again when monitors come back, here a monitor a client defined; moves
# to the next primary when that is deleted. After a change of size the rings must turn about
# the new window's centre; every pixel outside the window keeps the root's colour, and a click
# still ends the saver. Runs on Xorg's dummy driver, which needs root (status 77 without it).
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
source "$(dirname "$0")/monitors.sh"
work_folder
zm_start "$1" || exit $?

saver=""

# expect_window WHAT WxH+X+Y: within 5 s the window is there, and the saver still runs.
expect_window() {
  local geometry="" deadline=$((SECONDS + 5))
  while :; do
    process_alive "$saver" || { echo "FAILED: $1: the saver ended" >&2; exit 1; }
    geometry=$(zx_window_geometry Form1)
    [ "$geometry" != "$2" ] || break
    [ "$SECONDS" -lt "$deadline" ] || { echo "FAILED: $1: the window is at $geometry, not $2" >&2; exit 1; }
    sleep 0.1
  done
  echo "$1: window at $geometry"
}

# check_screen WxH+X+Y [zibel-screen-check options]
check_screen() { zm_check_screen "$saver" "$work" "$1" --ticks 10:400 "${@:2}"; }

# After a change of size the rings start again about the window's new centre; the eraser, still
# on rings of the old size, then only punches holes into them, and rings drawn about the old
# centre before the saver heard of the change stay where they are (the program's way with a
# resize, as on the simulated host). So the check weighs only what was drawn in its last 0.4 s
# (zm_check_screen --shape-only), which balances about the new centre. Each change is made to a
# saver started half a second before: its rings are still small enough to lie in the largest
# disc about the centre, where the check weighs them (they swing out to 0.8 of the height within
# 10 s).
settle() { sleep 1.5; }
side_by_side="--output DUMMY0 --mode 640x480 --pos 0x0 --output DUMMY1 --mode 800x600 --pos 640x0"

# fresh_saver WHAT GEOMETRY: a new saver, on the monitor at GEOMETRY.
fresh_saver() {
  if [ -n "$saver" ]; then stop_processes "$saver"; fi
  "$ZIBEL_BIN" &
  saver=$!
  STARTED_PIDS+=("$saver")
  zx_wait_window Form1 10
  expect_window "$1" "$2"
  sleep 0.5
}

# shellcheck disable=SC2086  # the layouts are lists of arguments
xrandr $side_by_side --primary
fresh_saver "primary on the right" 800x600+640+0
xrandr --output DUMMY0 --primary
sleep 1
expect_window "another monitor made primary" 800x600+640+0
check_screen 800x600+640+0

# shellcheck disable=SC2086
xrandr $side_by_side --primary
fresh_saver "primary on the right" 800x600+640+0
xrandr --output DUMMY1 --mode 1024x768
expect_window "its monitor given a new mode" 1024x768+640+0
settle
check_screen 1024x768+640+0 --shape-only

# shellcheck disable=SC2086
xrandr $side_by_side --primary
fresh_saver "primary on the right" 800x600+640+0
xrandr --output DUMMY1 --off
expect_window "its monitor switched off" 640x480+0+0
settle
check_screen 640x480+0+0 --shape-only
xrandr --output DUMMY0 --off
whole_screen=$(xwininfo -root | awk '/^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print w"x"h"+0+0"}')
expect_window "no monitor on: the whole screen" "$whole_screen"
fresh_saver "started with no monitor on" "$whole_screen"
# A primary monitor that a client defines, across the seam: defined before the screen grows
# again, as a window manager may look at the monitors only when the screen's size changes
# (openbox does), and not inside another monitor, which a manager that fits full-screen windows
# to the monitor they overlap most could not tell from it.
xrandr --setmonitor '*SEAM' 720/190x600/159+360+0 none
# shellcheck disable=SC2086
xrandr $side_by_side
expect_window "monitors back, a client's primary monitor among them" 720x600+360+0
settle
check_screen 720x600+360+0 --shape-only

xrandr --output DUMMY0 --primary
fresh_saver "on the client's monitor" 720x600+360+0
xrandr --delmonitor SEAM
expect_window "that monitor deleted: the primary output's" 640x480+0+0
settle
check_screen 640x480+0+0 --shape-only

xdotool mousemove 100 100 click 1
expect_end "click" "$saver" 5 0
