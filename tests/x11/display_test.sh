#!/usr/bin/env bash
# Without a display, and when the display goes away under it, the saver says so in one line
# on stderr and ends with a non-zero status: no hang, no crash.
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
work_folder

expect_one_line_failure() {  # NAME STATUS STDERR-FILE
  local lines
  lines=$(wc -l <"$3")
  echo "$1: status $2, stderr: $(cat "$3")"
  if [ "$2" -eq 0 ] || [ "$2" -ge 128 ] || [ "$lines" -ne 1 ]; then
    echo "FAILED: $1 should end with one line on stderr and a non-zero status" >&2
    exit 1
  fi
}

# No display at all.
status=0
env -u DISPLAY timeout 10 "$ZIBEL_BIN" 2>"$work/none.err" || status=$?
expect_one_line_failure "no DISPLAY" "$status" "$work/none.err"

# The server goes away while the saver runs.
zx_start_xvfb 320x240x24
server=$XVFB_PID
"$ZIBEL_BIN" 2>"$work/lost.err" &
saver=$!
STARTED_PIDS+=("$saver")
zx_wait_window Form1 10
sleep 1
stop_processes "$server"
wait_for_exit "$saver" 5 || { echo "FAILED: the saver hangs after losing the display" >&2; exit 1; }
status=0
wait "$saver" || status=$?
expect_one_line_failure "display lost" "$status" "$work/lost.err"
