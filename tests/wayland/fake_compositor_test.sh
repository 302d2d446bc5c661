#!/usr/bin/env bash
# What no real compositor here does, played by zibel-fake-compositor (one per case):
#  - no shell at all, no XRGB8888 buffers, a refused buffer (a protocol error), a first
#    configure that never comes: one line on stderr, status 1, no hang;
#  - a configure of 0x0 (the size left to the client): the saver takes the output's size, or
#    the window's design size where there is no output, and paints the simulated window's
#    picture in it (the fake compositor writes out each committed buffer);
#  - the compositor closing the surface (layer surface closed, toplevel close) and a touch on
#    the surface: status 0.
set -euo pipefail
source "$(dirname "$0")/compositor.sh"
trap wl_cleanup EXIT
work="$(mktemp -d)"
WL_DIRS+=("$work")

start_fake() {  # start_fake CASE: a fresh fake compositor, its committed pictures in $WL_RUNTIME/shot.ppm
  wl_runtime_dir
  WL_DISPLAY=""
  wl_user_prefix
  "${WL_AS_USER[@]}" "$ZIBEL_FAKE_COMPOSITOR" "$1" wayland-fake "$WL_RUNTIME/shot.ppm" >"$work/fake.log" 2>&1 &
  WL_COMPOSITOR_PID=$!
  STARTED_PIDS+=("$WL_COMPOSITOR_PID")
  wl_wait_socket 10
}

for case in no-shell no-xrgb refuse-shm silent; do
  start_fake "$case"
  wl_start_zibel "$work/$case.err"
  wl_expect_end "$case" "$SAVER" 3 1 "$work/$case.err"
  zx_stop "$WL_COMPOSITOR_PID"
done

for case in layer-0x0:400x300 xdg-0x0:312x206; do
  start_fake "${case%:*}"
  wl_start_zibel "$work/size.err"
  sleep 1
  zx_alive "$SAVER" || { echo "FAILED: ${case%:*}: the saver ended: $(cat "$work/size.err")" >&2; exit 1; }
  kill -STOP "$SAVER"
  sleep 0.3
  cp "$WL_RUNTIME/shot.ppm" "$work/shot.ppm"
  kill -CONT "$SAVER"
  size=$(identify -format '%wx%h' "$work/shot.ppm")
  echo "--- ${case%:*}: the saver chose $size"
  [ "$size" = "${case#*:}" ] || { echo "FAILED: expected ${case#*:}" >&2; exit 1; }
  "$ZIBEL_CHECK" "$work/shot.ppm" --ticks 10:400 | tail -3
  kill -TERM "$SAVER"
  wl_expect_end "${case%:*}" "$SAVER" 2 0
  zx_stop "$WL_COMPOSITOR_PID"
done

for case in layer-closed xdg-close touch; do
  start_fake "$case"
  wl_start_zibel "$work/$case.err"
  wl_expect_end "$case" "$SAVER" 3 0
  [ ! -s "$work/$case.err" ] || { echo "FAILED: $case: stderr: $(cat "$work/$case.err")" >&2; exit 1; }
  zx_stop "$WL_COMPOSITOR_PID"
done
