#!/usr/bin/env bash
# The .deb under MATE's screen-saver daemon, end to end: packaging/debian/make-deb builds the
# package from this build tree and apt-get installs it; its theme file
# (applications/screensavers/zibel.desktop) names the installed saver and is a valid desktop
# entry. On a private Xvfb, in a private D-Bus session and home, mate-screensaver is set to run
# the one theme screensavers-zibel without locking; when activated it runs the installed saver
# in its own window, named in hex: that window must show what the simulated window of its size
# shows, and still do so, with no burst of ticks, after the saver was held stopped (the daemon
# stops and continues its savers). Deactivated, the daemon ends the saver and waits for it: the
# saver must be gone within a second, and the daemon must still answer.
# The package is purged when the test ends, whatever happened, so a second run starts alike.
# Needs root (apt-get); skipped otherwise.
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
source "$(dirname "$0")/../harness/screen.sh"
source "$(dirname "$0")/saver_window.sh"
source "$(dirname "$0")/deb_package.sh"
hackdir=/usr/libexec/xscreensaver
theme=/usr/share/applications/screensavers/zibel.desktop
fail() { echo "FAILED: $*" >&2; exit 1; }

# The daemon's children named zibel.
savers_of() { ps -o pid=,comm= --ppid "$1" 2>/dev/null | awk '$2 == "zibel" { print $1 }'; }

# The part that runs in the private D-Bus session (dbus-run-session runs this script again
# with --in-session): the daemon, which this part starts and ends.
in_session() {
  clean_up_at_exit
  local work="$ZIBEL_MATE_WORK" daemon saver="" exe state deadline start gone
  gsettings set org.mate.screensaver mode single
  gsettings set org.mate.screensaver themes "['screensavers-zibel']"
  gsettings set org.mate.screensaver lock-enabled false
  # Only the commands below activate it, however long a run takes.
  gsettings set org.mate.screensaver idle-activation-enabled false
  mate-screensaver --no-daemon --debug >"$work/daemon.log" 2>&1 &
  daemon=$!
  STARTED_PIDS+=("$daemon")
  deadline=$((SECONDS + 15))
  until mate-screensaver-command --query >/dev/null 2>&1; do
    process_alive "$daemon" || { cat "$work/daemon.log"; fail "mate-screensaver ended"; }
    [ "$SECONDS" -lt "$deadline" ] || { tail -20 "$work/daemon.log"; fail "mate-screensaver did not start"; }
    sleep 0.1
  done

  mate-screensaver-command --activate >/dev/null
  deadline=$((SECONDS + 10))
  until saver="$(savers_of "$daemon")" && [ -n "$saver" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { tail -20 "$work/daemon.log"; fail "the daemon did not start zibel"; }
    sleep 0.1
  done
  [ "$(wc -w <<<"$saver")" -eq 1 ] || fail "the daemon started $(wc -w <<<"$saver") savers for one monitor"
  exe="$(readlink "/proc/$saver/exe")"
  echo "daemon $daemon started the saver: pid $saver, $exe"
  echo "  its environment: $(tr '\0' '\n' <"/proc/$saver/environ" | sed 's/=.*//' | sort | xargs)"
  [ "$exe" = "$hackdir/zibel" ] || fail "the daemon ran $exe, not the installed saver"
  saver_window "$saver" hex

  sleep 1.5
  check_shot "$saver" zx_screenshot "$work" active 1:400 --window "$size" --at "$corner"
  check_no_burst "$saver" zx_screenshot "$work" --window "$size" --at "$corner"

  # Timed from before the command, which may return only once the daemon has waited for the
  # saver.
  start=$(now_ms)
  mate-screensaver-command --deactivate >/dev/null
  wait_for_exit "$saver" 1 ||
    { tail -20 "$work/daemon.log"; fail "the saver still runs 1 s after the deactivation"; }
  gone=$(($(now_ms) - start))
  echo "deactivated: the saver was gone $gone ms after the command was given"
  [ "$gone" -le 1000 ] || fail "the saver took $gone ms to end"
  [ -z "$(savers_of "$daemon")" ] || fail "the daemon still has a zibel child: $(savers_of "$daemon")"
  process_alive "$daemon" || fail "the daemon itself ended"
  state="$(mate-screensaver-command --query)"
  echo "the daemon answers: ${state//$'\n'/; }"
  [[ "$state" == *"is inactive"* ]] || fail "the daemon is not inactive"
}
if [ "${1:-}" = --in-session ]; then
  in_session
  exit 0
fi

deb_need_root
for program in mate-screensaver mate-screensaver-command dbus-run-session gsettings desktop-file-validate; do
  command -v "$program" >/dev/null || fail "$program is missing (scripts/packages.d/mate.txt)"
done
work_folder
CLEAN_UP_HOOKS+=(deb_purge)

# --- The package, installed.
deb_make "$work/package"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -x ".$theme" >/dev/null || fail "$theme is not in the package"
deb_install

# --- The theme file: what MATE lists (Name) and runs (Exec, from its saver folders only), in
# the reserved category Screensaver, which the desktop-entry rules allow only with OnlyShowIn.
# desktop-file-validate may give hints (a Screensaver entry has no main category, as the
# daemon's own themes have none) but no warning or error.
key() { sed -n "s/^$1=//p" "$theme"; }
echo "theme: Name=$(key Name), Exec=$(key Exec), Categories=$(key Categories), OnlyShowIn=$(key OnlyShowIn)"
[ "$(key Name)" = Zibel ] || fail "the theme's Name is not Zibel"
[ "$(key Exec)" = "$hackdir/zibel" ] && [ "$(key TryExec)" = "$hackdir/zibel" ] ||
  fail "the theme does not run $hackdir/zibel"
[[ ";$(key Categories)" == *";Screensaver;"* ]] || fail "the theme is not in the category Screensaver"
[[ ";$(key OnlyShowIn)" == *";MATE;"* ]] || fail "the theme is not shown in MATE"
desktop-file-validate "$theme" >"$work/validate.log" 2>&1 ||
  { cat "$work/validate.log"; fail "desktop-file-validate"; }
if grep -E ': (error|warning):' "$work/validate.log"; then fail "desktop-file-validate warns"; fi
sed 's/^/  /' "$work/validate.log"

# --- Under the daemon: a private session, with nothing of this one's environment but what
# the test needs.
zx_start_xvfb 640x480x24
mkdir "$work/home"
env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" LANG=C.UTF-8 \
  XDG_CURRENT_DESKTOP=MATE NO_AT_BRIDGE=1 ZIBEL_CHECK="$ZIBEL_CHECK" ZIBEL_MATE_WORK="$work" \
  dbus-run-session -- bash "$0" --in-session
