# What a test, bench or script started: processes, ended by their PIDs and by nothing broader
# (others may run the same programs at the same time), and the temporary directories they
# used. Sourced (bash) by the other files of tests/harness and by the tests and benches.

# Kept if the file is sourced again (through two of the other files): nothing registered so
# far may be forgotten.
[[ -v STARTED_PIDS ]] || STARTED_PIDS=()  # ended newest first by zx_cleanup
[[ -v TEMP_DIRS ]] || TEMP_DIRS=()        # removed by zx_cleanup once those have ended

# What runs the saver ($ZIBEL_BIN) when it was built for another machine: the words of
# $ZIBEL_EMULATOR (qemu-aarch64-static for the arm64 build), put in front of it; nothing for a
# native build. The emulator becomes the saver's process, so its PID stops, resumes and ends it.
read -ra ZIBEL_RUN <<<"${ZIBEL_EMULATOR:-}"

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

# zx_cleanup: ends everything in STARTED_PIDS, newest first, then removes TEMP_DIRS.
zx_cleanup() {
  local i dir
  for ((i = ${#STARTED_PIDS[@]} - 1; i >= 0; i--)); do
    zx_stop "${STARTED_PIDS[$i]}"
  done
  STARTED_PIDS=()
  for dir in "${TEMP_DIRS[@]}"; do rm -rf "$dir"; done
  TEMP_DIRS=()
}

# zx_now_ms: the wall clock in milliseconds.
zx_now_ms() { echo $(($(date +%s%N) / 1000000)); }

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
