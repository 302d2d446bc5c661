# Private Wayland compositors (sway's headless backend, weston on a private Xvfb, the tests'
# fake compositor) and their clients, the saver among them, run as an unprivileged user (sway
# refuses to run as root), each compositor with a private XDG_RUNTIME_DIR; grim's pictures of
# their output. What that user runs from our trees is staged first (wl_stage), so the tests pass
# from a clone in a folder only its owner may enter. Sourced (bash) by the Wayland tests and
# bench; ends what it started through processes.sh (clean_up).
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"
source "$(dirname "${BASH_SOURCE[0]}")/x_server.sh"

WL_USER=nobody
WL_RUNTIME=""   # the compositor's private XDG_RUNTIME_DIR, owned by WL_USER, mode 0700
WL_DISPLAY=""   # its socket's name in there
WL_SWAYSOCK=""  # sway's IPC socket
WL_BUS=""       # the session bus of its clients, where one was started (wl_start_session_bus)
WL_COMPOSITOR_PID=""
WL_STAGE=""     # WL_USER's copies of what it runs from our trees, mode 0700 (wl_stage)
declare -gA WL_STAGED=()  # each file staged -> its copy

# wl_stage NAME FILE: sets the variable NAME to a copy of FILE that WL_USER can run. The copy
# lies in WL_STAGE, a directory of WL_USER's own that only it (and root) may enter, made on first
# use and shared by every compositor of the script; each file is copied once, under its own name
# (a process shows it). The original may lie where WL_USER cannot reach: a build tree in a home
# folder of mode 0700, say.
wl_stage() {
  # Named apart from any variable a caller may ask for.
  local stage_file="$2" stage_group stage_copy
  stage_group="$(id -g "$WL_USER")"
  if [ -z "$WL_STAGE" ]; then
    WL_STAGE="$(mktemp -d)"
    TEMP_DIRS+=("$WL_STAGE")
    chown "$WL_USER:$stage_group" "$WL_STAGE"
    chmod 0700 "$WL_STAGE"
  fi
  if [ -z "${WL_STAGED[$stage_file]:-}" ]; then
    stage_copy="$WL_STAGE/${#WL_STAGED[@]}/$(basename "$stage_file")"
    install -d -m 0700 -o "$WL_USER" -g "$stage_group" "$(dirname "$stage_copy")"
    install -m 0500 -o "$WL_USER" -g "$stage_group" "$stage_file" "$stage_copy"
    WL_STAGED[$stage_file]="$stage_copy"
  fi
  printf -v "$1" '%s' "${WL_STAGED[$stage_file]}"
}

# wl_runtime_dir: a fresh private XDG_RUNTIME_DIR in WL_RUNTIME, for a compositor yet to start
# (no socket in it yet).
wl_runtime_dir() {
  WL_RUNTIME="$(mktemp -d)"
  TEMP_DIRS+=("$WL_RUNTIME")
  chown "$WL_USER:" "$WL_RUNTIME"
  chmod 0700 "$WL_RUNTIME"
  WL_DISPLAY=""
  WL_SWAYSOCK=""
  WL_BUS=""
}

