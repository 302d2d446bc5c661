#!/usr/bin/env bash
# zibel-idle --after 1 on zibel-fake-compositor's idle-ext case, which offers
# ext_idle_notifier_v1 and not org_kde_kwin_idle: when the notification says idled, a saver
# starts and shows its picture (the fake compositor writes out what the saver commits); at the
# input the test plays (SIGUSR1 to the fake compositor: resumed), the saver is gone within a
# second; a second later, idle again, a new one; the compositor gone, zibel-idle ends with status 0.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
source "$(dirname "$0")/launcher.sh"
work_folder

wl_stage fake "$ZIBEL_FAKE_COMPOSITOR"
wl_runtime_dir
wl_launch "$work/fake.log" "$fake" idle-ext wayland-fake "$WL_RUNTIME/shot.ppm"
shown() { [ -s "$WL_RUNTIME/shot.ppm" ]; }

stage_launcher "$ZIBEL_BIN"
started=$(now_ms)
start_launcher "$work/launcher.err"
wait_for_saver 10 "" shown || fail "no saver shown after the notification's timeout"
after=$(($(now_ms) - started))
echo "idled: saver $SAVER shown $after ms after zibel-idle started"
[ "$after" -ge 900 ] || fail "the saver started before the second of idle time had passed"

first=$SAVER
rm -f "$WL_RUNTIME/shot.ppm"
kill -USR1 "$WL_COMPOSITOR_PID"
wait_for_exit "$first" 1 || fail "the saver still runs a second after the compositor said resumed"
no_saver_for 700 || fail "a saver started again before the next idle period"
wait_for_saver 10 "$first" shown || fail "no saver after the seat was idle again"
echo "resumed: saver $first gone; idled again: saver $SAVER shown"

stop_processes "$WL_COMPOSITOR_PID"
expect_end "zibel-idle, the compositor gone" "$LAUNCHER" 3 0
wait_for_exit "$SAVER" 1 || fail "the saver outlived the compositor"
said=$(grep '^zibel-idle:' "$work/launcher.err") || true
[ "$said" = "zibel-idle: the Wayland session ended: the compositor closed the connection" ] ||
  fail "zibel-idle said: $said"
