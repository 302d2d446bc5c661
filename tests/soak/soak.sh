#!/usr/bin/env bash
# One soak run of the saver on the simulated host: a day of virtual running time (or
# ZIBEL_SOAK_MINUTES, else MINUTES) under one kind of load or fault, then checks of what the run
# came to.
#
#   soak.sh ZIBEL_TRACE SCENARIO [MINUTES]
#
# Scenarios: jitter, overload, suspend-1s, suspend-1h, resize, fail, all.
# The trail (drawer steps minus eraser steps after every tick, once the eraser runs) must stay
# within 100..110 in every run; with no resize and no injected failure no pixel may stay lit
# that no live ring explains. A failing host operation must never end or crash the program.
set -euo pipefail

trace=$1
scenario=$2
minutes=${ZIBEL_SOAK_MINUTES:-${3:-1440}}
[[ $minutes =~ ^[1-9][0-9]*$ ]] || { echo "ZIBEL_SOAK_MINUTES must be a whole number" >&2; exit 2; }

minute=60000
hour=$((60 * minute))
run=$((minutes * minute))  # running time; time spent suspended comes on top
# What happens "every hour" in a day-long run happens four times in a shorter one.
period=$((run / 4 < hour ? run / 4 : hour))
long_period=$((run / 2 < 6 * hour ? run / 2 : 6 * hour))
suspended=0
# 1920 x 1080 pixels at 15 twips per pixel.
full=28800x16200
args=(--summary --size "$full")

suspends_1s() {  # one second, early in the warm-up and then once a period, off the tick grid
  args+=(--suspend 300:1000)
  suspended=$((suspended + 1000))
  local t
  for ((t = period / 3 + 1234; t < run; t += period)); do
    args+=(--suspend "$((t + suspended)):1000")
    suspended=$((suspended + 1000))
  done
}
suspends_1h() {  # an hour, every sixth hour (at least twice)
  local t
  for ((t = long_period / 3 + 5678; t < run; t += long_period)); do
    args+=(--suspend "$((t + suspended)):$hour")
    suspended=$((suspended + hour))
  done
}
resizes() {  # once a period the window changes size, between full HD, 720p and a tall narrow one
  local sizes=(19200x10800 9600x21600 "$full") t n=0
  for ((t = period; t < run; t += period)); do
    n=$((n + 1))
    args+=(--resize-at "$((t + suspended)):${sizes[n % 3]}")
  done
}

expect_clean=1
case $scenario in
  jitter) args+=(--jitter 10 --seed 11) ;;
  overload) args+=(--overload 40) ;;
  suspend-1s) suspends_1s ;;
  suspend-1h) suspends_1h ;;
  resize) resizes; expect_clean=0 ;;
  fail) args+=(--fail-rate 0.01 --seed 13); expect_clean=0 ;;
  all) args+=(--jitter 10 --seed 17 --overload 40); suspends_1s; suspends_1h; resizes; expect_clean=0 ;;
  *) echo "unknown scenario '$scenario'" >&2; exit 2 ;;
esac
args+=(--ms "$((run + suspended))")

echo "zibel-trace ${args[*]}"
start=$SECONDS
set +e
out=$("$trace" "${args[@]}")
status=$?
set -e
elapsed=$((SECONDS - start))
if [ "$status" -ne 0 ]; then
  echo "FAIL $scenario: zibel-trace exited with status $status" >&2
  echo "$out" >&2
  exit 1
fi

declare -A got
while IFS='=' read -r key value; do got[$key]=$value; done <<<"$out"

fail=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL $scenario: $what" >&2
    fail=1
  fi
}
is_int() { [[ ${got[$1]:-} =~ ^-?[0-9]+$ ]]; }
for key in drawer_steps eraser_steps trail_min trail_max lit_pixels stale_pixels ended; do
  check "summary has no $key" test -n "${got[$key]:-}"
done
check "the eraser never ran (trail_min=${got[trail_min]:-})" is_int trail_min
check "the eraser never ran (trail_max=${got[trail_max]:-})" is_int trail_max
if is_int trail_min && is_int trail_max; then
  check "trail fell to ${got[trail_min]}, below 100" test "${got[trail_min]}" -ge 100
  check "trail grew to ${got[trail_max]}, above 110" test "${got[trail_max]}" -le 110
fi
check "the program ended without a click" test "${got[ended]:-}" = 0
# Nominally 200 steps a second; overload (about 60) and suspends take some of that, but a
# drawer that kept up with less than 20 has stalled.
check "the drawer stalled (${got[drawer_steps]:-} steps)" test "${got[drawer_steps]:-0}" -gt $((minutes * 60 * 20))
if [ "$expect_clean" -eq 1 ]; then
  check "${got[stale_pixels]:-?} stale pixels left" test "${got[stale_pixels]:-}" = 0
fi

printf 'soak %-10s minutes=%s suspended_ms=%s real=%ss drawer_steps=%s eraser_steps=%s trail=%s..%s lit=%s stale=%s\n' \
  "$scenario" "$minutes" "$suspended" "$elapsed" "${got[drawer_steps]}" "${got[eraser_steps]}" "${got[trail_min]}" \
  "${got[trail_max]}" "${got[lit_pixels]}" "${got[stale_pixels]}"
exit "$fail"
