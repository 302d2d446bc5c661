#!/usr/bin/env bash
# bench/wayland/memory.sh [COMPOSITOR...]: the memory one Wayland saver holds, on each compositor
# named (default: sway kwin mutter), for a monitor of 1920x1080 and of 3840x2160 physical
# pixels, each at scale 1 and 2: its shared-memory buffers (how many, and their resident kB), the
# cursor theme it loaded, its private memory outside the buffers, and its peak resident set
# (bench/common.sh's saver_memory_kb), read 4 s after it started, with a pointer on the seat as
# a desktop has one. zibel-idle runs one such saver on every output: a second monitor adds as
# much again.
#
# sway runs headless (pixman) as `nobody`; KWin on its virtual backend and Mutter headless, each
# in a session bus of its own (their tests' harnesses). Mutter's scale is set through its
# DisplayConfig (ApplyMonitorsConfig, for the session only).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/lib/common.sh"
source "$root/bench/common.sh"
cd "$root"

SIZES=(1920x1080 3840x2160)
SCALES=(1 2)

# report COMPOSITOR SIZE SCALE PID
report() {
  local buffers count cursor private hwm
  read -r buffers count cursor private hwm <<<"$(saver_memory_kb "$4")"
  printf '%-7s %-10s scale %s  buffers %d (%6d kB)  cursor %5d kB  private %5d kB  shm+private %6d kB  max RSS %6d kB\n' \
    "$1" "$2" "$3" "$count" "$buffers" "$cursor" "$private" $((buffers + cursor + private)) "$hwm"
}

# each_size COMPOSITOR: for each size and scale, start_saver SIZE SCALE (the compositor and the
# saver, SAVER), the report 4 s later, and stop_saver.
each_size() {
  local size scale
  for size in "${SIZES[@]}"; do
    for scale in "${SCALES[@]}"; do
      start_saver "$size" "$scale"
      sleep 4
      report "$1" "$size" "$scale" "$SAVER"
      stop_saver
    done
  done
}

on_sway() {
  source "$root/tests/harness/compositor.sh"
  work_folder
  ZIBEL_POINTER="$root/build/default/tests/wayland/zibel-wayland-pointer"
  ZIBEL_BIN="$root/build/default/zibel"
  local pointer
  wl_stage pointer "$ZIBEL_POINTER"
  start_saver() {
    wl_start_sway "$1" "$2"
    wl_user_prefix
    "${WL_AS_USER[@]}" "$pointer" "$((${1%x*} / $2))x$((${1#*x} / $2))" wait 8000 2>/dev/null &
    STARTED_PIDS+=("$!")
    sleep 0.5
    wl_start_zibel "$work/zibel.err"
  }
  stop_saver() { stop_processes "$SAVER" "$WL_COMPOSITOR_PID"; }
  each_size sway
}

on_kwin() {
  source "$root/tests/kde/kwin.sh"
  kde_session kwin
  work_folder
  ZIBEL_KWIN_SHOT="$root/build/default/tests/kde/zibel-kwin-shot"
  ZIBEL_KWIN_INPUT="$root/build/default/tests/kde/zibel-kwin-input"
  ZIBEL_BIN="$root/build/default/zibel"
  start_saver() {
    kde_start_kwin "$((${1%x*} / $2))x$((${1#*x} / $2))" "$2"
    kde_start_input
    kde_start_zibel "$work/zibel.err"
  }
  stop_saver() { stop_processes "$SAVER" "$KDE_INPUT_PID" "$KWIN_PID"; }
  each_size kwin
}

on_mutter() {
  source "$root/tests/gnome/mutter.sh"
  gn_session mutter
  clean_up_at_exit
  ZIBEL_MUTTER_REMOTE="$root/build/default/tests/gnome/zibel-mutter-remote"
  start_saver() {
    local serial
    gn_start_mutter "$1"
    if [ "$2" != 1 ]; then
      serial=$(gdbus call --session --dest org.gnome.Mutter.DisplayConfig --object-path /org/gnome/Mutter/DisplayConfig \
        --method org.gnome.Mutter.DisplayConfig.GetCurrentState | sed -n 's/^(uint32 \([0-9]*\),.*/\1/p')
      gdbus call --session --dest org.gnome.Mutter.DisplayConfig --object-path /org/gnome/Mutter/DisplayConfig \
        --method org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig "$serial" 1 \
        "[(0, 0, $2.0, 0, true, [('Meta-0', '$1@60.000', @a{sv} {})])]" '@a{sv} {}' >/dev/null
    fi
    gn_start_remote
    gn_input "move 5 5"
    "$root/build/default/zibel" 2>"$XDG_RUNTIME_DIR/zibel.err" &
    SAVER=$!
    STARTED_PIDS+=("$SAVER")
  }
  stop_saver() { stop_processes "$SAVER" "$REMOTE_PID" "$MUTTER_PID"; }
  each_size mutter
}

# Inside a compositor's session (kde_session and gn_session run this script again there).
case "${1:-}" in
  kwin) [ "${ZIBEL_KDE_SESSION:-}" != 1 ] || { on_kwin; exit; } ;;
  mutter) [ -z "${ZIBEL_GNOME_SESSION:-}" ] || { on_mutter; exit; } ;;
esac

zibel_build default >/dev/null
echo "commit $(git rev-parse --short HEAD); the saver's memory 4 s after its start"
compositors=("$@")
[ "${#compositors[@]}" -gt 0 ] || compositors=(sway kwin mutter)
for one in "${compositors[@]}"; do
  case "$one" in
    sway | kwin | mutter) ("on_$one") ;;
    *) echo "no such compositor: $one (sway, kwin, mutter)" >&2; exit 2 ;;
  esac
done
