# KWin's headless session for the tests on KDE Plasma's compositor: a private kwin_wayland on its
# virtual backend (software OpenGL), with swaybg painting its background #123456 on the layer
# shell's background layer, so that any pixel a client leaves uncovered shows; its clients, the
# saver among them; KWin's own screenshots (zibel-kwin-shot) and input (zibel-kwin-input).
# Sourced (bash) by the tests of tests/kde; ends what it started through processes.sh
# (clean_up).
#
# KWin and its clients run as the user running the test (root is fine), in a private
# XDG_RUNTIME_DIR and a temporary HOME and XDG folders, since KWin writes its configuration
# there. The fake input and screenshot interfaces are open to any client only with KWin's
# permission checks off. The packaged /usr/bin/kwin_wayland carries a file capability that a
# container may refuse at exec: a plain copy runs, and keeps its name, since KWin loads its own
# Qt platform plugin only for a program of that name.
source "$(dirname "${BASH_SOURCE[0]}")/../harness/processes.sh"

KDE_DIR=""           # HOME, XDG folders and the copy of KWin, all temporary
KDE_RUNTIME=""       # KWin's private XDG_RUNTIME_DIR, mode 0700
KDE_DISPLAY=wayland-kwin  # its socket's name in there
KWIN_PID=""
KDE_AS_CLIENT=()     # the words that run a command as a client of KWin (kde_client_prefix)

# kde_session "$@": called first by each test; runs the test script again inside a session bus
# of its own (dbus-run-session), where KWin offers its D-Bus interfaces. The bus ends with it.
# Without KWin or dbus-run-session, status 77 (CTest's skip).
kde_session() {
  [ "${ZIBEL_KDE_SESSION:-}" = 1 ] && return 0
  if [ ! -x /usr/bin/kwin_wayland ] || ! command -v dbus-run-session >/dev/null; then
    echo "SKIPPED: kwin_wayland (kwin-wayland) or dbus-run-session (dbus-daemon) is not installed" >&2
    exit 77
  fi
  ZIBEL_KDE_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
}

