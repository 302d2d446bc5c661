#!/usr/bin/env bash
# bench/wayland/bench.sh [SECONDS] [ROUNDS]: the native Wayland host against the X11 saver run
# through XWayland, in one session of sway's headless backend (pixman) at 1920x1080, each for
# SECONDS (default 60), in turn for ROUNDS rounds (default 3), so that a change in the machine's
# load falls on both alike; in each round also the X11 saver alone on a fresh Xvfb 1920x1080x24,
# as bench/x11 runs it, for the client's cost under the same load. Measured with public tools:
#  - CPU from /proc/<pid>/task/*/schedstat: the saver from its start to its end, sway and
#    Xwayland over the same span;
#  - memory from /proc/<pid>/smaps at the end of the run: the shared-memory buffers (the
#    saver's memfd mappings, resident), private memory outside them (the cursor theme included:
#    an idle virtual pointer is plugged in, as a desktop has a mouse), and max RSS (VmHWM);
#  - tick cadence from a -DZIBEL_TICK_LOG=ON build of the native host, ended by a click.
# The X11 saver is started through `swaymsg exec`, which hands it sway's DISPLAY (Xwayland,
# started by sway when the first X client comes; a warm-up run comes first), with WAYLAND_DISPLAY
# taken away so that it picks its X11 host, and measured full screen, as it asks to be. sway and
# its clients run as `nobody`.
set -euo pipefail
seconds="${1:-60}"
rounds="${2:-3}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/lib/common.sh"
source "$root/tests/harness/compositor.sh"
source "$root/bench/common.sh"
cd "$root"

zibel_build default >/dev/null
build_ticklog

work_folder
# What runs as nobody is staged (wl_stage) from these.
ZIBEL_BIN="$root/build/default/zibel"  # the native host, for wl_start_zibel
ZIBEL_POINTER="$root/build/default/tests/wayland/zibel-wayland-pointer"
wl_stage zibel "$ZIBEL_BIN"
# What `swaymsg exec` runs (sway splits its command line at semicolons): tells its PID, then
# becomes the X11 saver.
cat >"$work/x11-saver" <<EOF
#!/bin/sh
echo \$\$ >"\$XDG_RUNTIME_DIR/x11.pid.part" && mv "\$XDG_RUNTIME_DIR/x11.pid.part" "\$XDG_RUNTIME_DIR/x11.pid" &&
  exec env -u WAYLAND_DISPLAY "$zibel"
EOF
wl_stage x11_saver "$work/x11-saver"

# xwayland_pid: the Xwayland that serves this sway (its runtime directory is ours).
xwayland_pid() {
  local pid
  for pid in $(pgrep -x Xwayland); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$WL_RUNTIME"; then
      echo "$pid"
      return
    fi
  done
}

declare -A sum_client sum_server sum_runs
# measure NAME SAVER_PID SERVER_PID...: the saver is running from now; after $seconds, records
# its CPU and the servers' over the span and its memory, then ends it with SIGTERM.
measure() {
  local name="$1" saver="$2"
  shift 2
  local servers=("$@") before=() pid client server=0 i mem
  for pid in "${servers[@]}"; do before+=("$(run_ns "$pid")"); done
  sleep "$seconds"
  client=$(run_ns "$saver")
  for i in "${!servers[@]}"; do server=$((server + $(run_ns "${servers[$i]}") - before[i])); done
  read -r buffers _ cursor private hwm <<<"$(saver_memory_kb "$saver")"
  private=$((private + cursor))  # the cursor theme is the saver's own too
  kill -TERM "$saver"
  wait_for_exit "$saver" 5 || true
  printf '%-9s client %.3f s (%.3f %% of a core)  server(s) %.3f s  total %.3f s  buffers %d kB  private %d kB  max RSS %d kB\n' \
    "$name" "$(awk -v n="$client" 'BEGIN{print n / 1e9}')" "$(awk -v n="$client" -v t="$seconds" 'BEGIN{print n / 1e7 / t}')" \
    "$(awk -v n="$server" 'BEGIN{print n / 1e9}')" "$(awk -v a="$client" -v b="$server" 'BEGIN{print (a + b) / 1e9}')" \
    "$buffers" "$private" "$hwm"
  sum_client[$name]=$((${sum_client[$name]:-0} + client))
  sum_server[$name]=$((${sum_server[$name]:-0} + server))
  sum_runs[$name]=$((${sum_runs[$name]:-0} + 1))
  last_total=$((client + server))
}

