#!/usr/bin/env bash
# Drawing into a window that another client owns, as under a screen-saver daemon: the saver
# named the window in XSCREENSAVER_WINDOW (hex or decimal) takes that window's size, paints
# it black and animates in it; it follows a resize of it; a stray ClientMessage does not end
# it; SIGTERM ends it at once with status 0, in its own window too; the window's destruction ends it, with status 0; a value
# that names no window is one line on stderr and a non-zero status. The owner here is a first saver, held stopped: its window already has the
# button presses selected, so the second one must do without them.
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
work_folder

# lit SHOT.ppm WxH+X+Y: how many pixels of that part of the picture are not black.
lit() {
  convert "$1" -crop "$2" +repage -fill white +opaque black -colorspace gray \
    -format '%[fx:round(mean*w*h)]' info:
}

zx_start_xvfb 640x480x24
"$ZIBEL_BIN" &
owner=$!
STARTED_PIDS+=("$owner")
zx_wait_window Form1 10
sleep 0.3
kill -STOP "$owner"
window=$(zx_window_id Form1)
# Without a window manager the resize is done at once.
xdotool windowsize "$window" 480 360
sleep 0.2

# Hex id, a window smaller than the screen: the rings turn about its own centre, and the
# owner's dots are gone under the black.
XSCREENSAVER_WINDOW="$window" "$ZIBEL_BIN" 2>"$work/guest.err" &
guest=$!
STARTED_PIDS+=("$guest")
sleep 1.2
process_alive "$guest" || { echo "FAILED: the saver ended in a foreign window: $(cat "$work/guest.err")" >&2; exit 1; }
kill -STOP "$guest"
sleep 0.3
zx_screenshot "$work/small.ppm"
convert "$work/small.ppm" -crop 480x360+0+0 +repage "$work/small-window.ppm"
echo "--- 480x360 window on a 640x480 screen"
"$ZIBEL_CHECK" "$work/small-window.ppm" --ticks 10:400 | tail -5
outside=$(( $(lit "$work/small.ppm" 160x480+480+0) + $(lit "$work/small.ppm" 480x120+0+360) ))
echo "lit outside the window: $outside"
[ "$outside" -eq 0 ] || { echo "FAILED: the saver drew outside the window it was given" >&2; exit 1; }

# The window grows to the whole screen: the next rings turn about the new centre, so dots
# appear where the old window did not reach (the server clips to the window, so none of the
# earlier rings can be there).
kill -CONT "$guest"
xdotool windowsize "$window" 640 480
sleep 1.2
kill -STOP "$guest"
sleep 0.3
zx_screenshot "$work/grown.ppm"
grown=$(( $(lit "$work/grown.ppm" 140x480+500+0) + $(lit "$work/grown.ppm" 500x100+0+380) ))
echo "lit beyond the old window after the resize: $grown"
[ "$grown" -gt 50 ] || { echo "FAILED: the saver did not follow the resize" >&2; exit 1; }
kill -CONT "$guest"

# A ClientMessage of type None whose first word is 0 is no close request: it must not end the
# saver (the atoms it compares with are only known in its own window).
"$ZIBEL_PROBE" send-none "$window"
sleep 0.5
process_alive "$guest" || { echo "FAILED: a ClientMessage of type None ended the saver" >&2; exit 1; }
echo "a ClientMessage of type None: still running"

# SIGTERM, in the foreign window and in the saver's own: status 0 at once.
term() {  # term NAME PID
  kill -TERM "$2"
  expect_end "$1: SIGTERM" "$2" 2 0
}
term "hex id" "$guest"
# Decimal id.
XSCREENSAVER_WINDOW="$((window))" "$ZIBEL_BIN" 2>"$work/decimal.err" &
guest=$!
STARTED_PIDS+=("$guest")
sleep 0.7
process_alive "$guest" || { echo "FAILED: decimal id: $(cat "$work/decimal.err")" >&2; exit 1; }
term "decimal id" "$guest"
# The owner goes, and its window with it: the saver in that window ends with status 0.
XSCREENSAVER_WINDOW="$window" "$ZIBEL_BIN" &
guest=$!
STARTED_PIDS+=("$guest")
sleep 0.7
kill -CONT "$owner"
term "own window" "$owner"
expect_end "window destroyed" "$guest" 2 0

# Values that name no window: one line on stderr, a non-zero status, no crash, no hang.
for value in 0x1ffffff0 123456789 junk 0x 0x12zz -5 +7 0 0x200000000; do
  status=0
  XSCREENSAVER_WINDOW="$value" timeout 10 "$ZIBEL_BIN" 2>"$work/bad.err" || status=$?
  echo "XSCREENSAVER_WINDOW=$value: status $status, stderr: $(cat "$work/bad.err")"
  if [ "$status" -eq 0 ] || [ "$status" -ge 124 ] || [ "$(wc -l <"$work/bad.err")" -ne 1 ]; then
    echo "FAILED: $value should end with one line on stderr and a non-zero status" >&2
    exit 1
  fi
done
