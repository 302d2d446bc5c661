# Private X servers (Xvfb, Xorg on the dummy driver) on display numbers they pick themselves,
# openbox on them, and what the tests read off them: windows, pixels, screenshots. Sourced
# (bash) by the X11 tests, the Wayland tests (weston's X backend, X clients), the soak tests,
# the benches and scripts/run. What it starts goes into STARTED_PIDS and TEMP_DIRS
# (processes.sh), for clean_up.
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

XVFB_PID="${XVFB_PID:-}"  # the latest zx_start_xvfb's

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
  local dir
  dir="$(mktemp -d)"
  TEMP_DIRS+=("$dir")
  mkdir "$dir/conf.d"  # an empty one instead of the system's
  cat >"$dir/xorg.conf" <<'EOF'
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
  mkfifo "$dir/displayfd"
  Xorg -noreset -nolisten tcp -sharevts -novtswitch -keeptty -displayfd 7 \
    -config "$dir/xorg.conf" -configdir "$dir/conf.d" -logfile "$dir/xorg.log" \
    7>"$dir/displayfd" 2>"$dir/xorg.err" </dev/null &
  STARTED_PIDS+=("$!")
  local number=""
  if ! read -r -t 30 number <"$dir/displayfd" || [ -z "$number" ]; then
    echo "Xorg did not start:" >&2
    tail -n 20 "$dir/xorg.err" "$dir/xorg.log" >&2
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