# plug_pointer MS: a virtual pointer on the seat for MS milliseconds, idle, as a desktop has a
# mouse: the saver then reads its cursor theme at start-up. Sets POINTER to its PID.
plug_pointer() {
  local pointer
  wl_stage pointer "$ZIBEL_POINTER"
  wl_user_prefix
  "${WL_AS_USER[@]}" "$pointer" 1920x1080 wait "$1" &
  POINTER=$!
  STARTED_PIDS+=("$POINTER")
  sleep 0.5
}

run_native() {
  plug_pointer $((seconds * 1000 + 5000))
  wl_start_zibel "$work/native.err" </dev/null
  measure native "$SAVER" "$WL_COMPOSITOR_PID"
  stop_processes "$POINTER"
}

run_xwayland() {  # run_xwayland [NAME]: the X11 saver through sway's Xwayland
  rm -f "$WL_RUNTIME/x11.pid"
  wl_as_user swaymsg exec "$x11_saver" >/dev/null
  local deadline=$((SECONDS + 20))
  until [ -s "$WL_RUNTIME/x11.pid" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "the X11 saver did not start through swaymsg exec" >&2; exit 1; }
    sleep 0.05
  done
  local saver xwayland
  saver=$(cat "$WL_RUNTIME/x11.pid")
  until xwayland=$(xwayland_pid) && [ -n "$xwayland" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "no Xwayland for this sway" >&2; exit 1; }
    sleep 0.05
  done
  # The saver asks for full screen (EWMH); sway now and then misses the request when the window
  # maps, and a tiled window with a title bar costs sway three times as much. The comparison is
  # with what the saver asks for, so the request is made again through sway.
  sleep 0.5
  wl_as_user swaymsg '[title="^Form1$"] fullscreen enable' >/dev/null
  local mode
  mode=$(wl_as_user swaymsg -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("name") == "Form1" and n.get("shell") == "xwayland":
        print(n.get("fullscreen_mode"))
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))')
  [ "$mode" = 1 ] || { echo "the X11 saver is not full screen under sway (mode $mode)" >&2; exit 1; }
  measure "${1:-xwayland}" "$saver" "$WL_COMPOSITOR_PID" "$xwayland"
}

run_xvfb() {
  zx_start_xvfb 1920x1080x24
  local server=$XVFB_PID
  sleep 1
  "$ZIBEL_BIN" 2>"$work/xvfb.err" &
  local saver=$!
  STARTED_PIDS+=("$saver")
  measure xvfb "$saver" "$server"
  stop_processes "$server"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.3f", a / b; else print "n/a" }'; }

wl_start_sway 1920x1080 1
echo "sway headless 1920x1080 (pixman); each saver alone for $seconds s, $rounds round(s)"
echo "frame: $((1920 * 1080 * 4 / 1024)) kB; warm-up (Xwayland starts):"
saved_seconds=$seconds
seconds=3
run_xwayland warm-up >/dev/null
seconds=$saved_seconds
unset 'sum_client[warm-up]' 'sum_server[warm-up]' 'sum_runs[warm-up]'

for ((round = 1; round <= rounds; round++)); do
  echo "round $round (load average now: $(cut -d' ' -f1-3 /proc/loadavg))"
  run_native
  native_total=$last_total
  run_xwayland
  echo "round $round: total CPU native / XWayland = $(ratio "$native_total" "$last_total") (target <= 0.6)"
  run_xvfb
done
echo "load average after the CPU runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "over all rounds (per $seconds s on average):"
for name in native xwayland xvfb; do
  awk -v n="$name" -v c="${sum_client[$name]}" -v s="${sum_server[$name]}" -v r="${sum_runs[$name]}" -v t="$seconds" \
    'BEGIN{ printf "  %-9s client %.3f s (%.3f %% of a core)  server(s) %.3f s  total %.3f s\n", n, c / r / 1e9, c / r / 1e7 / t, s / r / 1e9, (c + s) / r / 1e9 }'
done
echo "total CPU native / XWayland over all rounds = $(ratio $((sum_client[native] + sum_server[native])) $((sum_client[xwayland] + sum_server[xwayland]))) (target <= 0.6)"
echo "client CPU native / X11 on Xvfb over all rounds = $(ratio "${sum_client[native]}" "${sum_client[xvfb]}") (target <= 1.3)"

# Tick cadence: the tick-log build of the native host, ended by a click so that it prints its log.
plug_pointer $((seconds * 1000 + 10000))
ZIBEL_BIN="$root/build/ticklog/zibel" wl_start_zibel "$work/ticks.log"
sleep "$seconds"
wl_pointer 1920x1080 move 960 540 click left
wait_for_exit "$SAVER" 10 || { echo "the tick-log build did not end on a click" >&2; exit 1; }
tick_stats "$work/ticks.log"
