# Shared by the X11 end-to-end tests, the bench and scripts/run (sourced, bash).
# Starts private X servers and the saver, and ends only what it started, by PID.

XVFB_PID=""
STARTED_PIDS=()
XORG_DIR=""

# zx_start_xvfb WxHxD: a private Xvfb on a display number it picks itself; sets DISPLAY.
zx_start_xvfb() {
  local screen="$1" fifo dir
  dir="$(mktemp -d)"
  fifo="$dir/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 7 -screen 0 "$screen" -nolisten tcp -noreset 7>"$fifo" 2>"$dir/xvfb.log" &
  XVFB_PID=$!
  STARTED_PIDS+=("$XVFB_PID")
  local number=""
  if ! read -r -t 20 number <"$fifo" || [ -z "$number" ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    rm -rf "$dir"
    return 1
  fi
  rm -rf "$dir"
  export DISPLAY=":$number"
}

# zx_start_xorg_dummy: a private Xorg on the dummy video driver, on a display number it picks
# itself; sets DISPLAY. Unlike Xvfb it has outputs that xrandr can switch on, place and make
# primary (DUMMY0 on at start, DUMMY1.. off; `xrandr --addmode DUMMY1 800x600` gives one a mode),
# on a screen that can grow to 2048x2048. Needs root (status 77 without it, for CTest's skip).
# It leaves the console alone: it shares the VT it finds and never switches to another.
zx_start_xorg_dummy() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: Xorg with a private configuration needs root" >&2
    return 77
  fi
  XORG_DIR="$(mktemp -d)"
  mkdir "$XORG_DIR/conf.d"  # an empty one instead of the system's
  cat >"$XORG_DIR/xorg.conf" <<'EOF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2048 2048
  EndSubSection
EndSection
EOF
  mkfifo "$XORG_DIR/displayfd"
  Xorg -noreset -nolisten tcp -sharevts -novtswitch -keeptty -displayfd 7 \
    -config "$XORG_DIR/xorg.conf" -configdir "$XORG_DIR/conf.d" -logfile "$XORG_DIR/xorg.log" \
    7>"$XORG_DIR/displayfd" 2>"$XORG_DIR/xorg.err" </dev/null &
  STARTED_PIDS+=("$!")
  local number=""
  if ! read -r -t 30 number <"$XORG_DIR/displayfd" || [ -z "$number" ]; then
    echo "Xorg did not start:" >&2
    tail -n 20 "$XORG_DIR/xorg.err" "$XORG_DIR/xorg.log" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

# zx_start_openbox: openbox on $DISPLAY, returning once it manages windows. Openbox runs its
# start-up command then: a window mapped before that can be lost in its start-up, as it would
# be with any manager still starting.
zx_start_openbox() {
  local dir
  dir="$(mktemp -d)"
  openbox --sm-disable --startup "touch $dir/ready" >"$dir/openbox.log" 2>&1 &
  STARTED_PIDS+=("$!")
  local deadline=$((SECONDS + 15))
  until [ -e "$dir/ready" ]; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "openbox did not start" >&2
      cat "$dir/openbox.log" >&2
      rm -rf "$dir"
      return 1
    fi
    sleep 0.1
  done
  rm -rf "$dir"
}

# zx_stop PID...: ends the given processes that are still running, waiting at most 5 s each.
zx_stop() {
  local pid i
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || continue
    for i in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    # Reap it if it is our child and not reaped yet (a zombie still answers kill -0).
    if kill -0 "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null || true; fi
  done
}

# Ends everything started through these helpers, newest first.
zx_cleanup() {
  local i
  for ((i = ${#STARTED_PIDS[@]} - 1; i >= 0; i--)); do
    zx_stop "${STARTED_PIDS[$i]}"
  done
  STARTED_PIDS=()
  if [ -n "$XORG_DIR" ]; then rm -rf "$XORG_DIR"; fi
  XORG_DIR=""
}

# zx_now_ms: the wall clock in milliseconds.
zx_now_ms() { echo $(($(date +%s%N) / 1000000)); }

# zx_shot PID GRAB DIR NAME MIN:MAX [zibel-screen-check options]: holds the saver stopped, so
# that the picture falls between two wake-ups, grabs it with `GRAB DIR/NAME.ppm` (zx_screenshot,
# or wl_shot on Wayland) once the server has shown what it was sent, and checks it against the
# simulation at MIN to MAX ticks; sets `matched` to the tick count it shows. Leaves the saver
# stopped.
zx_shot() {
  local pid="$1" grab="$2" dir="$3" name="$4" ticks="$5"
  kill -STOP "$pid" || return 1
  sleep 0.3
  "$grab" "$dir/$name.ppm" || return 1
  echo "--- $name"
  "$ZIBEL_CHECK" "$dir/$name.ppm" --ticks "$ticks" "${@:6}" >"$dir/$name.txt" || { cat "$dir/$name.txt"; return 1; }
  cat "$dir/$name.txt"
  matched=$(sed -n 's/^matched_ticks=//p' "$dir/$name.txt")
}

# zx_check_no_burst PID GRAB DIR [zibel-screen-check options]: for a picture test that has just
# checked the saver with zx_shot (which leaves it stopped and sets `matched`). Keeps it stopped
# well past the schedule's 250 ms stall limit, lets it run 1.5 s and checks the screen again: it
# still matches, and the ticks made since are those of the running time, with no burst for the
# time it was held. Leaves the saver running.
zx_check_no_burst() {
  local pid="$1" first="$matched" resumed stopped running
  sleep 1
  kill -CONT "$pid" || return 1
  resumed=$(zx_now_ms)
  sleep 1.5
  stopped=$(zx_now_ms)
  zx_shot "$pid" "$2" "$3" after-resume 10:800 "${@:4}" || return 1
  running=$(((stopped - resumed) / 25))
  echo "ticks before the stop: $first; after the resume: $matched; running time allows $running"
  # A burst would add about 50 ticks for the 1.3 s or more the saver was held.
  if [ $((matched - first)) -gt $((running + 12)) ] || [ $((matched - first)) -lt 1 ]; then
    echo "FAILED: $((matched - first)) ticks in $((stopped - resumed)) ms of running" >&2
    return 1
  fi
  kill -CONT "$pid"
}

# zx_alive PID: true while the process runs (and is not a zombie).
zx_alive() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 1
  [[ "$state" != Z* ]]
}

# zx_wait_exit PID SECONDS: waits for the process to end; false if it is still running after
# SECONDS (timed in milliseconds: bash's SECONDS ticks on whole seconds and would give up to a
# second less).
zx_wait_exit() {
  local pid="$1" deadline=$(($(zx_now_ms) + $2 * 1000))
  while zx_alive "$pid"; do
    [ "$(zx_now_ms)" -lt "$deadline" ] || return 1
    sleep 0.02
  done
}

# zx_expect_end NAME PID SECONDS STATUS [ERRFILE]: the process, a child of this shell, ends
# within SECONDS with STATUS; with ERRFILE, having written exactly one line there.
zx_expect_end() {
  local name="$1" pid="$2" seconds="$3" want="$4" err="${5:-}" status=0 start
  start=$(zx_now_ms)
  zx_wait_exit "$pid" "$seconds" || { echo "FAILED: $name: still running after $seconds s" >&2; return 1; }
  wait "$pid" || status=$?
  echo "$name: status $status after $(($(zx_now_ms) - start)) ms${err:+, stderr: $(cat "$err")}"
  [ "$status" -eq "$want" ] || { echo "FAILED: $name: status $status, expected $want" >&2; return 1; }
  if [ -n "$err" ] && [ "$(wc -l <"$err")" -ne 1 ]; then
    echo "FAILED: $name: expected one line on stderr" >&2
    return 1
  fi
}

# zx_wait_window NAME SECONDS: waits until a viewable window with that name exists.
zx_wait_window() {
  local deadline=$((SECONDS + $2))
  until xwininfo -name "$1" 2>/dev/null | grep -q 'IsViewable'; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "FAILED: no viewable window named $1 after $2 s" >&2
      return 1
    fi
    sleep 0.05
  done
}

# zx_window_id NAME: the id of the window with that name, in hex.
zx_window_id() {
  xwininfo -name "$1" | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p'
}

# zx_window_geometry NAME: the window as WxH+X+Y, in root coordinates.
zx_window_geometry() {
  xwininfo -name "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print w"x"h"+"x"+"y}'
}

# zx_pixel X Y: the colour of a pixel of the screen as R,G,B.
zx_pixel() {
  xwd -root -silent | convert xwd:- -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:
}

# zx_screenshot FILE.ppm: the whole screen as a binary PPM.
zx_screenshot() {
  xwd -root -silent | convert xwd:- ppm:"$1"
}
