# Shared by the tests of screens with several monitors (sourced after tests/harness/x_server.sh,
# bash): Xorg's dummy server with a second output ready, the root in a colour of its own, and the
# checks of the saver's window on one monitor.

ROOT_COLOR='#204060'

# zm_start none|openbox: Xorg's dummy server (status 77 without root), DUMMY1 given the modes
# 800x600 and 1024x768, the root painted ROOT_COLOR, and openbox when asked for.
zm_start() {
  zx_start_xorg_dummy || return $?
  xrandr --addmode DUMMY1 800x600
  xrandr --addmode DUMMY1 1024x768
  xsetroot -solid "$ROOT_COLOR"
  if [ "$1" = openbox ]; then zx_start_openbox; fi
}

# zm_check_screen PID DIR WxH+X+Y [zibel-screen-check options]: a screenshot of the saver held
# between wake-ups, judged on the window's area; and every pixel outside the window must still
# be in the root's colour. With --shape-only, only what the saver drew in the last 0.4 s is
# weighed (--since an earlier screenshot): rings a resize stranded stay where they were.
zm_check_screen() {
  local pid="$1" dir="$2" size=${3%%+*} at=${3#*+}
  local w=${size%x*} h=${size#*x} x=${at%+*} y=${at#*+} outside since=()
  if [[ " ${*:4} " == *" --shape-only "* ]]; then
    zx_screenshot "$dir/earlier.ppm"
    since=(--since "$dir/earlier.ppm")
    sleep 0.4
  fi
  kill -STOP "$pid"
  sleep 0.3
  zx_screenshot "$dir/shot.ppm"
  kill -CONT "$pid"
  "$ZIBEL_CHECK" "$dir/shot.ppm" --window "$size" --at "$x,$y" "${@:4}" "${since[@]}" | tail -4
  outside=$(convert "$dir/shot.ppm" -fill "$ROOT_COLOR" \
    -draw "rectangle $x,$y $((x + w - 1)),$((y + h - 1))" \
    -fill black -opaque "$ROOT_COLOR" -fill white +opaque black -colorspace gray \
    -format '%[fx:round(mean*w*h)]' info:)
  echo "pixels outside the window not in the root's colour: $outside"
  [ "$outside" -eq 0 ] || { echo "FAILED: the saver changed pixels outside its window" >&2; return 1; }
}