# kde_client_prefix: sets KDE_AS_CLIENT to the command words that run a command as a client of
# KWin, with nothing of our environment but the session's: its runtime directory, its display,
# its bus. Started in the background as `"${KDE_AS_CLIENT[@]}" COMMAND &`, the command's PID is $!.
kde_client_prefix() {
  KDE_AS_CLIENT=(env -i -C "$KDE_RUNTIME" PATH=/usr/bin:/bin HOME="$KDE_DIR/home"
    XDG_RUNTIME_DIR="$KDE_RUNTIME" WAYLAND_DISPLAY="$KDE_DISPLAY"
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS")
}

# kde_start_kwin WxH [SCALE]: KWin's virtual backend with KDE_OUTPUTS outputs (default 1, side by
# side) of WxH logical pixels at SCALE (default 1; its pictures are WxH times SCALE), the
# background painted. With KDE_LOCKSCREEN=1 it runs Plasma's lock screen itself (and owns
# org.freedesktop.ScreenSaver); without, none. Returns once the background is in KWin's picture.
kde_start_kwin() {
  local width="${1%x*}" height="${1#*x}" scale="${2:-1}" home lock=(--no-lockscreen)
  [ "${KDE_LOCKSCREEN:-}" = 1 ] && lock=()
  KDE_DIR="$(mktemp -d)"
  TEMP_DIRS+=("$KDE_DIR")
  home="$KDE_DIR/home"
  KDE_RUNTIME="$KDE_DIR/runtime"
  mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$KDE_DIR/bin"
  install -d -m 0700 "$KDE_RUNTIME"
  cp /usr/bin/kwin_wayland "$KDE_DIR/bin/kwin_wayland"
  env -i -C "$KDE_DIR" PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$KDE_RUNTIME" \
    XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
    "$KDE_DIR/bin/kwin_wayland" --virtual --width "$width" --height "$height" --scale "$scale" \
    --output-count "${KDE_OUTPUTS:-1}" --socket "$KDE_DISPLAY" "${lock[@]}" --no-global-shortcuts --no-kactivities \
    >"$KDE_DIR/kwin.log" 2>&1 &
  KWIN_PID=$!
  STARTED_PIDS+=("$KWIN_PID")
  local deadline=$((SECONDS + 60))
  until [ -S "$KDE_RUNTIME/$KDE_DISPLAY" ]; do
    process_alive "$KWIN_PID" || { echo "KWin ended at start-up:" >&2; cat "$KDE_DIR/kwin.log" >&2; return 1; }
    [ "$SECONDS" -lt "$deadline" ] || { echo "no KWin socket after 60 s" >&2; cat "$KDE_DIR/kwin.log" >&2; return 1; }
    sleep 0.1
  done
  kde_client_prefix
  "${KDE_AS_CLIENT[@]}" swaybg -c '#123456' >"$KDE_DIR/swaybg.log" 2>&1 &
  STARTED_PIDS+=("$!")
  # The first pictures may fail while KWin sets up its D-Bus interfaces, or show black.
  until kde_shot "$KDE_DIR/start.ppm" 2>/dev/null &&
      [ "$(kde_colour "$KDE_DIR/start.ppm" 0 0)" = "18,52,86" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "KWin's background did not appear" >&2; cat "$KDE_DIR/kwin.log" "$KDE_DIR/swaybg.log" >&2; return 1; }
    sleep 0.2
  done
}

# kde_shot FILE.ppm: KWin's picture of its whole workspace, in physical pixels ($ZIBEL_KWIN_SHOT).
kde_shot() {
  "$ZIBEL_KWIN_SHOT" "$1"
}

# kde_colour FILE X Y: the colour of one pixel of a picture as R,G,B.
kde_colour() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

# kde_background_pixels FILE: how many pixels of the picture have the background colour.
kde_background_pixels() {
  convert "$1" -fill black +opaque '#123456' -fill white -opaque '#123456' -colorspace gray \
    -format '%[fx:round(mean*w*h)]' info:
}

# kde_start_zibel ERRFILE [NAME=VALUE...]: the saver ($ZIBEL_BIN) as a client of KWin, its
# stderr in ERRFILE; sets SAVER to its PID.
kde_start_zibel() {
  local err="$1"
  shift
  kde_client_prefix
  "${KDE_AS_CLIENT[@]}" "$@" "$ZIBEL_BIN" 2>"$err" &
  SAVER=$!
  STARTED_PIDS+=("$SAVER")
}

# kde_covered: KWin's picture shows no pixel of the background: a client covers the output.
kde_covered() {
  kde_shot "$KDE_DIR/covered.ppm" && [ "$(kde_background_pixels "$KDE_DIR/covered.ppm")" = 0 ]
}

# kde_start_launcher ERRFILE [NAME=VALUE...] [-- ARGUMENTS...]: zibel-idle ($ZIBEL_IDLE_BIN) as a
# client of KWin, with ARGUMENTS (default --after 1), from a folder of its own holding the saver
# ($ZIBEL_BIN) beside it as `zibel`, the one it starts; its stderr (its saver's too) in ERRFILE;
# sets LAUNCHER to its PID.
kde_start_launcher() {
  local err="$1" dir="$KDE_DIR/idle" variables=() arguments=(--after 1)
  shift
  while [ "$#" -gt 0 ] && [ "$1" != -- ]; do variables+=("$1"); shift; done
  [ "$#" -gt 0 ] && { shift; arguments=("$@"); }
  if [ ! -x "$dir/zibel-idle" ]; then
    mkdir -p "$dir"
    install -m 0500 "$ZIBEL_IDLE_BIN" "$dir/zibel-idle"
    install -m 0500 "$ZIBEL_BIN" "$dir/zibel"
  fi
  kde_client_prefix
  "${KDE_AS_CLIENT[@]}" "${variables[@]}" "$dir/zibel-idle" "${arguments[@]}" 2>"$err" &
  LAUNCHER=$!
  STARTED_PIDS+=("$LAUNCHER")
}

# kde_start_input: zibel-kwin-input ($ZIBEL_KWIN_INPUT) as a client of KWin, connected until the
# test ends; its fake pointer and keyboard are there from then on. A client sees a new pointer
# only after it has read the seat's news and asked for it, so a test plugs them in before it
# starts the clients it means to reach.
kde_start_input() {
  kde_client_prefix
  coproc KDE_INPUT { exec "${KDE_AS_CLIENT[@]}" "$ZIBEL_KWIN_INPUT" 2>"$KDE_DIR/input.err"; }
  STARTED_PIDS+=("$KDE_INPUT_PID")
  local answer=""
  read -r -t 20 -u "${KDE_INPUT[0]}" answer || true
  [ "$answer" = ready ] || { echo "zibel-kwin-input did not start: $(cat "$KDE_DIR/input.err")" >&2; return 1; }
}

# kde_input ACTION...: each ACTION (one argument each: "move X Y", "click left", "wheel",
# "type TEXT") done through zibel-kwin-input, returning once KWin has taken it in.
kde_input() {
  local action answer
  for action in "$@"; do
    echo "$action" >&"${KDE_INPUT[1]}"
    answer=""
    read -r -t 20 -u "${KDE_INPUT[0]}" answer || true
    [ "$answer" = ok ] || { echo "zibel-kwin-input: '$action': ${answer:-no answer} $(cat "$KDE_DIR/input.err")" >&2; return 1; }
  done
}
