#!/usr/bin/env bash
# How the saver ends, and which host it picks, with sway's headless backend as the compositor:
#  - SIGTERM (an idle daemon's way to stop it): status 0 at once;
#  - the compositor killed under it: one line on stderr, status 1, within a second;
#  - WAYLAND_DISPLAY naming no socket, or a compositor that never answers (held stopped), and no
#    DISPLAY: one line, status 1, no hang; with DISPLAY set as well, the X11 host runs instead;
#  - XSCREENSAVER_WINDOW wins over WAYLAND_DISPLAY: the saver paints the daemon's X window and
#    shows nothing on the compositor;
#  - ZIBEL_OUTPUT naming no output of the compositor: one line naming it, status 1; naming
#    HEADLESS-1, the one there is: the saver covers it.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
work_folder

wl_start_sway 320x240 1

wl_start_zibel "$work/term.err"
sleep 0.7
process_alive "$SAVER" || { echo "FAILED: the saver ended: $(cat "$work/term.err")" >&2; exit 1; }
kill -TERM "$SAVER"
expect_end "SIGTERM" "$SAVER" 1 0

wl_start_zibel "$work/output.err" ZIBEL_OUTPUT=HDMI-A-9
expect_end "ZIBEL_OUTPUT=HDMI-A-9, no such output" "$SAVER" 5 1 "$work/output.err"
grep -q 'HDMI-A-9' "$work/output.err" || { echo "FAILED: the line does not name the output" >&2; exit 1; }
wl_start_zibel "$work/headless.err" ZIBEL_OUTPUT=HEADLESS-1
sleep 1
wl_shot "$work/headless.ppm"
[ "$(background_pixels "$work/headless.ppm")" -eq 0 ] || { echo "FAILED: ZIBEL_OUTPUT=HEADLESS-1 does not cover it" >&2; exit 1; }
kill -TERM "$SAVER"
expect_end "ZIBEL_OUTPUT=HEADLESS-1, SIGTERM" "$SAVER" 1 0

for value in wayland-none /nonexistent/wayland-0; do
  wl_start_zibel "$work/none.err" WAYLAND_DISPLAY="$value"
  expect_end "WAYLAND_DISPLAY=$value, no DISPLAY" "$SAVER" 5 1 "$work/none.err"
done

kill -STOP "$WL_COMPOSITOR_PID"
wl_start_zibel "$work/silent.err"
expect_end "a compositor that does not answer, no DISPLAY" "$SAVER" 5 1 "$work/silent.err"
kill -CONT "$WL_COMPOSITOR_PID"

# With an X display too: a compositor that does not answer leaves the saver to X.
zx_start_xvfb 320x240x24
for value in wayland-none silent; do
  [ "$value" = silent ] && kill -STOP "$WL_COMPOSITOR_PID"
  if [ "$value" = silent ]; then
    wl_start_zibel "$work/x.err" DISPLAY="$DISPLAY"
  else
    wl_start_zibel "$work/x.err" DISPLAY="$DISPLAY" WAYLAND_DISPLAY="$value"
  fi
  zx_wait_window Form1 10
  [ "$value" = silent ] && kill -CONT "$WL_COMPOSITOR_PID"
  echo "WAYLAND_DISPLAY=$value with DISPLAY: the X11 host's window is up"
  kill -TERM "$SAVER"
  expect_end "X11 host" "$SAVER" 2 0
done

# XSCREENSAVER_WINDOW: a window of another X client (an X11 saver held stopped, as in the X11
# daemon test) with WAYLAND_DISPLAY naming the running compositor.
"$ZIBEL_BIN" &
owner=$!
STARTED_PIDS+=("$owner")
zx_wait_window Form1 10
kill -STOP "$owner"
window=$(zx_window_id Form1)
wl_start_zibel "$work/daemon.err" DISPLAY="$DISPLAY" XSCREENSAVER_WINDOW="$window"
sleep 1.2
process_alive "$SAVER" || { echo "FAILED: the saver ended: $(cat "$work/daemon.err")" >&2; exit 1; }
kill -STOP "$SAVER"
sleep 0.3
zx_screenshot "$work/x.ppm"
wl_shot "$work/wayland.ppm"
kill -CONT "$SAVER"
echo "--- the daemon's X window"
"$ZIBEL_CHECK" "$work/x.ppm" --ticks 10:400 | tail -3
uncovered=$(($(identify -format '%[fx:w*h]' "$work/wayland.ppm") - $(background_pixels "$work/wayland.ppm")))
echo "pixels of the compositor's output that are not its background: $uncovered"
[ "$uncovered" -eq 0 ] || { echo "FAILED: the saver showed itself on the compositor too" >&2; exit 1; }
kill -TERM "$SAVER"
expect_end "XSCREENSAVER_WINDOW" "$SAVER" 2 0

# Last, as it takes the compositor away: killed while the saver runs.
wl_start_zibel "$work/lost.err"
sleep 1
process_alive "$SAVER" || { echo "FAILED: the saver ended: $(cat "$work/lost.err")" >&2; exit 1; }
kill -KILL "$WL_COMPOSITOR_PID"
expect_end "compositor killed" "$SAVER" 1 1 "$work/lost.err"