# wl_user_prefix: sets WL_AS_USER to the command words that run a command as WL_USER with
# nothing of our environment but the compositor's and the buses' (WL_BUS,
# DBUS_SYSTEM_BUS_ADDRESS), in its runtime directory (our own working directory may be one
# WL_USER cannot enter). Started in the background as
# `"${WL_AS_USER[@]}" COMMAND &`, the command's own PID is $! (a shell function's would be a
# subshell's, and ending that would leave the command running).
wl_user_prefix() {
  WL_AS_USER=(setpriv --reuid="$WL_USER" --regid="$(id -g "$WL_USER")" --clear-groups
    env -i -C "$WL_RUNTIME" PATH=/usr/bin:/bin HOME="$WL_RUNTIME" XDG_RUNTIME_DIR="$WL_RUNTIME")
  [ -z "$WL_DISPLAY" ] || WL_AS_USER+=(WAYLAND_DISPLAY="$WL_DISPLAY")
  [ -z "$WL_SWAYSOCK" ] || WL_AS_USER+=(SWAYSOCK="$WL_SWAYSOCK")
  [ -z "$WL_BUS" ] || WL_AS_USER+=(DBUS_SESSION_BUS_ADDRESS="$WL_BUS")
  [ -z "${DBUS_SYSTEM_BUS_ADDRESS:-}" ] || WL_AS_USER+=(DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS")
}

# wl_start_session_bus: a session bus for the compositor's clients, a dbus-daemon run as WL_USER
# with its socket in WL_RUNTIME; sets WL_BUS, which the clients get as DBUS_SESSION_BUS_ADDRESS
# from then on (wl_user_prefix). Returns once it listens.
wl_start_session_bus() {
  local address="unix:path=$WL_RUNTIME/bus"
  wl_user_prefix
  "${WL_AS_USER[@]}" dbus-daemon --session --nofork --nopidfile --address="$address" >"$WL_RUNTIME/bus.log" 2>&1 &
  STARTED_PIDS+=("$!")
  wait_until 10 test -S "$WL_RUNTIME/bus" ||
    { echo "the session bus did not start: $(cat "$WL_RUNTIME/bus.log")" >&2; return 1; }
  WL_BUS="$address"
}

# wl_as_user COMMAND...: runs COMMAND as WL_USER, in the foreground (add variables with
# `env NAME=VALUE` in front of the command).
wl_as_user() {
  wl_user_prefix
  "${WL_AS_USER[@]}" "$@"
}

# wl_launch LOG [NAME=VALUE...] COMMAND...: starts the compositor COMMAND as WL_USER in the
# WL_RUNTIME that wl_runtime_dir made, its output in LOG; sets WL_COMPOSITOR_PID and returns once
# its socket is there (WL_DISPLAY).
wl_launch() {
  local log="$1"
  shift
  wl_user_prefix
  "${WL_AS_USER[@]}" "$@" >"$log" 2>&1 &
  WL_COMPOSITOR_PID=$!
  STARTED_PIDS+=("$WL_COMPOSITOR_PID")
  wl_wait_socket 20 || { cat "$log" >&2; return 1; }
}

# wl_wait_socket SECONDS: waits for the compositor's socket; sets WL_DISPLAY.
wl_wait_socket() {
  local deadline=$((SECONDS + $1)) socket
  while :; do
    for socket in "$WL_RUNTIME"/wayland-*; do
      [ -S "$socket" ] && { WL_DISPLAY="$(basename "$socket")"; return 0; }
    done
    process_alive "$WL_COMPOSITOR_PID" || { echo "the compositor ended at start-up" >&2; return 1; }
    [ "$SECONDS" -lt "$deadline" ] || { echo "no compositor socket after $1 s" >&2; return 1; }
    sleep 0.05
  done
}

# wl_start_sway WxH SCALE [BACKGROUND] [OUTPUTS]: sway's headless backend with OUTPUTS outputs
# (default 1, HEADLESS-1 and on, side by side from the left), each of WxH physical pixels at
# SCALE, painted BACKGROUND (default #123456) by swaybg, so that any pixel a client leaves
# uncovered shows. Returns once the background is on the screen.
wl_start_sway() {
  local size="$1" scale="$2" background="${3:-#123456}" outputs="${4:-1}"
  wl_runtime_dir
  cat >"$WL_RUNTIME/sway.config" <<EOF
output * resolution $size scale $scale bg $background solid_color
EOF
  chown "$WL_USER:" "$WL_RUNTIME/sway.config"
  wl_launch "$WL_RUNTIME/sway.log" WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS="$outputs" WLR_RENDERER=pixman \
    WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$WL_RUNTIME/sway.config" || return 1
  WL_SWAYSOCK="$(ls "$WL_RUNTIME"/sway-ipc.*.sock 2>/dev/null | head -n 1)"
  # swaybg draws a moment after the output appears.
  local deadline=$((SECONDS + 20)) want
  want="$(printf '%d,%d,%d' "0x${background:1:2}" "0x${background:3:2}" "0x${background:5:2}")"
  until [ "$(wl_pixel 0 0 2>/dev/null)" = "$want" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "sway's background did not appear" >&2; cat "$WL_RUNTIME/sway.log" >&2; return 1; }
    sleep 0.1
  done
}

# wl_start_weston_on_x WxH: weston with its X11 backend (pixman) in a WxH window at the corner of
# a private Xvfb 64 pixels larger each way: a compositor without the layer shell whose pointer
# and keys come from the X server (xdotool). Weston draws its pointer's cursor into its output
# wherever the pointer last was in its window. The desktop shell paints #123456 behind windows
# and shows no panel. Leaves DISPLAY set to that Xvfb.
wl_start_weston_on_x() {
  local width="${1%x*}" height="${1#*x}"
  zx_start_xvfb "$((width + 64))x$((height + 64))x24"
  # The pointer starts outside weston's window: one there when the window maps is, more often
  # than not, never followed, and weston leaves its cursor at the output's origin.
  xdotool mousemove "$((width + 32))" "$((height + 32))"
  wl_runtime_dir
  cat >"$WL_RUNTIME/weston.ini" <<EOF
[core]
idle-time=0
[shell]
background-color=0xff123456
panel-position=none
locking=false
EOF
  chown "$WL_USER:" "$WL_RUNTIME/weston.ini"
  wl_launch "$WL_RUNTIME/weston.log" DISPLAY="$DISPLAY" weston --backend=x11-backend.so --use-pixman \
    --width="$width" --height="$height" --socket=wayland-weston -c "$WL_RUNTIME/weston.ini" || return 1
  local deadline=$((SECONDS + 20))
  until [ "$(zx_pixel 0 0)" = "18,52,86" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "weston's background did not appear" >&2; cat "$WL_RUNTIME/weston.log" >&2; return 1; }
    sleep 0.1
  done
}

# wl_shot FILE.ppm: the compositor's whole output (grim, through screencopy), in physical pixels.
wl_shot() {
  wl_as_user grim -t ppm "$WL_RUNTIME/shot.ppm" && mv "$WL_RUNTIME/shot.ppm" "$1"
}

# wl_pixel X Y: the colour of one pixel of the output as R,G,B.
wl_pixel() {
  wl_as_user grim -t ppm -g "$1,$2 1x1" "$WL_RUNTIME/pixel.ppm" &&
    convert "$WL_RUNTIME/pixel.ppm" -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
}

# background_pixels FILE: how many pixels of the picture have the compositors' background colour.
background_pixels() {
  convert "$1" -fill black +opaque '#123456' -fill white -opaque '#123456' -colorspace gray \
    -format '%[fx:round(mean*w*h)]' info:
}

# wl_start_zibel ERRFILE [NAME=VALUE...]: the saver ($ZIBEL_BIN, staged) as WL_USER on the
# compositor, its stderr in ERRFILE; sets SAVER to its PID.
wl_start_zibel() {
  local err="$1" saver
  shift
  wl_stage saver "$ZIBEL_BIN"
  wl_user_prefix
  "${WL_AS_USER[@]}" "$@" "${ZIBEL_RUN[@]}" "$saver" 2>"$err" &
  SAVER=$!
  STARTED_PIDS+=("$SAVER")
}

# wl_pointer WxH ACTION...: zibel-wayland-pointer ($ZIBEL_POINTER, staged) as WL_USER: a virtual
# pointer on the compositor's seat, for an output of WxH, doing ACTION... (move X Y, click
# BUTTON, wheel, wait MS).
wl_pointer() {
  local pointer
  wl_stage pointer "$ZIBEL_POINTER"
  wl_as_user "$pointer" "$@"
}
