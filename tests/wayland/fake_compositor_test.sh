#!/usr/bin/env bash
# What no real compositor here does, played by zibel-fake-compositor (one per case):
#  - no shell at all, no XRGB8888 buffers, a refused buffer (a protocol error), a first
#    configure that never comes: one line on stderr, status 1, no hang;
#  - a configure of 0x0 (the size left to the client): the saver takes the output's size, or
#    the window's design size where there is no output, and paints the simulated window's
#    picture in it (the fake compositor writes out each committed buffer);
#  - a preferred fractional scale of 1.5 with a viewport: a 320x240 surface gets a buffer of
#    480x360 physical pixels shown at 320x240, and its picture is the simulated window's at
#    scale 1.5 (10 twips a physical pixel);
#  - a compositor that shows a frame only 100 ms after its commit and holds both buffers till
#    then: the dots drawn meanwhile wait and go out with the next frame, exactly, and no third
#    buffer is made;
#  - the compositor closing the surface (layer surface closed, toplevel close) and a touch on
#    the surface: status 0.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
work_folder

start_fake() {  # start_fake CASE: a fresh fake compositor, its committed pictures in $WL_RUNTIME/shot.ppm
  local fake
  wl_stage fake "$ZIBEL_FAKE_COMPOSITOR"
  wl_runtime_dir
  wl_launch "$work/fake.log" "$fake" "$1" wayland-fake "$WL_RUNTIME/shot.ppm"
}

for case in no-shell no-xrgb refuse-shm silent; do
  start_fake "$case"
  wl_start_zibel "$work/$case.err"
  expect_end "$case" "$SAVER" 3 1 "$work/$case.err"
  stop_processes "$WL_COMPOSITOR_PID"
done

for case in layer-0x0:400x300:1 xdg-0x0:312x206:1 fractional:480x360:1.5 slow:320x240:1; do
  IFS=: read -r name want scale <<<"$case"
  start_fake "$name"
  wl_start_zibel "$work/size.err" WAYLAND_DEBUG=client
  sleep 1
  process_alive "$SAVER" || { echo "FAILED: $name: the saver ended" >&2; grep -v '^\[' "$work/size.err" >&2; exit 1; }
  kill -STOP "$SAVER"
  sleep 0.3
  cp "$WL_RUNTIME/shot.ppm" "$work/shot.ppm"
  kill -CONT "$SAVER"
  size=$(identify -format '%wx%h' "$work/shot.ppm")
  echo "--- $name: the saver chose $size"
  [ "$size" = "$want" ] || { echo "FAILED: expected $want" >&2; exit 1; }
  "$ZIBEL_CHECK" "$work/shot.ppm" --ticks 10:400 --scale "$scale" | tail -3
  if [ "$name" = slow ]; then
    made=$(grep -c 'wl_shm_pool@[0-9]*\.create_buffer(' "$work/size.err")
    echo "buffers made: $made"
    [ "$made" -eq 2 ] || { echo "FAILED: buffers beyond two while the compositor held both" >&2; exit 1; }
  fi
  if [ "$name" = fractional ]; then
    grep -q 'wp_viewport@[0-9]*\.set_destination(320, 240)' "$work/size.err" ||
      { echo "FAILED: the viewport does not show the buffer at the surface's size" >&2; exit 1; }
  fi
  kill -TERM "$SAVER"
  expect_end "$name" "$SAVER" 2 0
  stop_processes "$WL_COMPOSITOR_PID"
done

for case in layer-closed xdg-close touch; do
  start_fake "$case"
  wl_start_zibel "$work/$case.err"
  expect_end "$case" "$SAVER" 3 0
  [ ! -s "$work/$case.err" ] || { echo "FAILED: $case: stderr: $(cat "$work/$case.err")" >&2; exit 1; }
  stop_processes "$WL_COMPOSITOR_PID"
done
