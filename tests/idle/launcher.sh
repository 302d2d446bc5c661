# zibel-idle run by the tests as WL_USER on a compositor of tests/harness/compositor.sh, from a
# folder of its own with the saver it is to start beside it. Sourced (bash) by the tests of this
# folder, after compositor.sh.

# stage_launcher SAVER: a folder of WL_USER's own, LAUNCHER_DIR, holding zibel-idle
# ($ZIBEL_IDLE_BIN) and SAVER beside it as `zibel`, the saver that zibel-idle starts from its own
# folder.
stage_launcher() {
  local group
  group="$(id -g "$WL_USER")"
  LAUNCHER_DIR="$(mktemp -d)"
  TEMP_DIRS+=("$LAUNCHER_DIR")
  chown "$WL_USER:$group" "$LAUNCHER_DIR"
  chmod 0700 "$LAUNCHER_DIR"
  install -m 0500 -o "$WL_USER" -g "$group" "$ZIBEL_IDLE_BIN" "$LAUNCHER_DIR/zibel-idle"
  install -m 0500 -o "$WL_USER" -g "$group" "$1" "$LAUNCHER_DIR/zibel"
}

# start_launcher ERRFILE [NAME=VALUE...] [-- ARGUMENTS...]: zibel-idle from LAUNCHER_DIR as
# WL_USER on the compositor, with ARGUMENTS (default --after 1); sets LAUNCHER to its PID.
start_launcher() {
  local err="$1" variables=() arguments=(--after 1)
  shift
  while [ "$#" -gt 0 ] && [ "$1" != -- ]; do variables+=("$1"); shift; done
  [ "$#" -gt 0 ] && { shift; arguments=("$@"); }
  wl_user_prefix
  "${WL_AS_USER[@]}" "${variables[@]}" "$LAUNCHER_DIR/zibel-idle" "${arguments[@]}" 2>"$err" &
  LAUNCHER=$!
  STARTED_PIDS+=("$LAUNCHER")
}

fail() { echo "FAILED: $*" >&2; exit 1; }

# The stand-ins for the desktop's services and for applications (zibel-fake-services), fed
# through a pipe, a line of answer for each line told:
# stand_in NAME DIR [PREFIX...] -- COMMAND...: starts COMMAND (after PREFIX: the user to run it
# as), its input from a pipe, its output in DIR/NAME.out and DIR/NAME.err, and waits for its first
# line, that it is ready.
# tell NAME LINE: sends LINE and waits for its answer, the next line, which it sets in `answer`.
declare -A STAND_IN_FD STAND_IN_PID STAND_IN_TOLD STAND_IN_DIR
stand_in() {
  local name="$1" dir="$2" prefix=() fd
  shift 2
  while [ "$1" != -- ]; do prefix+=("$1"); shift; done
  shift
  mkfifo "$dir/$name.in"
  "${prefix[@]}" "$@" <"$dir/$name.in" >"$dir/$name.out" 2>"$dir/$name.err" &
  STAND_IN_PID[$name]=$!
  STARTED_PIDS+=("$!")
  exec {fd}>"$dir/$name.in"
  STAND_IN_FD[$name]=$fd
  STAND_IN_TOLD[$name]=0
  STAND_IN_DIR[$name]=$dir
  stand_in_said "$name" 1 || fail "the stand-in $name ($*) did not start: $(cat "$dir/$name.err")"
}
tell() {
  local name="$1"
  echo "$2" >&"${STAND_IN_FD[$name]}"
  STAND_IN_TOLD[$name]=$((STAND_IN_TOLD[$name] + 1))
  stand_in_said "$name" $((STAND_IN_TOLD[$name] + 1)) ||
    fail "$name did not take '$2': $(cat "${STAND_IN_DIR[$name]}/$name.err")"
  answer=$(tail -n 1 "${STAND_IN_DIR[$name]}/$name.out")
}
# stand_in_said NAME N: it has written N lines, within 10 s, and is still there.
stand_in_said() {
  local out="${STAND_IN_DIR[$1]}/$1.out" deadline=$(($(now_ms) + 10000))
  until [ "$(grep -c . "$out")" -ge "$2" ]; do
    process_alive "${STAND_IN_PID[$1]}" && [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# covered: the saver covers the whole output (no pixel of the compositor's background shows).
covered() { wl_shot "$WL_RUNTIME/covered.ppm" && [ "$(background_pixels "$WL_RUNTIME/covered.ppm")" = 0 ]; }

# saver_of PID: the PID of the process's child, if it has one.
saver_of() { ps -o pid= --ppid "$1" | tr -d ' ' | head -n 1; }

# savers_of PID: the PIDs of all its children, one a line.
savers_of() { ps -o pid= --ppid "$1" | tr -d ' '; }

# output_of PID: the output a saver was told is its own (ZIBEL_OUTPUT in its environment).
output_of() { tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | sed -n 's/^ZIBEL_OUTPUT=//p'; }

# saver_on OUTPUT: the PID of LAUNCHER's saver on that output, if there is one.
saver_on() {
  local pid
  for pid in $(savers_of "$LAUNCHER"); do
    [ "$(output_of "$pid")" = "$1" ] && { echo "$pid"; return 0; }
  done
  return 1
}

# wait_for_savers N SECONDS: waits until LAUNCHER has N savers, each on an output of its own;
# sets SAVERS to their PIDs.
wait_for_savers() {
  local deadline=$(($(now_ms) + $2 * 1000)) pid outputs
  while :; do
    SAVERS=($(savers_of "$LAUNCHER"))
    outputs="$(for pid in "${SAVERS[@]}"; do output_of "$pid"; done | sort -u | wc -l)"
    [ "${#SAVERS[@]}" -eq "$1" ] && [ "$outputs" -eq "$1" ] && return 0
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# wait_for_saver SECONDS [NOT_PID] [CHECK]: waits for a saver of LAUNCHER other than NOT_PID
# (and for CHECK to hold, if given); sets SAVER.
wait_for_saver() {
  local deadline=$(($(now_ms) + $1 * 1000))
  while :; do
    SAVER="$(saver_of "$LAUNCHER")"
    if [ -n "$SAVER" ] && [ "$SAVER" != "${2:-}" ] && { [ -z "${3:-}" ] || "$3"; }; then return 0; fi
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# no_saver_for MS: LAUNCHER starts no saver for that long.
no_saver_for() {
  local deadline=$(($(now_ms) + $1))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    [ -z "$(saver_of "$LAUNCHER")" ] || return 1
    sleep 0.05
  done
}

# asleep_for_ten_seconds WHAT: with every monitor asleep, LAUNCHER neither starts a saver nor
# wakes up at all for ten seconds (read from its scheduler's count of switches).
asleep_for_ten_seconds() {
  local before after
  sleep 0.5
  before=$(process_wakes "$LAUNCHER")
  sleep 10
  after=$(process_wakes "$LAUNCHER")
  [ -z "$(savers_of "$LAUNCHER")" ] || fail "a saver started while $1"
  echo "$1: no saver for 10 s; zibel-idle woke $((after - before)) times"
  [ "$after" -eq "$before" ] || fail "zibel-idle woke while $1"
}
