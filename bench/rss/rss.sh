#!/usr/bin/env bash
# bench/rss/rss.sh [SECONDS] [EVERY]: the X11 saver alone on a private Xvfb 1920x1080x24 for
# SECONDS (default 600), its resident set size (VmRSS from /proc) sampled every EVERY seconds
# (default 5). After a warm-up of 30 s nothing the saver does should allocate: the RSS must be
# flat. Prints the samples and a verdict; exits 1 if the RSS grew by more than a page or two.
set -euo pipefail
seconds="${1:-600}"
every="${2:-5}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/lib/common.sh"
source "$root/tests/harness/x_server.sh"
cd "$root"
clean_up_at_exit

zibel_build default >/dev/null
zx_start_xvfb 1920x1080x24
build/default/zibel &
saver=$!
STARTED_PIDS+=("$saver")
zx_wait_window Form1 10

rss_kb() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$saver/status"; }
warm=30
start=$SECONDS
base="" min="" max="" last=""
echo "t_s rss_kb"
while [ $((SECONDS - start)) -lt "$seconds" ]; do
  process_alive "$saver" || { echo "FAILED: the saver ended by itself" >&2; exit 1; }
  t=$((SECONDS - start))
  last=$(rss_kb)
  echo "$t $last"
  if [ "$t" -ge "$warm" ]; then
    [ -n "$base" ] || base=$last
    if [ -z "$min" ] || [ "$last" -lt "$min" ]; then min=$last; fi
    if [ -z "$max" ] || [ "$last" -gt "$max" ]; then max=$last; fi
  fi
  sleep "$every"
done
xdotool click 1
wait_for_exit "$saver" 5 || echo "note: the saver did not end on the click within 5 s" >&2

growth=$((last - base))
echo "rss over ${seconds}s after ${warm}s warm-up: first=${base} kB min=${min} kB max=${max} kB last=${last} kB growth=${growth} kB"
if [ "$growth" -gt 8 ] || [ $((max - min)) -gt 8 ]; then
  echo "NOT FLAT"
  exit 1
fi
echo "FLAT"
