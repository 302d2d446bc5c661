#!/usr/bin/env bash
# bench/x11/bench.sh [SECONDS] [ROUNDS]: the X11 saver against a comparable hack, each alone on a
# fresh Xvfb 1920x1080x24 for SECONDS (default 60), ROUNDS times (default 1) in turn, so that a
# change in the machine's load falls on both alike. Measured with public tools only:
#  - client CPU, max RSS and voluntary context switches from /usr/bin/time (user + sys over the
#    SECONDS of wall time, start-up included);
#  - X server CPU from /proc/<Xvfb>/stat (utime + stime) over the same span;
#  - both CPU figures also from /proc/<pid>/task/*/schedstat (nanoseconds on the CPU): the
#    tick-sampled utime/stime are coarse for a process that runs ~50 us at a time;
#  - a floor for reference: wake-floor, a program that only sleeps from one 25 ms due time to
#    the next in ppoll() and does nothing else, so its CPU is what 40 wake-ups a second cost here;
#  - tick cadence from a separate build with -DZIBEL_TICK_LOG=ON, which prints every timer
#    delivery at exit (the shipped binary prints nothing): mean and p99 of the drawer's tick
#    intervals, ticks made of ticks due, and the drift of the last tick from the ideal grid.
# Prints the ratio of total CPU (client + server) of the saver to that of `rorschach -root`, for
# each round and over all rounds. ZIBEL_BENCH_BASELINE=PATH measures another saver binary (say,
# an earlier build) in each round too, between the two, for a before/after under the same load.
set -euo pipefail
seconds="${1:-60}"
rounds="${2:-1}"
baseline="${ZIBEL_BENCH_BASELINE:-}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/lib/common.sh"
source "$root/tests/harness/x_server.sh"
source "$root/bench/common.sh"
cd "$root"

hack=/usr/libexec/xscreensaver/rorschach
zibel_install_missing xvfb x11-apps xdotool time xscreensaver-data-extra

zibel_build default >/dev/null
build_ticklog
saver="$root/build/default/zibel"
ticklog_saver="$root/build/ticklog/zibel"

work_folder
hz=$(getconf CLK_TCK)
c++ -O2 -o "$work/wake-floor" bench/x11/wake_floor.cpp

server_cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# measure NAME COMMAND...: runs the command alone on a fresh server for $seconds, then ends it
# with SIGTERM. Sets client_s, server_s, rss_kb, vcsw.
measure() {
  local name="$1"
  shift
  zx_start_xvfb 1920x1080x24
  local server=$XVFB_PID before after timer child
  sleep 1
  before=$(server_cpu_ticks "$server")
  server_ns_before=$(run_ns "$server")
  /usr/bin/time -f '%U %S %M %w' -o "$work/$name.time" "$@" >/dev/null 2>"$work/$name.err" &
  timer=$!
  STARTED_PIDS+=("$timer")
  sleep "$seconds"
  child=$(pgrep -P "$timer" | head -n 1)
  client_ns=$(run_ns "$child")
  server_ns=$(($(run_ns "$server") - server_ns_before))
  kill -TERM "$child"
  wait "$timer" || true
  after=$(server_cpu_ticks "$server")
  stop_processes "$server"
  read -r user sys rss_kb vcsw < <(tail -n 1 "$work/$name.time")
  client_s=$(awk -v u="$user" -v s="$sys" 'BEGIN{printf "%.2f", u + s}')
  server_s=$(awk -v a="$after" -v b="$before" -v hz="$hz" 'BEGIN{printf "%.2f", (a - b) / hz}')
  printf '%-10s client CPU %6.2f s (%5.2f %% of a core)  Xvfb CPU %6.2f s  total %6.2f s  max RSS %6d kB (%.2f MB)  voluntary ctx switches %d\n' \
    "$name" "$client_s" "$(awk -v c="$client_s" -v t="$seconds" 'BEGIN{print 100 * c / t}')" \
    "$server_s" "$(awk -v c="$client_s" -v s="$server_s" 'BEGIN{print c + s}')" \
    "$rss_kb" "$(awk -v k="$rss_kb" 'BEGIN{print k / 1024}')" "$vcsw"
  printf '%-10s schedstat: client %.3f s (%.3f %% of a core)  Xvfb %.3f s  total %.3f s\n' "$name" \
    "$(awk -v n="$client_ns" 'BEGIN{print n / 1e9}')" "$(awk -v n="$client_ns" -v t="$seconds" 'BEGIN{print n / 1e7 / t}')" \
    "$(awk -v n="$server_ns" 'BEGIN{print n / 1e9}')" "$(awk -v a="$client_ns" -v b="$server_ns" 'BEGIN{print (a + b) / 1e9}')"
  total_ns=$((client_ns + server_ns))
  sum_client[$name]=$(( ${sum_client[$name]:-0} + client_ns ))
  sum_server[$name]=$(( ${sum_server[$name]:-0} + server_ns ))
}
declare -A sum_client sum_server

ratio() { awk -v z="$1" -v h="$2" 'BEGIN{ if (h > 0) printf "%.3f", z / h; else print "n/a" }'; }
echo "Each program alone for $seconds s on Xvfb 1920x1080x24, $rounds round(s)"
for ((round = 1; round <= rounds; round++)); do
  echo "round $round (load average now: $(cut -d' ' -f1-3 /proc/loadavg))"
  measure zibel "$saver"
  zibel_total=$(awk -v c="$client_s" -v s="$server_s" 'BEGIN{print c + s}')
  zibel_ns=$total_ns
  if [ -n "$baseline" ]; then
    measure baseline "$baseline"
    baseline_ns=$total_ns
  fi
  measure rorschach "$hack" -root
  hack_total=$(awk -v c="$client_s" -v s="$server_s" 'BEGIN{print c + s}')
  hack_ns=$total_ns
  measure floor "$work/wake-floor" $((seconds + 10))
  echo "round $round: total CPU ratio zibel / rorschach = $(ratio "$zibel_total" "$hack_total") from time and /proc/<pid>/stat, $(ratio "$zibel_ns" "$hack_ns") from schedstat (target <= 0.85)"
  if [ -n "$baseline" ]; then
    echo "round $round: total CPU ratio baseline / rorschach = $(ratio "$baseline_ns" "$hack_ns") from schedstat"
  fi
done
echo "load average after the CPU runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "over all rounds (schedstat, per $seconds s on average):"
for name in zibel baseline rorschach floor; do
  [ -n "${sum_client[$name]:-}" ] || continue
  awk -v n="$name" -v c="${sum_client[$name]}" -v s="${sum_server[$name]}" -v r="$rounds" -v t="$seconds" \
    'BEGIN{ printf "  %-10s client %.3f s (%.3f %% of a core)  Xvfb %.3f s  total %.3f s\n", n, c / r / 1e9, c / r / 1e7 / t, s / r / 1e9, (c + s) / r / 1e9 }'
done
echo "total CPU ratio zibel / rorschach over all rounds = $(ratio $((sum_client[zibel] + sum_server[zibel])) $((sum_client[rorschach] + sum_server[rorschach]))) from schedstat (target <= 0.85)"

# Tick cadence: the tick-log build, ended by a click so that it prints its log.
zx_start_xvfb 1920x1080x24
"$ticklog_saver" 2>"$work/ticks.log" &
logger=$!
STARTED_PIDS+=("$logger")
sleep "$seconds"
xdotool mousemove 960 540 click 1
wait_for_exit "$logger" 10 || { echo "the tick-log build did not end on a click" >&2; exit 1; }
tick_stats "$work/ticks.log"
