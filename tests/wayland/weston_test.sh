#!/usr/bin/env bash
# The xdg-shell path, on a compositor without the layer shell: weston (desktop shell, pixman)
# in a window of a private Xvfb, which gives it a real pointer. The saver asks for full screen,
# titled Form1 with app id zibel, and covers the whole output: the picture after a second is the
# simulated window's, pixel for pixel, but for the cursor that the pointer shows over the saver
# (weston draws it into the output). A click ends the saver with status 0.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
work_folder
log="$work/protocol.log"

wl_start_weston_on_x 640x480
wl_start_zibel "$log" WAYLAND_DEBUG=client
sleep 1
process_alive "$SAVER" || { echo "FAILED: the saver ended" >&2; grep -v '^\[' "$log" >&2; exit 1; }
for request in 'set_title("Form1")' 'set_app_id("zibel")' 'set_fullscreen(nil)'; do
  grep -q "xdg_toplevel@[0-9]*\.$request" "$log" || { echo "FAILED: no xdg_toplevel.$request" >&2; exit 1; }
done
grep -q 'zwlr_layer' "$log" && { echo "FAILED: the layer shell was used on weston" >&2; exit 1; }

# Weston draws its pointer's cursor into the output: with the pointer over the saver, every pixel
# but those of a cursor at the pointer is the simulated window's.
xdotool mousemove 200 150
sleep 0.5
kill -STOP "$SAVER"
sleep 0.3
zx_screenshot "$work/screen.ppm"
kill -CONT "$SAVER"
convert "$work/screen.ppm" -crop 640x480+0+0 +repage "$work/pointer.ppm"
"$ZIBEL_CHECK" "$work/pointer.ppm" --ticks 10:400 --diff "$work/diff.ppm" >"$work/pointer.txt" || true
cursor=$(convert "$work/diff.ppm" -fill black -opaque 'rgb(96,96,96)' -format '%@' info:)
echo "pixels off the simulation with the pointer at 200,150: $(sed -n 's/^differing_pixels=//p' "$work/pointer.txt"), within $cursor"
# A cursor's box, its hot spot at the pointer: at most 64 pixels across, starting near 200,150.
if ! [[ "$cursor" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || [ "${BASH_REMATCH[1]}" -gt 64 ] ||
  [ "${BASH_REMATCH[2]}" -gt 64 ] || [ "${BASH_REMATCH[3]}" -lt 168 ] || [ "${BASH_REMATCH[3]}" -gt 200 ] ||
  [ "${BASH_REMATCH[4]}" -lt 118 ] || [ "${BASH_REMATCH[4]}" -gt 150 ]; then
  echo "FAILED: no cursor where the pointer is, or other pixels differ" >&2
  exit 1
fi
grep -q 'wl_pointer@[0-9]*\.set_cursor([0-9]*, wl_surface@' "$log" || { echo "FAILED: no cursor set" >&2; exit 1; }

xdotool click 1
expect_end "click" "$SAVER" 1 0
if grep -v '^\[' "$log" | grep -q .; then
  echo "FAILED: the saver wrote on stderr:" >&2
  grep -v '^\[' "$log" >&2
  exit 1
fi
