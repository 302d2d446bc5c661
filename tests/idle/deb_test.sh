#!/usr/bin/env bash
# zibel-idle in the .deb (packaging/debian/make-deb, from this build tree): the package holds
# /usr/bin/zibel-idle beside /usr/bin/zibel, its manual page and its systemd user unit, which
# systemd-analyze finds nothing to say of (no key it does not know, no value it cannot read),
# which runs only where the session has a Wayland display and restarts it after a failure; the
# packaged zibel-idle, unpacked, runs on sway's headless output with --after 1 and starts the
# packaged zibel beside it, which covers the output.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
source "$(dirname "$0")/launcher.sh"
work_folder
[ -n "${ZIBEL_BUILD_DIR:-}" ] || fail "ZIBEL_BUILD_DIR is not set"

"$(dirname "$0")/../../packaging/debian/make-deb" "$ZIBEL_BUILD_DIR" "$work/package" \
  >"$work/make-deb.log" 2>&1 || { cat "$work/make-deb.log"; exit 1; }
deb=("$work"/package/zibel_*_"$(dpkg --print-architecture)".deb)
dpkg-deb -x "${deb[0]}" "$work/root"
for file in usr/bin/zibel-idle usr/bin/zibel usr/share/man/man1/zibel-idle.1.gz usr/lib/systemd/user/zibel-idle.service; do
  [ -f "$work/root/$file" ] || fail "the package has no /$file"
done
echo "the package holds zibel-idle, its manual page and its user unit"
unit="$work/root/usr/lib/systemd/user/zibel-idle.service"
grep -qx 'ExecStart=/usr/bin/zibel-idle' "$unit" || fail "the unit does not start the packaged zibel-idle"
for line in ConditionEnvironment=WAYLAND_DISPLAY Restart=on-failure; do
  grep -qx "$line" "$unit" || fail "the unit has no $line"
done
# Verified as it stands, but for the program it starts, which is not installed here: the
# unpacked one.
mkdir -m 0700 "$work/xdg-runtime"
sed "s|^ExecStart=/usr/bin/zibel-idle|ExecStart=$work/root/usr/bin/zibel-idle|" "$unit" >"$work/zibel-idle.service"
XDG_RUNTIME_DIR="$work/xdg-runtime" systemd-analyze --user verify --man=no "$work/zibel-idle.service" \
  >"$work/verify.log" 2>&1 || { cat "$work/verify.log"; fail "systemd-analyze cannot verify the unit"; }
[ ! -s "$work/verify.log" ] || { cat "$work/verify.log"; fail "systemd-analyze has something to say of the unit"; }
echo "systemd-analyze verifies the user unit without a word"

wl_start_sway 320x240 1
ZIBEL_IDLE_BIN="$work/root/usr/bin/zibel-idle" stage_launcher "$work/root/usr/bin/zibel"
start_launcher "$work/launcher.err"
wait_for_saver 10 "" covered || fail "the packaged zibel-idle started no saver over the output"
exe="$(readlink /proc/"$SAVER"/exe)"
echo "the packaged zibel-idle started saver $SAVER: $exe"
[ "$exe" = "$LAUNCHER_DIR/zibel" ] || fail "the saver is not the zibel beside zibel-idle"
kill -TERM "$LAUNCHER"
expect_end "the packaged zibel-idle, SIGTERM" "$LAUNCHER" 3 0
