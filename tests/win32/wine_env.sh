#!/usr/bin/env bash
# The Wine tests' shared setting, made once per run and taken down after it (a CTest fixture):
# a private 64-bit WINEPREFIX under the build tree, a persistent wineserver for it, and an Xvfb
# server on a display it picks itself (-displayfd). The state file says where they are.
#
#   wine_env.sh start DIR   -> DIR/prefix, DIR/env (WINEPREFIX, DISPLAY, XVFB_PID)
#   wine_env.sh stop DIR    -> ends that wineserver (and every Wine process of the prefix) and
#                              Xvfb, and removes the prefix
#
# Every process started here writes to DIR/*.log, never to the caller's output, so CTest does
# not wait on a server that outlives the script.
set -euo pipefail

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver
action=${1:?start or stop}
dir=${2:?state directory}

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$dir/prefix"

stop() {
  [ -f "$dir/env" ] || return 0
  # shellcheck disable=SC1091
  source "$dir/env"
  timeout 30 "$WINESERVER" -k >/dev/null 2>&1 || true
  if [ -n "${XVFB_PID:-}" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
    kill "$XVFB_PID"
    for _ in $(seq 1 50); do kill -0 "$XVFB_PID" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$dir/env"
  # The prefix is ~700 MB and made anew by every run; the logs and any failure screenshots stay.
  rm -rf "$dir/prefix"
}

case "$action" in
  start)
    stop
    rm -rf "$dir"
    mkdir -p "$WINEPREFIX"
    # Xvfb writes its display number to the pipe once it accepts clients. -wr: a white root,
    # so any part of the screen the saver fails to cover shows up in a screenshot. -noreset:
    # without it the server resets whenever its last client leaves, and a Wine process that
    # connects in that moment (the desktop process of the next program, while the last one's
    # goes away) is dropped and runs with no display driver at all.
    exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp -noreset -wr \
                2>"$dir/xvfb.log" & echo "pid $!")
    read -r _ xvfb_pid <&3
    display=""
    read -r -t 30 display <&3 || true
    exec 3<&-
    if [ -z "$display" ]; then
      echo "Xvfb did not start:" >&2; cat "$dir/xvfb.log" >&2; exit 1
    fi
    printf 'export WINEPREFIX=%q\nexport DISPLAY=:%s\nXVFB_PID=%s\n' \
      "$WINEPREFIX" "$display" "$xvfb_pid" > "$dir/env"
    export DISPLAY=":$display"
    # A server that stays for the whole run, so no test's Wine process forks one that inherits
    # that test's output pipes.
    setsid "$WINESERVER" -p </dev/null >"$dir/wineserver.log" 2>&1
    timeout 180 "$WINE" wineboot -u </dev/null >"$dir/wineboot.log" 2>&1 || {
      echo "wineboot failed:" >&2; cat "$dir/wineboot.log" >&2; exit 1; }
    echo "Wine prefix $WINEPREFIX ready on display :$display"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: wine_env.sh start|stop DIR" >&2; exit 2 ;;
esac
