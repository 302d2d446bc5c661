#!/usr/bin/env bash
# zibel-idle --after 1 on sway's headless output, whose idle notification here is
# org_kde_kwin_idle (sway 1.7):
#  - the seat idle: a saver starts and covers the output; the pointer moves: it is gone within
#    a second; idle again: a new one covers the output;
#  - a click ends the saver: no new one until the next idle period has passed;
#  - SIGTERM to zibel-idle: its saver goes too, and it ends with status 0, having said nothing;
#  - an application holding an idle inhibitor on its window: no saver at all; it quits: a saver;
#  - a saver that exits 1 at once (a stand-in `zibel` beside zibel-idle): started again after
#    1 s, then 2 s, not more often, and said once; one that ends by itself with status 0 after
#    2 s, as a click would: not started again while the seat stays idle, but after activity and
#    the next idle period; the stand-in sees zibel-idle's environment;
#  - the compositor killed: zibel-idle says so in one line (and not that the saver, which lost
#    the compositor too, failed) and ends with status 0, its saver gone.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
source "$(dirname "$0")/launcher.sh"
work_folder

wl_start_sway 320x240 1
stage_launcher "$ZIBEL_BIN"

# --- Idle, active, idle again.
start_launcher "$work/launcher.err"
wait_for_saver 10 "" covered || fail "no saver covers the output after the seat was idle"
echo "idle: saver $SAVER covers the output"
first=$SAVER
wl_pointer 320x240 move 100 100
wait_for_exit "$first" 1 || fail "the saver still runs a second after the pointer moved"
echo "the pointer moved: saver $first is gone"
wait_for_saver 10 "$first" covered || fail "no saver after the seat was idle again"
echo "idle again: saver $SAVER covers the output"

# --- A click.
clicked=$SAVER
wl_pointer 320x240 move 160 120 click left
wait_for_exit "$clicked" 1 || fail "the clicked saver still runs"
no_saver_for 500 || fail "a saver started again at once after the click"
wait_for_saver 10 "$clicked" covered || fail "no saver after the idle period that followed the click"
echo "clicked: saver $clicked ended; saver $SAVER came with the next idle period"

# --- SIGTERM to zibel-idle.
kill -TERM "$LAUNCHER"
expect_end "zibel-idle, SIGTERM" "$LAUNCHER" 3 0
wait_for_exit "$SAVER" 1 || fail "the saver outlived zibel-idle"
[ ! -s "$work/launcher.err" ] || fail "zibel-idle said: $(cat "$work/launcher.err")"

# --- An inhibitor, in place before zibel-idle starts (sway tells nothing, not even activity,
# while idle is inhibited, so a saver shown before would stay until clicked).
wl_stage inhibitor "$ZIBEL_INHIBITOR"
wl_user_prefix
"${WL_AS_USER[@]}" "$inhibitor" >"$work/inhibitor.out" 2>"$work/inhibitor.err" &
inhibiting=$!
STARTED_PIDS+=("$inhibiting")
deadline=$((SECONDS + 10))
until grep -q inhibiting "$work/inhibitor.out"; do
  process_alive "$inhibiting" || fail "the inhibitor ended: $(cat "$work/inhibitor.err")"
  [ "$SECONDS" -lt "$deadline" ] || fail "the inhibitor did not start"
  sleep 0.05
done
start_launcher "$work/inhibited.err"
no_saver_for 4000 || fail "a saver started while an application inhibits idle"
echo "inhibited: no saver for 4 s"
stop_processes "$inhibiting"
wait_for_saver 10 "" covered || fail "no saver after the inhibiting application quit"
echo "the inhibitor quit: saver $SAVER covers the output"
kill -TERM "$LAUNCHER"
expect_end "zibel-idle, SIGTERM" "$LAUNCHER" 3 0

# --- Stand-ins for the saver: one that fails at once, one that ends by itself after 2 s.
cat >"$work/standin" <<'EOF'
#!/bin/sh
echo "start $ZIBEL_STANDIN" >>"$XDG_RUNTIME_DIR/starts"
case "$ZIBEL_STANDIN" in
  fail) exit 1 ;;
  click) sleep 2; exit 0 ;;
esac
EOF
stage_launcher "$work/standin"
starts="$WL_RUNTIME/starts"
count_starts() {
  local n
  n=$(grep -c "start $1" "$starts" 2>/dev/null) || true
  echo "${n:-0}"
}
# wait_starts KIND N: waits (10 s at most) until the stand-in of that kind has started N times.
wait_starts() {
  local deadline=$((SECONDS + 10))
  until [ "$(count_starts "$1")" -ge "$2" ]; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.02
  done
}

start_launcher "$work/fail.err" ZIBEL_STANDIN=fail
wait_starts fail 1 || fail "the failing stand-in was never started"
sleep 5.5  # starts due at 0, 1 and 3 s; the next at 7 s
n=$(count_starts fail)
echo "the failing saver: $n starts in 5.5 s; zibel-idle said: $(cat "$work/fail.err")"
[ "$n" -ge 3 ] && [ "$n" -le 4 ] || fail "$n starts, expected 3 (at 0, 1 and 3 s)"
[ "$(wc -l <"$work/fail.err")" -eq 1 ] || fail "not one line on stderr"
grep -q 'exited with status 1' "$work/fail.err" || fail "the line does not say why"
kill -TERM "$LAUNCHER"
expect_end "zibel-idle backing off, SIGTERM" "$LAUNCHER" 3 0

start_launcher "$work/click.err" ZIBEL_STANDIN=click
wait_starts click 1 || fail "the stand-in was never started"
sleep 4.5  # it ends after 2 s; the seat stays idle
[ "$(count_starts click)" -eq 1 ] || fail "a saver that ended with status 0 was started again while the seat stayed idle"
wl_pointer 320x240 move 200 200
wait_starts click 2 || fail "no saver after activity and the next idle period"
echo "a saver ending with status 0: started again only after activity and the next idle period"
[ ! -s "$work/click.err" ] || fail "zibel-idle said: $(cat "$work/click.err")"
sleep 2.5  # the second stand-in ends by itself
kill -TERM "$LAUNCHER"
expect_end "zibel-idle, SIGTERM" "$LAUNCHER" 3 0

# --- The compositor gone.
stage_launcher "$ZIBEL_BIN"
start_launcher "$work/gone.err"
wait_for_saver 10 "" covered || fail "no saver covers the output"
stop_processes "$WL_COMPOSITOR_PID"
expect_end "zibel-idle, the compositor gone" "$LAUNCHER" 3 0
# The saver, which writes to zibel-idle's stderr, says that it lost the compositor too.
said=$(grep '^zibel-idle:' "$work/gone.err") || true
echo "zibel-idle said: $said"
[ "$(grep -c . <<<"$said")" -eq 1 ] || fail "zibel-idle did not say one line"
grep -q 'session ended' <<<"$said" || fail "the line does not say that the session ended"
wait_for_exit "$SAVER" 1 || fail "the saver outlived the session"
