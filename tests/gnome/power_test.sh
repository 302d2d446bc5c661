#!/usr/bin/env bash
# zibel-idle --after 1 on a headless Mutter with two monitors, whose power is Mutter's
# DisplayConfig PowerSaveMode (set over D-Bus as GNOME's power daemon does: 3 is off, 0 on):
#  - idle: a saver on each monitor; PowerSaveMode 3: both go within a second, none comes for
#    10 s, in which zibel-idle wakes not once (its context switches, from /proc, do not move);
#  - PowerSaveMode 0, the session still idle: a saver on each monitor within a second;
#  - zibel-idle says nothing: savers stopped for sleeping monitors are neither a click nor a
#    failure.
set -euo pipefail
source "$(dirname "$0")/mutter.sh"
gn_session "$@"
source "$(dirname "$0")/../idle/launcher.sh"
clean_up_at_exit
err="$XDG_RUNTIME_DIR/launcher.err"

gn_start_mutter 640x480 640x480
power() {
  busctl --user set-property org.gnome.Mutter.DisplayConfig /org/gnome/Mutter/DisplayConfig \
    org.gnome.Mutter.DisplayConfig PowerSaveMode i "$1"
}

gn_start_launcher "$err" --after 1
wait_for_savers 2 30 || fail "not one saver on each monitor: $(savers_of "$LAUNCHER"); $(cat "$err")"
savers=("${SAVERS[@]}")
echo "idle: savers ${savers[*]}"

power 3
for pid in "${savers[@]}"; do
  wait_for_exit "$pid" 1 || fail "saver $pid still runs a second after PowerSaveMode 3"
done
asleep_for_ten_seconds "the monitors sleep (PowerSaveMode 3)"

power 0
wait_for_savers 2 1 || fail "not a saver on each monitor within a second of PowerSaveMode 0: $(savers_of "$LAUNCHER")"
echo "PowerSaveMode 0, still idle: savers ${SAVERS[*]}"
[ ! -s "$err" ] || fail "zibel-idle said: $(cat "$err")"
