#!/usr/bin/env bash
# zibel-idle --after 1 on zibel-fake-compositor's power-wlr or power-kde case (the argument): two
# outputs, FAKE-1 and FAKE-2, whose monitors the compositor says asleep or awake through
# wlroots' output power management, or KWin's DPMS:
#  - idle: a saver on each; FAKE-2 asleep: its saver goes within a second, FAKE-1's stays;
#    awake again: a saver on FAKE-2 within a second;
#  - both asleep: every saver goes; over the next 10 s no saver runs and zibel-idle does not
#    wake once (its context switches, from /proc, do not move: it sleeps in its poll);
#  - both awake, the session still idle: a saver on each within a second;
#  - zibel-idle says nothing throughout: a saver stopped for a sleeping monitor is neither the
#    user's click nor a failure.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
source "$(dirname "$0")/launcher.sh"
work_folder
case="${1:?usage: power_test.sh power-wlr|power-kde}"

wl_stage fake "$ZIBEL_FAKE_COMPOSITOR"
wl_runtime_dir
mkfifo "$work/compositor.in"
wl_user_prefix
"${WL_AS_USER[@]}" "$fake" "$case" wayland-fake <"$work/compositor.in" >"$work/fake.log" 2>&1 &
WL_COMPOSITOR_PID=$!
STARTED_PIDS+=("$WL_COMPOSITOR_PID")
exec {to_compositor}>"$work/compositor.in"
wl_wait_socket 20 || fail "the fake compositor did not start: $(cat "$work/fake.log")"
monitor() { echo "$1 $2" >&"$to_compositor"; }

none_left() { [ -z "$(savers_of "$LAUNCHER")" ]; }
on_both() { saver_on FAKE-1 >/dev/null && saver_on FAKE-2 >/dev/null; }

stage_launcher "$ZIBEL_BIN"
start_launcher "$work/launcher.err"
wait_for_savers 2 10 || fail "not one saver on each output: $(savers_of "$LAUNCHER")"
first=$(saver_on FAKE-1)
second=$(saver_on FAKE-2)
echo "idle: saver $first on FAKE-1, $second on FAKE-2"

monitor off FAKE-2
wait_for_exit "$second" 1 || fail "the saver of FAKE-2 still runs a second after its monitor went to sleep"
sleep 0.5
[ "$(saver_on FAKE-1)" = "$first" ] || fail "FAKE-1's saver did not go on alone"
echo "FAKE-2 asleep: its saver gone, FAKE-1's goes on"
monitor on FAKE-2
wait_until 1 saver_on FAKE-2 >/dev/null || fail "no saver on FAKE-2 within a second of its monitor waking"
echo "FAKE-2 awake: a saver on it again"

monitor off all
wait_until 1 none_left || fail "savers still run a second after every monitor went to sleep: $(savers_of "$LAUNCHER")"
asleep_for_ten_seconds "every monitor sleeps"

monitor on all
wait_until 1 on_both || fail "not a saver on each output within a second of the monitors waking: $(savers_of "$LAUNCHER")"
echo "every monitor awake, the session still idle: a saver on each again"
[ ! -s "$work/launcher.err" ] || fail "zibel-idle said: $(cat "$work/launcher.err")"
