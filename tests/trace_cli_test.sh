#!/usr/bin/env bash
# zibel-trace's command line: the op log's format, the summary, the picture, and bad options.
set -u
source "$(dirname "$0")/harness/processes.sh"
trace="$1"
work_folder
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The first ring: radius 8 about (7680, 5760) at angle 0.00015, in the first colour (4, 4, 4).
expected_head=$'show\nstate 2\npump\nenabled 1 1\ntick 1 25\npen 263172\nline 7687 5759 7688 5760'
got_head="$("$trace" --ms 25 | head -n 7)"
[ "$got_head" = "$expected_head" ] || fail "op log head: expected"$'\n'"$expected_head"$'\n'"got"$'\n'"$got_head"

# One tick is a pen and six segments per ring, five rings.
n_lines="$("$trace" --ms 25 | grep -c '^line ')"
[ "$n_lines" = 30 ] || fail "segments in the first tick: expected 30, got $n_lines"

summary="$("$trace" --ms 2000 --click-at 1500 --summary)"
for key in drawer_steps eraser_steps trail_min trail_max lit_pixels stale_pixels ended; do
  grep -q "^$key=" <<<"$summary" || fail "summary has no $key: $summary"
done
grep -qx 'ended=1' <<<"$summary" || fail "a click at 1500 ms should end the run: $summary"
grep -qx 'drawer_steps=300' <<<"$summary" || fail "60 drawer ticks before the click: $summary"

"$trace" --ms 1000 --size 7680x5760 --png "$work/frame.png" --summary >/dev/null || fail "--png exited non-zero"
header="$(head -c 24 "$work/frame.png" | od -An -tx1 | tr -d ' \n')"
# PNG signature, IHDR, then width 512 and height 384 (7680x5760 twips at 15 twips per pixel).
[ "$header" = "89504e470d0a1a0a0000000d494844520000020000000180" ] || fail "PNG header: $header"

# An animated GIF: 2 s at 10 frames a second, half size (256x192 of 512x384 pixels).
if "$trace" --ms 2000 --size 7680x5760 --gif "$work/movie.gif" --fps 10 --scale 0.5 >"$work/gif.out" 2>&1; then
  header="$(head -c 10 "$work/movie.gif" | od -An -tx1 | tr -d ' \n')"
  [ "$header" = "474946383961""0001""c000" ] || fail "GIF header: $header"
  frames="$(od -An -v -tx1 "$work/movie.gif" | tr -d '\n' | grep -o '21 f9 04' | wc -l)"
  [ "$frames" = 20 ] || fail "GIF frames: expected 20, got $frames"
  [ -s "$work/gif.out" ] && fail "--gif printed the op log"
else
  grep -q "built without giflib" "$work/gif.out" || fail "--gif failed"
fi

bad_options=("--bogus" "--ms" "--ms -5" "--ms 1e3" "--size 10" "--size x" "--size 10x"
  "--resize-at 5" "--resize-at 5:10" "--click-at abc" "--fail-rate 2" "--suspend 5" "--jitter -1"
  "--fps 0" "--scale 0" "--scale 5")
for options in "${bad_options[@]}"; do
  # shellcheck disable=SC2086
  "$trace" $options >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" = 2 ] || fail "'$options': expected exit status 2, got $status"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "'$options': expected a one-line error, got: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "'$options': printed to stdout"
done

if [ "$failures" -eq 0 ]; then echo "zibel-trace command line: all checks passed"; fi
exit $((failures > 0))
