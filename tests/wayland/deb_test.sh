#!/usr/bin/env bash
# The .deb on Wayland: packaging/debian/make-deb builds it from this build tree; its Depends, read off the binary
# by dpkg-shlibdeps, name the Wayland client libraries beside X's; the packaged /usr/bin/zibel,
# unpacked (installing it with apt-get is the X11 package test's part), runs as a layer surface
# on sway's headless output, shows the simulated window's picture, and ends on a click.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
work_folder
[ -n "${ZIBEL_BUILD_DIR:-}" ] || { echo "FAILED: ZIBEL_BUILD_DIR is not set" >&2; exit 1; }

"$(dirname "$0")/../../packaging/debian/make-deb" "$ZIBEL_BUILD_DIR" "$work/package" \
  >"$work/make-deb.log" 2>&1 || { cat "$work/make-deb.log"; exit 1; }
deb=("$work"/package/zibel_*_"$(dpkg --print-architecture)".deb)
depends=$(dpkg-deb -f "${deb[0]}" Depends)
echo "Depends: $depends"
for library in libc6 libx11-6 libwayland-client0 libwayland-cursor0; do
  grep -qw "$library" <<<"$depends" || { echo "FAILED: the package does not depend on $library" >&2; exit 1; }
done
dpkg-deb -x "${deb[0]}" "$work/root"

wl_start_sway 640x480 1
ZIBEL_BIN="$work/root/usr/bin/zibel" wl_start_zibel "$work/zibel.err"
sleep 1
process_alive "$SAVER" || { echo "FAILED: the packaged saver ended: $(cat "$work/zibel.err")" >&2; exit 1; }
kill -STOP "$SAVER"
sleep 0.3
wl_shot "$work/shot.ppm"
kill -CONT "$SAVER"
"$ZIBEL_CHECK" "$work/shot.ppm" --ticks 10:400 | tail -3
wl_pointer 640x480 move 320 240 click left
expect_end "the packaged saver, clicked" "$SAVER" 1 0
