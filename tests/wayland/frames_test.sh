#!/usr/bin/env bash
# Frames and configures on sway's headless output:
#  - while the compositor asks for no frames (here: sway held stopped, so no frame callback can
#    come) the saver commits nothing, yet its ticks go on; the first frame after shows all that
#    was drawn meanwhile: the picture is the simulated window's at the tick count of the time run;
#  - a new output size and scale gives a configure and new buffers: the saver covers the new
#    output, in its physical pixels, with the buffer scale of the output;
#  - an output of one pixel: the saver keeps running, says nothing, and a click still ends it.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
work_folder
log="$work/protocol.log"
commits() { grep -c 'wl_surface@3\.commit()' "$log" || true; }

wl_start_sway 640x480 1
# The library's protocol trace shows what the saver sends (its surface is the first one made).
wl_start_zibel "$log" WAYLAND_DEBUG=client
started=$(now_ms)
sleep 1
grep -q 'wl_surface@3\.commit()' "$log" || { echo "FAILED: no commit on wl_surface@3" >&2; tail "$log" >&2; exit 1; }

kill -STOP "$WL_COMPOSITOR_PID"
sleep 0.2  # a frame asked for just before the stop may still be answered
before=$(commits)
sleep 1.5
during=$(commits)
kill -CONT "$WL_COMPOSITOR_PID"
echo "commits while the compositor sent no frame callbacks for 1.5 s: $((during - before))"
[ "$during" -eq "$before" ] || { echo "FAILED: the saver committed without a frame callback" >&2; exit 1; }
sleep 0.3
kill -STOP "$SAVER"
ran=$((($(now_ms) - started) / 25))
sleep 0.3
wl_shot "$work/resumed.ppm"
kill -CONT "$SAVER"
"$ZIBEL_CHECK" "$work/resumed.ppm" --ticks 10:400 >"$work/resumed.txt" || { cat "$work/resumed.txt"; exit 1; }
tail -4 "$work/resumed.txt"
matched=$(sed -n 's/^matched_ticks=//p' "$work/resumed.txt")
echo "ticks shown: $matched; ticks the running time allows since the start: $ran"
# The drawer starts a little after the process; held back ticks would show as far fewer.
if [ "$matched" -gt "$ran" ] || [ "$matched" -lt $((ran - 12)) ]; then
  echo "FAILED: the ticks did not keep their schedule while no frames were asked for" >&2
  exit 1
fi

# A new mode and scale: 800x600 physical pixels at scale 2, a surface of 400x300.
wl_as_user swaymsg output '*' resolution 800x600 scale 2 >/dev/null
sleep 1.5
kill -STOP "$SAVER"
sleep 0.3
wl_shot "$work/resized.ppm"
kill -CONT "$SAVER"
grep -q 'configure([0-9]*, 400, 300)' "$log" || { echo "FAILED: no configure of 400x300" >&2; exit 1; }
grep -q 'set_buffer_scale(2)' "$log" || { echo "FAILED: the buffer scale did not follow the output" >&2; exit 1; }
grep -q 'create_buffer(new id wl_buffer@[0-9]*, 0, 800, 600, 3200, 1)' "$log" ||
  { echo "FAILED: no 800x600 XRGB8888 buffer" >&2; exit 1; }
identify -format 'screenshot %wx%h\n' "$work/resized.ppm"
uncovered=$(background_pixels "$work/resized.ppm")
lit=$(convert "$work/resized.ppm" -fill white +opaque black -colorspace gray -format '%[fx:round(mean*w*h)]' info:)
echo "after the resize: background pixels showing $uncovered, pixels lit $lit"
[ "$uncovered" -eq 0 ] || { echo "FAILED: the saver does not cover the resized output" >&2; exit 1; }
[ "$lit" -gt 0 ] || { echo "FAILED: nothing drawn after the resize" >&2; exit 1; }

# One pixel.
wl_as_user swaymsg output '*' resolution 1x1 scale 1 >/dev/null
sleep 1
process_alive "$SAVER" || { echo "FAILED: the saver ended on a 1x1 output" >&2; tail -3 "$log" >&2; exit 1; }
grep -q 'configure([0-9]*, 1, 1)' "$log" || { echo "FAILED: no configure of 1x1" >&2; exit 1; }
wl_pointer 1x1 move 0 0 click left
expect_end "click on a 1x1 output" "$SAVER" 1 0
if grep -v '^\[' "$log" | grep -q .; then
  echo "FAILED: the saver wrote on stderr:" >&2
  grep -v '^\[' "$log" >&2
  exit 1
fi
