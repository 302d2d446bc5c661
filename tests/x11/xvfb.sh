# Shared by the X11 end-to-end tests, the bench and scripts/run (sourced, bash).
# Starts private X servers and the saver, and ends only what it started, by PID.

XVFB_PID=""
STARTED_PIDS=()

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
}

# zx_alive PID: true while the process runs (and is not a zombie).
zx_alive() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 1
  [[ "$state" != Z* ]]
}

# zx_wait_exit PID SECONDS: waits for the process to end; false if it is still running.
zx_wait_exit() {
  local pid="$1" deadline=$((SECONDS + $2))
  while zx_alive "$pid"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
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

# zx_screenshot FILE.ppm: the whole screen as a binary PPM.
zx_screenshot() {
  xwd -root -silent | convert xwd:- ppm:"$1"
}
