#!/usr/bin/env bash
# zibel-idle on KWin as in a KDE Plasma session (XDG_CURRENT_DESKTOP=KDE): two outputs, and
# KWin running Plasma's lock screen itself (it then owns org.freedesktop.ScreenSaver):
#  - kscreenlockerrc in the session's config folder says [Daemon] Timeout=1 (a minute): without
#    --after, zibel-idle asks KWin for an idle notification after 30 s, half of it (its request,
#    traced with WAYLAND_DEBUG=client); the file rewritten with Timeout=2: it asks for 60 s;
#    --after 90 with Timeout=1: one line naming the setting;
#  - --after 1: one saver on each output, each told its own (ZIBEL_OUTPUT), and KWin's picture
#    shows none of the desktop;
#  - a video player's Inhibit on KWin's org.freedesktop.ScreenSaver, which KDE's screen locker
#    hands to the power manager (a stand-in for PowerDevil's PolicyAgent here,
#    zibel-fake-services powerdevil): the savers go within a second and none comes; after its
#    UnInhibit, savers again after the full idle time;
#  - the screen locked (org.freedesktop.ScreenSaver's Lock): the savers go within a second, and
#    none comes while it is locked.
source "$(dirname "$0")/kwin.sh"
kde_session "$@"
set -euo pipefail
source "$(dirname "$0")/../idle/launcher.sh"
work_folder

KDE_OUTPUTS=2 KDE_LOCKSCREEN=1 kde_start_kwin 480x300 1
kde_start_input
config="$KDE_DIR/home/.config/kscreenlockerrc"

# --- The lock's timeout, traced.
printf '[Daemon]\nTimeout=1\n' >"$config"
trace="$work/traced.err"
kde_start_launcher "$trace" WAYLAND_DEBUG=client XDG_CURRENT_DESKTOP=KDE -- # no --after
asked() { grep -q -- "-> ext_idle_notifier_v1@[0-9]*\.get_idle_notification(new id ext_idle_notification_v1@[0-9]*, $1," "$trace"; }
wait_until 10 asked 30000 ||
  fail "zibel-idle did not ask for 30 s with a lock timeout of a minute: $(grep -o -- '-> ext_idle_notifier.*' "$trace")"
echo "Timeout=1: zibel-idle asks for an idle notification after 30000 ms"
# KDE writes its configuration anew and renames it into place.
printf '[Daemon]\nTimeout=2\n' >"$config.new"
mv "$config.new" "$config"
wait_until 5 asked 60000 || fail "zibel-idle did not follow the new timeout: $(grep -o -- '-> ext_idle_notifier.*' "$trace")"
echo "Timeout=2: it asks for 60000 ms"
stop_processes "$LAUNCHER"
said=$(grep '^zibel-idle:' "$trace") && fail "zibel-idle said: $said"

printf '[Daemon]\nTimeout=1\n' >"$config"
kde_start_launcher "$work/late.err" XDG_CURRENT_DESKTOP=KDE -- --after 90
sleep 1
stop_processes "$LAUNCHER"
cat "$work/late.err"
[ "$(grep -c . "$work/late.err")" -eq 1 ] && grep -q 'kscreenlockerrc), 60 s' "$work/late.err" ||
  fail "--after 90 with a lock after 60 s: not one line naming kscreenlockerrc"

# --- A saver on each output (the lock's timeout far beyond the test from here on).
printf '[Daemon]\nTimeout=10\n' >"$config"
kde_start_launcher "$work/launcher.err" XDG_CURRENT_DESKTOP=KDE
wait_for_savers 2 20 || fail "not one saver on each of the two outputs: $(savers_of "$LAUNCHER"); $(cat "$work/launcher.err")"
echo "idle: savers ${SAVERS[*]} on $(for pid in "${SAVERS[@]}"; do output_of "$pid"; done | tr '\n' ' ')"
wait_until 10 kde_covered ||
  fail "the desktop shows beside the savers: $(kde_background_pixels "$KDE_DIR/covered.ppm") pixels"
echo "KWin's picture ($(identify -format '%wx%h' "$KDE_DIR/covered.ppm")) shows none of the desktop"

# --- A video player's inhibition, through KWin's screen locker to the power manager.
stand_in powerdevil "$work" "${KDE_AS_CLIENT[@]}" -- "$ZIBEL_FAKE_SERVICES" powerdevil
stand_in player "$work" "${KDE_AS_CLIENT[@]}" -- "$ZIBEL_FAKE_SERVICES" player
savers=("${SAVERS[@]}")
tell player inhibit
cookie=${answer#cookie }
for pid in "${savers[@]}"; do
  wait_for_exit "$pid" 1 || fail "saver $pid still runs a second after a player's Inhibit on KWin"
done
no_saver_for 3000 || fail "a saver started while a player inhibits"
echo "a player's Inhibit on KWin: savers ${savers[*]} gone, none for 3 s"
tell player "uninhibit $cookie"
released=$(now_ms)
wait_for_savers 2 10 || fail "no savers after the player's UnInhibit"
after=$(($(now_ms) - released))
echo "its UnInhibit: a saver on each output $after ms later"
[ "$after" -ge 900 ] || fail "the savers came $after ms after the UnInhibit, before the full idle time"

# --- Locked.
savers=("${SAVERS[@]}")
# Lock() answers once the screen is locked (ActiveChanged(true) goes out then): the second counts
# from there.
"${KDE_AS_CLIENT[@]}" dbus-send --session --print-reply --dest=org.freedesktop.ScreenSaver /ScreenSaver \
  org.freedesktop.ScreenSaver.Lock >/dev/null
for pid in "${savers[@]}"; do
  wait_for_exit "$pid" 1 || fail "saver $pid still runs a second after the screen was locked"
done
no_saver_for 3000 || fail "a saver started while the screen is locked"
echo "locked: savers ${savers[*]} gone, none for 3 s"
said=$(grep '^zibel-idle:' "$work/launcher.err") && fail "zibel-idle said: $said"
true
