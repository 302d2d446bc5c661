#!/usr/bin/env bash
# zibel-idle --after 1 on KWin, which offers both ext_idle_notifier_v1 and org_kde_kwin_idle:
#  - it asks ext_idle_notifier_v1 for the notification, and not org_kde_kwin_idle (its
#    requests and events, traced by libwayland with WAYLAND_DEBUG=client);
#  - the seat idle (told by that notification): a saver, zibel-idle's child, covers the output
#    in KWin's picture; the fake pointer moves: it is gone within a second; idle again: a new
#    one covers the output;
#  - SIGTERM to zibel-idle: its saver goes too, and it ends with status 0, having said nothing;
#  - an application holding an idle inhibitor on its window (zibel-idle-inhibitor): no saver
#    while it is held; it quits: a saver;
#  - KWin gone: zibel-idle says that the session ended and ends with status 0, its saver gone.
source "$(dirname "$0")/kwin.sh"
kde_session "$@"
set -euo pipefail
source "$(dirname "$0")/../idle/launcher.sh"  # waiting for zibel-idle's saver, or for none
work_folder

kde_start_kwin 640x400 1
kde_start_input

# --- Idle, active, idle again, traced.
trace="$work/traced.err"
started=$(now_ms)
kde_start_launcher "$trace" WAYLAND_DEBUG=client
wait_for_saver 20 "" kde_covered || fail "no saver covers the output after the seat was idle: $(grep -v '^\[' "$trace")"
after=$(($(now_ms) - started))
echo "idle: saver $SAVER covers the output $after ms after zibel-idle started"
[ "$(readlink "/proc/$SAVER/exe")" = "$KDE_DIR/idle/zibel" ] || fail "zibel-idle's child is not the zibel beside it"
[ "$after" -ge 900 ] || fail "the saver started before the second of idle time had passed"
# The requests zibel-idle sent; the saver, tracing to the same file, sends neither.
asked=$(grep -o -- '-> ext_idle_notifier_v1@[0-9]*\.get_idle_notification(.*' "$trace") || true
echo "zibel-idle asked: $asked"
[ "$(grep -c . <<<"$asked")" -eq 1 ] || fail "zibel-idle did not ask ext_idle_notifier_v1 once for a notification"
notification=$(grep -o 'new id ext_idle_notification_v1@[0-9]*, 1000,' <<<"$asked" | grep -o 'ext_idle_notification_v1@[0-9]*') ||
  fail "not a notification after 1000 ms"
! grep -q -- '-> org_kde_kwin_idle@[0-9]*\.get_idle_timeout' "$trace" || fail "zibel-idle asked org_kde_kwin_idle too"
grep -q "$notification\.idled()" "$trace" || fail "KWin's notification did not say idled"

first=$SAVER
kde_input "move 100 100"
wait_for_exit "$first" 1 || fail "the saver still runs a second after the pointer moved"
grep -q "$notification\.resumed()" "$trace" || fail "the saver went, but KWin's notification did not say resumed"
no_saver_for 700 || fail "a saver started again before the next idle period"
echo "the pointer moved: saver $first is gone"
wait_for_saver 10 "$first" kde_covered || fail "no saver after the seat was idle again"
echo "idle again: saver $SAVER covers the output"

# --- SIGTERM to zibel-idle.
kill -TERM "$LAUNCHER"
expect_end "zibel-idle, SIGTERM" "$LAUNCHER" 3 0
wait_for_exit "$SAVER" 1 || fail "the saver outlived zibel-idle"
said=$(grep '^zibel-idle:' "$trace") && fail "zibel-idle said: $said"

# --- An inhibitor held: no saver; it quits: a saver. Then KWin goes.
exec {inhibitor_out}< <(exec "${KDE_AS_CLIENT[@]}" "$ZIBEL_INHIBITOR" 2>"$work/inhibitor.err")
inhibiting=$!
STARTED_PIDS+=("$inhibiting")
said=""
read -r -t 20 -u "$inhibitor_out" said || true
[ "$said" = inhibiting ] || fail "the inhibitor did not start: $(cat "$work/inhibitor.err")"
kde_start_launcher "$work/launcher.err"
no_saver_for 4000 || fail "a saver started while an application inhibits idle"
echo "inhibited: no saver for 4 s"
stop_processes "$inhibiting"
wait_for_saver 10 "" kde_covered || fail "no saver after the inhibiting application quit"
echo "the inhibitor quit: saver $SAVER covers the output"

stop_processes "$KWIN_PID"
expect_end "zibel-idle, KWin gone" "$LAUNCHER" 3 0
# Its saver, which lost KWin too, writes to the same stderr; zibel-idle says one line of its own.
said=$(grep '^zibel-idle:' "$work/launcher.err") || true
[ "$said" = "zibel-idle: the Wayland session ended: the compositor closed the connection" ] || fail "zibel-idle said: $said"
wait_for_exit "$SAVER" 1 || fail "the saver outlived the session"
