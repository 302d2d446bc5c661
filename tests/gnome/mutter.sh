# GNOME's compositor for the tests: a headless Mutter with one virtual monitor, on a session bus
# of its own, with a private HOME and XDG_RUNTIME_DIR so that nothing reaches the user's; input
# through Mutter's remote-desktop service and pictures through its screen cast to PipeWire
# (zibel-mutter-remote, $ZIBEL_MUTTER_REMOTE; GStreamer's pipewiresrc). Mutter runs
# as whoever runs the test (root here) and so do its clients. Sourced (bash) by the GNOME tests,
# which call gn_session first; ends what it started through processes.sh (clean_up).
source "$(dirname "${BASH_SOURCE[0]}")/../harness/processes.sh"

MUTTER_PID=""
MUTTER_LOG=""
CAST_NODE=""

# gn_session ARGS...: runs the calling script again with ARGS inside dbus-run-session, with a
# private HOME and XDG_RUNTIME_DIR (mode 0700) and none of the caller's display or bus, and
# exits with its status; returns at once when already inside. The bus, and whatever it started
# for the session, ends with the script.
gn_session() {
  [ -z "${ZIBEL_GNOME_SESSION:-}" ] || return 0
  local dir status=0
  dir="$(mktemp -d)"
  mkdir -m 0700 "$dir/home" "$dir/runtime"
  env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u DBUS_SESSION_BUS_ADDRESS -u XDG_SESSION_TYPE \
    -u XDG_CURRENT_DESKTOP -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
    HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" ZIBEL_GNOME_SESSION=1 \
    dbus-run-session -- bash "$0" "$@" || status=$?
  rm -rf "$dir"
  exit "$status"
}

