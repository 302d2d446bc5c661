#!/usr/bin/env bash
# The X11 saver under valgrind's memcheck for 10 s of animation on a private Xvfb, then ended
# by a click: no memory error and no definitely lost byte. (It ends with _exit, so what it holds
# then is "still reachable", which is fine.)
#
#   ZIBEL_BIN=... x11_memcheck_test.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tests/harness/x_server.sh"
seconds="${1:-10}"
work_folder

zx_start_xvfb 800x600x24
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
  --error-exitcode=99 --log-file="$work/memcheck.log" "$ZIBEL_BIN" &
saver=$!
STARTED_PIDS+=("$saver")
zx_wait_window Form1 60
sleep "$seconds"
if ! process_alive "$saver"; then
  echo "FAILED: the saver ended by itself under memcheck" >&2
  cat "$work/memcheck.log" >&2
  exit 1
fi
xdotool click 1
if ! wait_for_exit "$saver" 60; then
  echo "FAILED: a click did not end the saver under memcheck within 60 s" >&2
  exit 1
fi
status=0
wait "$saver" || status=$?

errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$work/memcheck.log")
lost=$(sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$work/memcheck.log" | tr -d ,)
# With nothing allocated and lost, memcheck may print no leak lines at all.
if grep -q 'All heap blocks were freed\|no leaks are possible' "$work/memcheck.log"; then lost=${lost:-0}; fi
echo "memcheck ${seconds}s: status=$status errors=${errors:-?} definitely_lost_bytes=${lost:-?}"
if [ "$status" -ne 0 ] || [ "${errors:-x}" != 0 ] || [ "${lost:-x}" != 0 ]; then
  cat "$work/memcheck.log" >&2
  echo "FAILED: memcheck found errors or leaks, or the saver did not end cleanly" >&2
  exit 1
fi
