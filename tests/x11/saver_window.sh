# The window a daemon hands the saver, as the daemon tests read it. Sourced (bash) by
# mate_screensaver_test.sh and xsecurelock_test.sh.

# saver_window PID hex|decimal: the window named in the saver's XSCREENSAVER_WINDOW, which must
# be written in that form (each daemon writes it its own way, and the saver reads both); sets
# `window`, `size` (WxH) and `corner` (X,Y, on the root) for zibel-screen-check's --window, --at.
saver_window() {
  local pattern
  window="$(tr '\0' '\n' <"/proc/$1/environ" | sed -n 's/^XSCREENSAVER_WINDOW=//p')"
  case "$2" in
    hex) pattern='^0x[0-9A-Fa-f]+$' ;;
    decimal) pattern='^[1-9][0-9]*$' ;;
  esac
  if ! [[ "$window" =~ $pattern ]]; then
    echo "FAILED: XSCREENSAVER_WINDOW=$window is not a $2 window id" >&2
    return 1
  fi
  read -r size corner < <(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$NF}
    /Absolute upper-left Y/{y=$NF} /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print w"x"h, x","y}')
  echo "  XSCREENSAVER_WINDOW=$window ($2): $size at $corner"
}
