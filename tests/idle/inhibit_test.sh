#!/usr/bin/env bash
# zibel-idle on sway's headless output with a session bus, where nobody serves
# org.freedesktop.ScreenSaver, and a private system bus with a stand-in for logind:
#  - zibel-idle serves it: a video player (zibel-fake-services player) holding an Inhibit keeps
#    the saver away while the session is idle; after its UnInhibit the saver comes only after the
#    full idle time; a saver showing when an Inhibit comes (at /ScreenSaver, the other path
#    applications use) goes within a second; the player killed, holding it (it leaves the bus
#    without UnInhibit): the saver comes after the idle time;
#  - a second zibel-idle on the same bus says in one line that the name is taken, and still
#    starts its saver from the compositor's idle notification;
#  - logind's BlockInhibited holding idle (what systemd-inhibit --what=idle takes): the saver goes
#    within a second and none comes; released: a saver after the full idle time;
#  - SIGUSR1 with --after 600: a saver within a second, zibel-idle still there; the pointer moves:
#    it goes; with --after 1 while a player inhibits and the session is idle: SIGUSR1 brings a
#    saver; the pointer moves: it goes, and none comes after, the session idle and inhibited.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
source "$(dirname "$0")/../harness/buses.sh"
source "$(dirname "$0")/launcher.sh"
work_folder

start_system_bus
wl_start_sway 320x240 1
wl_start_session_bus
stage_launcher "$ZIBEL_BIN"
wl_stage services "$ZIBEL_FAKE_SERVICES"

# fake NAME ROLES...: zibel-fake-services as WL_USER (a stand_in, told with `tell`).
fake() {
  local name="$1"
  shift
  wl_user_prefix
  stand_in "$name" "$work" "${WL_AS_USER[@]}" -- "$services" "$@"
}
# served: waits until org.freedesktop.ScreenSaver has an owner (zibel-idle, just started).
served() {
  wait_until 10 screensaver_name_owned || fail "nobody serves org.freedesktop.ScreenSaver"
}
screensaver_name_owned() {
  wl_as_user dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.ScreenSaver 2>/dev/null | grep -q true
}
# comes_after_the_idle_time WHAT: a saver comes, not before a second has passed since now.
comes_after_the_idle_time() {
  local from=$(now_ms) after
  wait_for_saver 10 "${SAVER:-}" || fail "no saver after $1"
  after=$(($(now_ms) - from))
  [ "$after" -ge 900 ] || fail "the saver came $after ms after $1, before the full idle time"
  echo "  $1: a saver $after ms later"
}

echo "org.freedesktop.ScreenSaver, served by zibel-idle:"
fake logind logind
fake player player
fake other player:/ScreenSaver
start_launcher "$work/launcher.err"
served
wait_for_saver 10 || fail "no saver when idle"
tell player inhibit
player_cookie=${answer#cookie }
wait_for_exit "$SAVER" 1 || fail "the saver still runs a second after a player's Inhibit"
no_saver_for 3000 || fail "a saver started while a player inhibits"
echo "  a player's Inhibit: the saver gone, none for 3 s"
tell player "uninhibit $player_cookie"
comes_after_the_idle_time "its UnInhibit"
tell other inhibit
wait_for_exit "$SAVER" 1 || fail "the saver still runs a second after an Inhibit at /ScreenSaver"
no_saver_for 2000 || fail "a saver started while a player inhibits at /ScreenSaver"
echo "  an Inhibit at /ScreenSaver: the saver gone, none for 2 s"
stop_processes "${STAND_IN_PID[other]}"
comes_after_the_idle_time "the player killed, holding its Inhibit"

echo "a second zibel-idle on the same bus:"
first=$LAUNCHER
start_launcher "$work/second.err"
second=$LAUNCHER
wait_for_saver 10 || fail "the second zibel-idle started no saver: $(cat "$work/second.err")"
cat "$work/second.err"
[ "$(grep -c . "$work/second.err")" -eq 1 ] && grep -q 'org.freedesktop.ScreenSaver' "$work/second.err" ||
  fail "the second zibel-idle did not say in one line that the name is taken"
stop_processes "$second"
LAUNCHER=$first

echo "logind's BlockInhibited:"
wait_for_saver 10 || fail "no saver before the block"
tell logind "block sleep:idle"
wait_for_exit "$SAVER" 1 || fail "the saver still runs a second after BlockInhibited took idle"
no_saver_for 3000 || fail "a saver started while logind blocks idle"
echo "  idle blocked: the saver gone, none for 3 s"
tell logind "block sleep"
comes_after_the_idle_time "the block released"
[ ! -s "$work/launcher.err" ] || fail "zibel-idle said: $(cat "$work/launcher.err")"
stop_processes "$LAUNCHER"

echo "SIGUSR1:"
start_launcher "$work/now.err" -- --after 600
sleep 0.5
kill -USR1 "$LAUNCHER"
wait_for_saver 1 || fail "no saver within a second of SIGUSR1"
process_alive "$LAUNCHER" || fail "zibel-idle ended on SIGUSR1"
echo "  --after 600: a saver on SIGUSR1, zibel-idle still there"
sleep 0.5
wl_pointer 320x240 move 100 100
wait_for_exit "$SAVER" 1 || fail "the saver started on SIGUSR1 still runs a second after the pointer moved"
echo "  the pointer moved: it went"
stop_processes "$LAUNCHER"
start_launcher "$work/now-inhibited.err"
served
tell player inhibit
sleep 2  # the session idle, and inhibited
no_saver_for 500 || fail "a saver while a player inhibits"
kill -USR1 "$LAUNCHER"
wait_for_saver 1 || fail "no saver within a second of SIGUSR1 while a player inhibits"
sleep 0.5
wl_pointer 320x240 move 150 150
wait_for_exit "$SAVER" 1 || fail "the saver started on SIGUSR1 still runs a second after the pointer moved"
no_saver_for 3000 || fail "a saver came later, the session idle and inhibited"
echo "  inhibited: a saver on SIGUSR1, gone with the pointer, none after it"
for err in now now-inhibited; do
  [ ! -s "$work/$err.err" ] || fail "zibel-idle said: $(cat "$work/$err.err")"
done
