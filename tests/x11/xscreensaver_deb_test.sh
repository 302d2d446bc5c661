#!/usr/bin/env bash
# The .deb under the xscreensaver daemon, end to end: packaging/debian/make-deb builds
# zibel_<version>_<arch>.deb from this build tree; its control fields, files and config are
# checked; apt-get installs it on this machine; xscreensaver, started on a private Xvfb with a
# config that selects Zibel, runs the installed saver in its own window when activated (the
# screen must show what the simulated window shows), and the saver is gone within a few
# seconds of the deactivation.
# The package is purged when the test ends, whatever happened, so a second run starts alike.
# Needs root (apt-get); skipped otherwise. xscreensaver launches no saver as root, so the
# daemon runs as the unprivileged user `nobody`.
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
source "$(dirname "$0")/deb_package.sh"
work_folder
CLEAN_UP_HOOKS+=(deb_purge)
fail() { echo "FAILED: $*" >&2; exit 1; }
deb_need_root
hackdir=/usr/libexec/xscreensaver
configdir=/usr/share/xscreensaver/config

# --- The package.
deb_make "$work/package"
[[ "$(basename "$deb")" == zibel_*_"$(dpkg --print-architecture)".deb ]] ||
  fail "$(basename "$deb") is not named zibel_<version>_<arch>.deb"
# Each field read whole: a reader that stops early (head, grep -q) can leave dpkg-deb writing
# into a closed pipe, which pipefail takes for a failure.
for field in Package Version Architecture Maintainer Depends Description; do
  value="$(dpkg-deb -f "$deb" "$field")"
  echo "  $field: ${value%%$'\n'*}"
  [ -n "$value" ] || fail "the control field $field is empty"
done
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libx11-6 libc6 libxrandr2; do
  grep -qw "$library" <<<"$depends" || fail "the package does not depend on $library"
done
dpkg-deb -c "$deb" | awk '{print $6}' | sort >"$work/contents"
for path in ./usr/bin/zibel ".$hackdir/zibel" ".$configdir/zibel.xml"; do
  grep -qx "$path" "$work/contents" || fail "$path is not in the package"
done

# --- Installing it.
deb_install
dpkg-query -W -f='${Status} ${Version}\n' zibel
for path in /usr/bin/zibel "$hackdir/zibel"; do [ -x "$path" ] || fail "$path is not installed"; done
# The config: xscreensaver's format, Zibel's name and description, no options.
python3 - "$configdir/zibel.xml" <<'PY' || fail "the config file"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "screensaver", root.tag
assert root.get("name") == "zibel" and root.get("_label") == "Zibel", root.attrib
description = root.find("_description")
assert description is not None and len(description.text.split()) > 20, "no description"
options = [child.tag for child in root if child.tag != "_description"]
assert not options, "options: %s" % options
print("config: name=%s label=%s, %d words of description, no options" %
      (root.get("name"), root.get("_label"), len(description.text.split())))
PY

# --- Under the daemon.
zx_start_xvfb 640x480x24
home="$work/home"
mkdir -p "$home"
cat >"$home/.xscreensaver" <<'CONF'
mode:		one
selected:	0
timeout:	1:00:00
lock:		False
splash:		False
fade:		False
unfade:		False
dpmsEnabled:	False
programs:	zibel \n
CONF
chown -R nobody "$home"
chmod 755 "$work"
as_user() { (cd "$home" && setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$home" "$@"); }

as_user xscreensaver --no-splash --verbose >"$work/daemon.log" 2>&1 &
daemon=$!
STARTED_PIDS+=("$daemon")
deadline=$((SECONDS + 15))
until as_user xscreensaver-command -time >/dev/null 2>&1; do
  [ "$SECONDS" -lt "$deadline" ] || { cat "$work/daemon.log"; fail "xscreensaver did not start"; }
  sleep 0.1
done

# saver_pid: the zibel process among the daemon's descendants (other tests may run theirs).
saver_pid() {
  local pids=("$daemon") found=() pid child
  while [ ${#pids[@]} -gt 0 ]; do
    pid="${pids[0]}"
    pids=("${pids[@]:1}")
    for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do
      pids+=("$child")
      [ "$(ps -o comm= -p "$child" 2>/dev/null)" = zibel ] && found+=("$child")
    done
  done
  [ ${#found[@]} -gt 0 ] && echo "${found[0]}"
}

as_user xscreensaver-command -activate >/dev/null
deadline=$((SECONDS + 10))
saver=""
until saver="$(saver_pid)"; do
  [ "$SECONDS" -lt "$deadline" ] || { cat "$work/daemon.log"; fail "the daemon did not start zibel"; }
  sleep 0.1
done
exe="$(readlink "/proc/$saver/exe")"
window="$(tr '\0' '\n' <"/proc/$saver/environ" | sed -n 's/^XSCREENSAVER_WINDOW=//p')"
echo "daemon $daemon started the saver: pid $saver, $exe, XSCREENSAVER_WINDOW=$window"
[ "$exe" = "$hackdir/zibel" ] || fail "the daemon ran $exe, not the installed saver"
[ -n "$window" ] || fail "the daemon gave the saver no window"
sleep 1.5
kill -STOP "$saver"
sleep 0.3
zx_screenshot "$work/active.ppm"
kill -CONT "$saver"
echo "--- screen while the daemon runs Zibel"
"$ZIBEL_CHECK" "$work/active.ppm" --ticks 1:400 | tail -6 ||
  { cp "$work/active.ppm" /tmp/zibel-xscreensaver-failed.ppm; fail "the screen (kept in /tmp/zibel-xscreensaver-failed.ppm)"; }

as_user xscreensaver-command -deactivate >/dev/null
start=$SECONDS
wait_for_exit "$saver" 5 || { tail -20 "$work/daemon.log"; fail "the saver still runs 5 s after the deactivation"; }
echo "deactivated: the saver was gone within $((SECONDS - start)) s"
grep -q "running as root" "$work/daemon.log" && fail "the daemon ran as root"
process_alive "$daemon" || fail "the daemon itself ended"
exit 0
