# What a test, bench or script started: processes, ended by their PIDs and by nothing broader
# (others may run the same programs at the same time), and the temporary folders they used,
# among them the script's work folder (work_folder). Sourced (bash) by the other files of
# tests/harness and by the tests, the benches and the scripts.
#
# Set ZIBEL_KEEP_WORK=1 to keep the folders for a look after a run: their paths are said on
# stderr at the end instead.

# Kept if the file is sourced again (through two of the other files): nothing registered so
# far may be forgotten.
[[ -v STARTED_PIDS ]] || STARTED_PIDS=()    # ended newest first by clean_up
[[ -v TEMP_DIRS ]] || TEMP_DIRS=()          # removed by clean_up once those have ended
[[ -v CLEAN_UP_HOOKS ]] || CLEAN_UP_HOOKS=()  # commands clean_up runs between the two

# What runs the saver ($ZIBEL_BIN) when it was built for another machine: the words of
# $ZIBEL_EMULATOR (qemu-aarch64-static for the arm64 build), put in front of it; nothing for a
# native build. The emulator becomes the saver's process, so its PID stops, resumes and ends it.
read -ra ZIBEL_RUN <<<"${ZIBEL_EMULATOR:-}"

# stop_processes PID...: ends the given processes that are still running, waiting at most 5 s
# each.
stop_processes() {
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

# clean_up: ends everything in STARTED_PIDS, newest first, runs CLEAN_UP_HOOKS, then removes
# TEMP_DIRS (or, with ZIBEL_KEEP_WORK=1, says where they are).
clean_up() {
  local i dir hook
  for ((i = ${#STARTED_PIDS[@]} - 1; i >= 0; i--)); do
    stop_processes "${STARTED_PIDS[$i]}"
  done
  STARTED_PIDS=()
  for hook in "${CLEAN_UP_HOOKS[@]}"; do "$hook" || true; done
  CLEAN_UP_HOOKS=()
  for dir in "${TEMP_DIRS[@]}"; do
    if [ "${ZIBEL_KEEP_WORK:-}" = 1 ]; then
      echo "kept (ZIBEL_KEEP_WORK=1): $dir" >&2
    else
      rm -rf "$dir"
    fi
  done
  TEMP_DIRS=()
}

# clean_up_at_exit: clean_up runs when the script exits, whichever way it exits.
clean_up_at_exit() { trap clean_up EXIT; }

# work_folder: the script's work folder, fresh, in `work`; it goes with everything else the
# script started when the script exits, whichever way (clean_up_at_exit).
work_folder() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/zibel-test.XXXXXX")"
  TEMP_DIRS+=("$work")
  clean_up_at_exit
}

# now_ms: the wall clock in milliseconds.
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# process_wakes PID: how many times the process has been switched to so far (its voluntary and
# involuntary context switches): a process asleep in a wait does not add to it.
process_wakes() { awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n }' "/proc/$1/status"; }

# process_alive PID: true while the process runs (and is not a zombie).
process_alive() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 1
  [[ "$state" != Z* ]]
}

# wait_until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds; false if it has not
# after SECONDS.
wait_until() {
  local deadline=$(($(now_ms) + $1 * 1000))
  shift
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# wait_for_exit PID SECONDS: waits for the process to end; false if it is still running after
# SECONDS (timed in milliseconds: bash's SECONDS ticks on whole seconds and would give up to a
# second less).
wait_for_exit() {
  local pid="$1" deadline=$(($(now_ms) + $2 * 1000))
  while process_alive "$pid"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.02
  done
}

# expect_end NAME PID SECONDS STATUS [ERRFILE]: the process, a child of this shell, ends
# within SECONDS with STATUS; with ERRFILE, having written exactly one line there.
expect_end() {
  local name="$1" pid="$2" seconds="$3" want="$4" err="${5:-}" status=0 start
  start=$(now_ms)
  wait_for_exit "$pid" "$seconds" || { echo "FAILED: $name: still running after $seconds s" >&2; return 1; }
  wait "$pid" || status=$?
  echo "$name: status $status after $(($(now_ms) - start)) ms${err:+, stderr: $(cat "$err")}"
  [ "$status" -eq "$want" ] || { echo "FAILED: $name: status $status, expected $want" >&2; return 1; }
  if [ -n "$err" ] && [ "$(wc -l <"$err")" -ne 1 ]; then
    echo "FAILED: $name: expected one line on stderr" >&2
    return 1
  fi
}
