#!/usr/bin/env bash
# The docs' swayidle lines, run as they stand (the timeout cut to a second) on sway's headless
# output: when the seat has been idle that long, swayidle starts zibel, which covers the output;
# when the pointer moves, swayidle stops it, and the output shows its background again.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
work_folder
page="$(dirname "$0")/../../docs/wayland.md"

# The command: from "exec swayidle" to the first line that does not continue.
command=$(awk '/^exec swayidle/ { on = 1 } on { print; if ($0 !~ /\\$/) exit }' "$page" |
  sed 's/^exec //; s/timeout 300 /timeout 1 /')
echo "running: $command"
grep -q 'timeout 1 ' <<<"$command" || { echo "FAILED: no swayidle lines with a 300 s timeout in docs/wayland.md" >&2; exit 1; }

wl_start_sway 320x240 1
wl_stage staged "$ZIBEL_BIN"  # the lines run `zibel` from PATH
wl_user_prefix
"${WL_AS_USER[@]}" PATH="$(dirname "$staged"):/usr/bin:/bin" sh -c "exec $command" >"$work/swayidle.log" 2>&1 &
idle=$!
STARTED_PIDS+=("$idle")

pidfile="$WL_RUNTIME/zibel.pid"
background_pixels_now() {
  wl_shot "$work/shot.ppm" && background_pixels "$work/shot.ppm"
}
deadline=$((SECONDS + 10))
until [ -s "$pidfile" ] && [ "$(background_pixels_now)" = 0 ] 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || { echo "FAILED: swayidle did not start zibel over the output" >&2; cat "$work/swayidle.log" >&2; exit 1; }
  sleep 0.2
done
saver=$(cat "$pidfile")
echo "swayidle started zibel (pid $saver) and it covers the output"

wl_pointer 320x240 move 100 100 wait 100 move 150 120
wait_for_exit "$saver" 2 || { echo "FAILED: zibel still runs 2 s after the pointer moved" >&2; exit 1; }
echo "the pointer moved: swayidle stopped zibel"
# The output shows its background until swayidle finds the seat idle again.
[ "$(wl_pixel 160 120)" = "18,52,86" ] || { echo "FAILED: the output still shows the saver" >&2; exit 1; }
# swayidle goes first, then a zibel it may have started again since.
stop_processes "$idle"
latest=$(cat "$pidfile")
[ "$latest" = "$saver" ] || stop_processes "$latest"