# gn_wait PID SECONDS COMMAND...: waits until COMMAND succeeds; false if the process PID ends
# first or SECONDS pass.
gn_wait() {
  local pid="$1" deadline=$((SECONDS + $2))
  shift 2
  until "$@"; do
    process_alive "$pid" && [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# gn_has_owner NAME: true when NAME is owned on the session bus.
gn_has_owner() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true
}

gn_mutter_ready() {
  [ -S "$XDG_RUNTIME_DIR/zibel-mutter" ] && gn_has_owner org.gnome.Mutter.RemoteDesktop &&
    gn_has_owner org.gnome.Mutter.IdleMonitor
}

# gn_start_mutter WxH...: Mutter's headless backend with a virtual monitor of each WxH (Meta-0
# and on, side by side), Wayland only; exports WAYLAND_DISPLAY, sets MUTTER_PID and MUTTER_LOG,
# and returns once its socket is there and its remote-desktop and idle-monitor services are on
# the bus. Rendering in software on a busy machine, it may take a while.
gn_start_mutter() {
  local monitors=() size
  for size in "$@"; do monitors+=(--virtual-monitor "$size"); done
  MUTTER_LOG="$XDG_RUNTIME_DIR/mutter.log"
  mutter --headless --wayland --no-x11 "${monitors[@]}" --wayland-display zibel-mutter \
    >"$MUTTER_LOG" 2>&1 </dev/null &
  MUTTER_PID=$!
  STARTED_PIDS+=("$MUTTER_PID")
  if ! gn_wait "$MUTTER_PID" 60 gn_mutter_ready; then
    echo "Mutter did not start:" >&2
    cat "$MUTTER_LOG" >&2
    return 1
  fi
  export WAYLAND_DISPLAY=zibel-mutter
}

# gn_start_remote: zibel-mutter-remote ($ZIBEL_MUTTER_REMOTE) as a coprocess (REMOTE), its errors
# in $XDG_RUNTIME_DIR/remote.err (bash sets REMOTE_PID); returns once its remote-desktop session
# runs, with a virtual keyboard on Mutter's seat (and a pointer from its first move).
gn_start_remote() {
  coproc REMOTE { exec "$ZIBEL_MUTTER_REMOTE" 2>"$XDG_RUNTIME_DIR/remote.err"; }
  STARTED_PIDS+=("$REMOTE_PID")
  local answer=""
  read -r -t 30 answer <&"${REMOTE[0]}" || true
  [ "$answer" = ready ] || { echo "zibel-mutter-remote did not start: $(cat "$XDG_RUNTIME_DIR/remote.err")" >&2; return 1; }
}

# gn_remote COMMAND: sends COMMAND to zibel-mutter-remote and sets `answer` to its answer once
# Mutter has taken it in.
gn_remote() {
  echo "$1" >&"${REMOTE[1]}"
  answer=""
  read -r -t 60 answer <&"${REMOTE[0]}" || true
  [ -n "$answer" ] || { echo "'$1' failed: $(cat "$XDG_RUNTIME_DIR/remote.err")" >&2; return 1; }
}

# gn_start_launcher ERRFILE ARGUMENTS...: zibel-idle ($ZIBEL_IDLE_BIN, which starts the zibel
# beside it) in the session with ARGUMENTS, its stderr and its savers' in ERRFILE; sets LAUNCHER to
# its PID. Variables set in front of the call reach it.
gn_start_launcher() {
  local err="$1"
  shift
  "$ZIBEL_IDLE_BIN" "$@" 2>"$err" &
  LAUNCHER=$!
  STARTED_PIDS+=("$LAUNCHER")
}

# gn_input COMMAND...: each COMMAND (move DX DY, click [B], wheel, key KEYSYM, wait MS) in turn,
# returning once Mutter has taken all in.
gn_input() {
  local command
  for command in "$@"; do
    gn_remote "$command" || return 1
    [ "$answer" = ok ] || { echo "'$command' answered '$answer'" >&2; return 1; }
  done
}

# gn_start_cast [CONNECTOR]: PipeWire with its session manager (gn_start_pipewire), and a screen
# cast of Mutter's monitor CONNECTOR (default Meta-0, the first), cursor left out (gn_cast).
gn_start_cast() {
  gn_start_pipewire || return 1
  gn_cast "${1:-Meta-0}"
}

# gn_start_pipewire: PipeWire and its session manager (WirePlumber), which Mutter's screen casts
# go through.
gn_start_pipewire() {
  pipewire >"$XDG_RUNTIME_DIR/pipewire.log" 2>&1 </dev/null &
  STARTED_PIDS+=("$!")
  if ! gn_wait "$!" 30 test -S "$XDG_RUNTIME_DIR/pipewire-0"; then
    echo "PipeWire did not start:" >&2
    cat "$XDG_RUNTIME_DIR/pipewire.log" >&2
    return 1
  fi
  wireplumber >"$XDG_RUNTIME_DIR/wireplumber.log" 2>&1 </dev/null &
  STARTED_PIDS+=("$!")
}

# gn_cast CONNECTOR: a screen cast of that monitor, cursor left out, through zibel-mutter-remote
# (gn_start_remote and gn_start_pipewire first); sets CAST_NODE to the PipeWire node its frames
# go to.
gn_cast() {
  gn_remote "cast $1" || return 1
  [[ "$answer" =~ ^node\ ([0-9]+)$ ]] || { echo "no screen cast: '$answer'" >&2; return 1; }
  CAST_NODE="${BASH_REMATCH[1]}"
}

# gn_plug WxH: a monitor of WxH more, for as long as its screen cast runs: a virtual one
# (zibel-mutter-remote's plug), whose size is the one its PipeWire consumer asks for. Mutter adds
# it once the consumer, started here, takes the stream. gn_unplug takes it away.
gn_plug() {
  gn_remote "plug" || return 1
  [[ "$answer" =~ ^node\ ([0-9]+)$ ]] || { echo "no virtual monitor: '$answer'" >&2; return 1; }
  gst-launch-1.0 -q pipewiresrc path="${BASH_REMATCH[1]}" ! "video/x-raw,width=${1%x*},height=${1#*x}" ! fakesink \
    >"$XDG_RUNTIME_DIR/plugged.log" 2>&1 </dev/null &
  PLUGGED_CONSUMER=$!
  STARTED_PIDS+=("$PLUGGED_CONSUMER")
}

gn_unplug() {
  gn_remote "unplug" || return 1
  stop_processes "$PLUGGED_CONSUMER"
}

# gn_shot FILE.ppm: the next frame of the screen cast (gn_start_cast), as PPM. Mutter sends a
# frame when a consumer starts and then one for each frame it paints.
gn_shot() {
  timeout 60 gst-launch-1.0 -q pipewiresrc path="$CAST_NODE" num-buffers=1 ! videoconvert ! \
    video/x-raw,format=RGB ! pngenc ! filesink location="$XDG_RUNTIME_DIR/shot.png" \
    >"$XDG_RUNTIME_DIR/gst.log" 2>&1 || { echo "no frame from the screen cast:" >&2; cat "$XDG_RUNTIME_DIR/gst.log" >&2; return 1; }
  convert "$XDG_RUNTIME_DIR/shot.png" "$1"
}

# gn_start_zibel LOG [NAME=VALUE...]: the saver ($ZIBEL_BIN) on Mutter with WAYLAND_DEBUG=client,
# its stderr (the protocol log and anything else) in LOG; sets SAVER to its PID and returns once
# it has committed its first buffer, or fails if it ended or did not within 30 s.
gn_start_zibel() {
  local log="$1"
  shift
  env WAYLAND_DEBUG=client "$@" "$ZIBEL_BIN" 2>"$log" &
  SAVER=$!
  STARTED_PIDS+=("$SAVER")
  if ! gn_wait "$SAVER" 30 grep -q 'wl_surface@[0-9]*\.attach(wl_buffer@' "$log"; then
    echo "FAILED: the saver showed nothing on Mutter:" >&2
    gn_saver_errors "$log" >&2
    return 1
  fi
}

# gn_saver_errors LOG: what the saver wrote on stderr besides the protocol log.
gn_saver_errors() {
  grep -v '^\[' "$1" || true
}

# gn_expect_quiet LOG: fails, showing it, if the saver wrote anything but the protocol log.
gn_expect_quiet() {
  if gn_saver_errors "$1" | grep -q .; then
    echo "FAILED: the saver wrote on stderr:" >&2
    gn_saver_errors "$1" >&2
    return 1
  fi
}
