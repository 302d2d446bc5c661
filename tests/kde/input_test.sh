#!/usr/bin/env bash
# Input and ending on KWin, with a terminal open behind the saver and a fake pointer and
# keyboard (zibel-kwin-input, KWin's fake input protocol): keys typed while the saver runs reach
# no application (the layer surface takes the keyboard) and do nothing; pointer motion and the
# wheel do nothing; a press of the left, middle or right button ends the saver at once with
# status 0, and the keys go to the terminal again. SIGTERM (an idle daemon's way to stop it)
# ends it with status 0; KWin killed under it, with one line on stderr and status 1.
source "$(dirname "$0")/kwin.sh"
kde_session "$@"
set -euo pipefail
work_folder

kde_start_kwin 1280x800 1
kde_start_input
typed="$KDE_DIR/typed"
printf '#!/bin/sh\nexec cat >"%s"\n' "$typed" >"$KDE_DIR/keys.sh"
chmod +x "$KDE_DIR/keys.sh"
"${KDE_AS_CLIENT[@]}" weston-terminal --shell="$KDE_DIR/keys.sh" >"$work/terminal.log" 2>&1 &
STARTED_PIDS+=("$!")

# typed WORD MS: true once WORD is in what the terminal got, within MS milliseconds.
typed() {
  local deadline=$(($(now_ms) + $2))
  until grep -q "$1" "$typed" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
# The terminal takes keys once it is up and focused: until then they are lost.
deadline=$((SECONDS + 30))
until kde_input "type before" && typed before 500; do
  [ "$SECONDS" -lt "$deadline" ] || { echo "FAILED: keys do not reach the terminal even without the saver" >&2; cat "$work/terminal.log" >&2; exit 1; }
done

# saver_up: the saver's first picture covers the background.
saver_up() {
  local deadline=$((SECONDS + 20))
  until kde_shot "$work/up.ppm" && [ "$(kde_colour "$work/up.ppm" 0 0)" = "0,0,0" ]; do
    process_alive "$SAVER" || { echo "FAILED: the saver ended: $(cat "$work/zibel.err")" >&2; return 1; }
    [ "$SECONDS" -lt "$deadline" ] || { echo "FAILED: the saver did not appear" >&2; return 1; }
    sleep 0.1
  done
}

for button in left middle right; do
  kde_start_zibel "$work/zibel.err"
  saver_up
  kde_input "type during$button" "move 10 10" "move 640 400" wheel "move 1270 790" "move 300 200"
  sleep 0.3
  process_alive "$SAVER" || { echo "FAILED: keys, motion or the wheel ended the saver: $(cat "$work/zibel.err")" >&2; exit 1; }
  if typed during 0; then
    echo "FAILED: keys typed over the saver reached the terminal behind it" >&2
    exit 1
  fi
  kde_input "click $button"
  expect_end "$button button" "$SAVER" 1 0
  [ ! -s "$work/zibel.err" ] || { echo "FAILED: stderr: $(cat "$work/zibel.err")" >&2; exit 1; }
  kde_input "type after$button"
  typed "after$button" 3000 || { echo "FAILED: the keyboard did not come back after the saver" >&2; exit 1; }
done
echo "typed into the terminal: $(tr '\n' ' ' <"$typed")"

kde_start_zibel "$work/zibel.err"
saver_up
kill -TERM "$SAVER"
expect_end "SIGTERM" "$SAVER" 1 0
[ ! -s "$work/zibel.err" ] || { echo "FAILED: stderr: $(cat "$work/zibel.err")" >&2; exit 1; }

# Last, as it takes KWin away.
kde_start_zibel "$work/lost.err"
saver_up
kill -KILL "$KWIN_PID"
expect_end "KWin killed" "$SAVER" 1 1 "$work/lost.err"
