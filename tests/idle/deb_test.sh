#!/usr/bin/env bash
# zibel-idle in the .deb (packaging/debian/make-deb, from this build tree): the package holds
# /usr/bin/zibel-idle beside /usr/bin/zibel, its manual page and its systemd user unit; the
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
grep -qx 'ExecStart=/usr/bin/zibel-idle' "$work/root/usr/lib/systemd/user/zibel-idle.service" ||
  fail "the unit does not start the packaged zibel-idle"

wl_start_sway 320x240 1
ZIBEL_IDLE_BIN="$work/root/usr/bin/zibel-idle" stage_launcher "$work/root/usr/bin/zibel"
start_launcher "$work/launcher.err"
wait_for_saver 10 "" covered || fail "the packaged zibel-idle started no saver over the output"
exe="$(readlink /proc/"$SAVER"/exe)"
echo "the packaged zibel-idle started saver $SAVER: $exe"
[ "$exe" = "$LAUNCHER_DIR/zibel" ] || fail "the saver is not the zibel beside zibel-idle"
kill -TERM "$LAUNCHER"
expect_end "the packaged zibel-idle, SIGTERM" "$LAUNCHER" 3 0
