#!/usr/bin/env bash
# The saver under xsecurelock, as docs/x11.md sets it up (XSECURELOCK_SAVER names it): the
# locker, on a private Xvfb and nothing else, starts it through its multiplexer in a window of
# its own, named in decimal; that window must show what the simulated window of its size shows.
# Ending the locker (SIGTERM, by its PID) ends the saver within two seconds.
# No key or pointer event is sent, so no authentication is ever asked for; the locker holds
# only this test's Xvfb.
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
source "$(dirname "$0")/../harness/screen.sh"
source "$(dirname "$0")/saver_window.sh"
work_folder
fail() { echo "FAILED: $*" >&2; exit 1; }
command -v xsecurelock >/dev/null || fail "xsecurelock is missing (scripts/packages.d/mate.txt)"

# descendants PID: the processes below PID, children first.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

zx_start_xvfb 640x480x24
mkdir "$work/home"
env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" XSECURELOCK_SAVER="$ZIBEL_BIN" \
  xsecurelock >"$work/locker.log" 2>&1 &
locker=$!
STARTED_PIDS+=("$locker")
deadline=$((SECONDS + 10))
saver=""
until [ -n "$saver" ]; do
  process_alive "$locker" || { cat "$work/locker.log"; fail "xsecurelock ended"; }
  [ "$SECONDS" -lt "$deadline" ] || { cat "$work/locker.log"; fail "xsecurelock did not start the saver"; }
  sleep 0.1
  for pid in $(descendants "$locker"); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$(readlink -f "$ZIBEL_BIN")" ] && saver="$pid"
  done
done
# What it started is ended by PID too, should the locker leave anything behind.
mapfile -t started < <(descendants "$locker")
STARTED_PIDS+=("${started[@]}")
echo "xsecurelock $locker started the saver: pid $saver"
saver_window "$saver" decimal

sleep 1.5
check_shot "$saver" zx_screenshot "$work" active 1:400 --window "$size" --at "$corner"
kill -CONT "$saver"

kill -TERM "$locker"
start=$(now_ms)
wait_for_exit "$saver" 2 || fail "the saver still runs 2 s after the locker was told to end"
echo "the locker ended: the saver was gone within $(($(now_ms) - start)) ms"
wait_for_exit "$locker" 5 || fail "xsecurelock did not end on SIGTERM"
