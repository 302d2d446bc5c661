#!/usr/bin/env bash
# The saver sleeps between due times: once the eraser runs, both timers fall due on the same
# 25 ms grid and one wake-up serves both, so over 3 s it blocks about 120 times. Busy waiting,
# a wake-up per timer, or waking on a coarse poll would show as far more.
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
clean_up_at_exit

zx_start_xvfb 320x240x24
"$ZIBEL_BIN" &
saver=$!
STARTED_PIDS+=("$saver")
zx_wait_window Form1 10
sleep 1.5  # past the eraser's start

switches() { awk '/^voluntary_ctxt_switches/{print $2}' "/proc/$saver/status"; }
first=$(switches)
start=$(date +%s%N)
sleep 3
last=$(switches)
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
due=$((elapsed_ms / 25))
woken=$((last - first))
echo "in $elapsed_ms ms: $woken voluntary context switches for $due due times of the shared grid"
if [ "$woken" -gt $((due * 5 / 4 + 5)) ]; then
  echo "FAILED: more wake-ups than due times" >&2
  exit 1
fi
if [ "$woken" -lt $((due / 4)) ]; then
  echo "FAILED: the saver hardly ran" >&2
  exit 1
fi
