#!/usr/bin/env bash
# zibel-idle --after 1 on GNOME's compositor (a headless Mutter, which offers no Wayland idle
# protocol), through Mutter's IdleMonitor on the session bus; the saver it starts is the zibel
# beside it, and "shown" means that a child of zibel-idle committed a buffer to its toplevel
# (WAYLAND_DEBUG=client, passed on to the saver):
#  - idle: a saver is shown; the pointer moves (zibel-mutter-remote): it is gone within a second;
#    idle again: a new one;
#  - a session manager (zibel-fake-session-manager) appears with idle inhibited: the saver goes
#    and none comes while inhibited; the inhibition ends while the session is still idle: a saver
#    only after the full idle time counted from that moment; inhibited again (PropertiesChanged):
#    it goes, and activity and idle time meanwhile bring none; released: a saver again. (Mutter
#    honours the session manager's idle inhibition in its own idle watches too, so that no saver
#    comes while inhibited would hold through Mutter alone; a saver that goes as the inhibition
#    starts, and one that waits for the full idle time after it ends, are zibel-idle's doing.
#    Mutter keeps the last inhibition it saw when the session manager leaves the bus, which in a
#    real session happens only as the session ends: that is not played here);
#  - SIGTERM to zibel-idle: its saver goes too, status 0, nothing said;
#  - Mutter gone: zibel-idle says in one line that the session ended, ends with status 0, and no
#    saver is left.
set -euo pipefail
source "$(dirname "$0")/mutter.sh"
gn_session "$@"
source "$(dirname "$0")/../idle/launcher.sh"
clean_up_at_exit
log="$XDG_RUNTIME_DIR/launcher.log"
zibel_path="$(readlink -f "$ZIBEL_BIN")"
[ "$(dirname "$zibel_path")" = "$(dirname "$(readlink -f "$ZIBEL_IDLE_BIN")")" ] ||
  fail "zibel is not beside zibel-idle: $ZIBEL_BIN, $ZIBEL_IDLE_BIN"

gn_start_mutter 640x480
gn_start_remote
# The virtual pointer joins the seat with its first motion.
gn_input "move 5 5"

# start_traced_launcher: zibel-idle --after 1, its stderr (and its saver's protocol log) in $log; sets
# LAUNCHER.
start_traced_launcher() {
  : >"$log"
  WAYLAND_DEBUG=client gn_start_launcher "$log" --after 1
  mark
}
# mark: what the log holds so far is old; shown: a buffer was attached to a surface since.
mark() { MARK=$(stat -c %s "$log"); }
shown() { tail -c +$((MARK + 1)) "$log" | grep -q 'wl_surface@[0-9]*\.attach(wl_buffer@'; }
# expect_saver NOT_PID WHAT: a saver other than NOT_PID is shown within 30 s, and it is zibel.
expect_saver() {
  wait_for_saver 30 "$1" shown || fail "no saver shown: $2"
  [ "$(readlink "/proc/$SAVER/exe")" = "$zibel_path" ] || fail "the child of zibel-idle is not zibel: $(readlink "/proc/$SAVER/exe")"
}
# expect_gone PID WHAT: that saver ends within a second.
expect_gone() { wait_for_exit "$1" 1 || fail "the saver still runs a second after $2"; }
said() { grep '^zibel-idle:' "$log" || true; }

# --- Idle, active, idle again.
start_traced_launcher
expect_saver "" "after the session was idle"
first=$SAVER
echo "idle: saver $first shown"
mark
gn_input "move 10 10"
expect_gone "$first" "the pointer moved"
expect_saver "$first" "after the session was idle again"
echo "the pointer moved: saver $first gone; idle again: saver $SAVER shown"

# --- Idle inhibited.
manager_in="$XDG_RUNTIME_DIR/manager.in"
manager_out="$XDG_RUNTIME_DIR/manager.out"
mkfifo "$manager_in"
"$ZIBEL_FAKE_SESSION_MANAGER" 8 <"$manager_in" >"$manager_out" 2>"$XDG_RUNTIME_DIR/manager.err" &
manager=$!
STARTED_PIDS+=("$manager")
exec {to_manager}>"$manager_in"
# manager_says N WORD: waits until the fake session manager has written WORD N times.
said_times() { [ "$(grep -c "^$2\$" "$manager_out")" -ge "$1" ]; }
manager_says() {
  gn_wait "$manager" 10 said_times "$1" "$2" ||
    fail "the fake session manager did not say $2: $(cat "$XDG_RUNTIME_DIR/manager.err")"
}
manager_says 1 ready
inhibited=$SAVER
expect_gone "$inhibited" "a session manager appeared with idle inhibited"
mark
no_saver_for 3000 || fail "a saver started while idle is inhibited"
echo "a session manager appeared inhibiting idle: saver $inhibited gone, none for 3 s"

echo "inhibit 0" >&"$to_manager"
manager_says 1 ok
released=$(now_ms)
expect_saver "" "after the inhibition ended"
after=$(($(now_ms) - released))
echo "the inhibition ended: saver $SAVER shown $after ms later"
[ "$after" -ge 900 ] || fail "the saver came $after ms after the inhibition ended, before a full idle period"

echo "inhibit 8" >&"$to_manager"
manager_says 2 ok
expect_gone "$SAVER" "idle was inhibited again"
mark
gn_input "move 20 20"
no_saver_for 3000 || fail "a saver started while idle is inhibited, after activity and idle time"
echo "inhibited again: the saver gone; activity and idle time brought none"

echo "inhibit 0" >&"$to_manager"
manager_says 3 ok
expect_saver "" "after the inhibition ended again"
echo "the inhibition ended again: saver $SAVER shown"

# --- SIGTERM to zibel-idle.
kill -TERM "$LAUNCHER"
expect_end "zibel-idle, SIGTERM" "$LAUNCHER" 3 0
wait_for_exit "$SAVER" 1 || fail "the saver outlived zibel-idle"
[ -z "$(said)" ] || fail "zibel-idle said: $(said)"

# --- Mutter gone.
start_traced_launcher
expect_saver "" "in a new zibel-idle"
stop_processes "$MUTTER_PID"
expect_end "zibel-idle, Mutter gone" "$LAUNCHER" 3 0
echo "zibel-idle said: $(said)"
[ "$(said | grep -c .)" -eq 1 ] || fail "zibel-idle did not say one line"
said | grep -q 'session ended' || fail "the line does not say that the session ended"
wait_for_exit "$SAVER" 1 || fail "the saver outlived Mutter"
