#!/usr/bin/env bash
# zibel-idle on a headless Mutter as in a GNOME session (XDG_CURRENT_DESKTOP=GNOME), with GNOME's
# settings in dconf on the private session bus (gsettings), a stand-in for GNOME Shell's shield
# (org.gnome.ScreenSaver) and one for logind on a private system bus (zibel-fake-services):
#  - idle-delay 4 and no --after: the saver comes after 2 s of idle time (half the delay), well
#    before GNOME would blank the screen; idle-delay set to 12 while zibel-idle runs: the next
#    saver only after 6 s of idle time; back to 4: after 2 s again;
#  - the shield comes up while the saver shows: the saver goes within a second, and none comes
#    while it is up; it goes down: a saver again, only after the full idle time from then;
#  - logind locks the session: the same, until it unlocks it (the Lock and Unlock signals; the
#    LockedHint property likewise);
#  - --after 10 with idle-delay 6: one line naming GNOME's setting; idle-delay 30: no other
#    line; idle-delay 8: the line once more.
set -euo pipefail
source "$(dirname "$0")/mutter.sh"
gn_session "$@"
source "$(dirname "$0")/../idle/launcher.sh"
source "$(dirname "$0")/../harness/buses.sh"
clean_up_at_exit
err="$XDG_RUNTIME_DIR/launcher.err"
export XDG_CURRENT_DESKTOP=GNOME

gn_start_mutter 640x480
gn_start_remote
gn_input "move 5 5"  # the virtual pointer joins the seat with its first motion
start_system_bus

# The stand-ins, told through `tell services ...`.
stand_in services "$XDG_RUNTIME_DIR" -- "$ZIBEL_FAKE_SERVICES" gnome-shield logind

# saver_after_activity MIN MAX: the pointer moves; a saver must come between MIN and MAX ms later.
saver_after_activity() {
  local moved after
  gn_input "move 1 1"
  moved=$(now_ms)
  wait_for_saver $(($2 / 1000 + 2)) "${SAVER:-}" || fail "no saver within $2 ms of the last activity"
  after=$(($(now_ms) - moved))
  echo "  a saver $after ms after the last activity"
  [ "$after" -ge "$1" ] && [ "$after" -le "$2" ] || fail "the saver came $after ms after the last activity, not within $1..$2"
}
set_delay() {
  gsettings set org.gnome.desktop.session idle-delay "$1"
  sleep 0.5  # dconf tells zibel-idle over the bus
}
# held_back WHAT RELEASE: the saver showing goes within a second of WHAT (already told), and none
# comes for 3 s while the session is idle; after RELEASE (told here), a saver comes only after
# the full idle time (2 s) from then.
held_back() {
  local held=$SAVER released after
  wait_for_exit "$held" 1 || fail "the saver still runs a second after $1"
  no_saver_for 3000 || fail "a saver started while $1"
  tell services "$2"
  released=$(now_ms)
  wait_for_saver 5 "$held" || fail "no saver after '$2'"
  after=$(($(now_ms) - released))
  echo "  saver $held gone, none for 3 s; after '$2', saver $SAVER $after ms later"
  [ "$after" -ge 1800 ] || fail "the saver came $after ms after '$2', before the full idle time"
}

echo "idle-delay 4, no --after:"
gsettings set org.gnome.desktop.session idle-delay 4
gn_start_launcher "$err"
saver_after_activity 1800 3500
echo "idle-delay 12:"
set_delay 12
saver_after_activity 5800 7500
echo "idle-delay 4 again:"
set_delay 4
saver_after_activity 1800 3500

echo "the shield:"
tell services "active 1"
held_back "the shield came up" "active 0"
echo "logind's Lock and Unlock:"
tell services "lock"
held_back "the session was locked" "unlock"
echo "logind's LockedHint:"
tell services "locked 1"
held_back "LockedHint became true" "locked 0"
[ ! -s "$err" ] || fail "zibel-idle said: $(cat "$err")"
stop_processes "$LAUNCHER"

echo "--after 10 with idle-delay 6, 30, 8:"
set_delay 6
gn_start_launcher "$err" --after 10
sleep 1
set_delay 30
set_delay 8
sleep 0.5
cat "$err"
[ "$(grep -c . "$err")" -eq 2 ] || fail "zibel-idle did not say two lines"
grep -q 'idle-delay), 6 s' "$err" && grep -q 'idle-delay), 8 s' "$err" ||
  fail "the lines do not name GNOME's setting and its delays"
