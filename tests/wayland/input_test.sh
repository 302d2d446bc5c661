#!/usr/bin/env bash
# Input on sway's headless output, with a terminal open behind the saver: keys typed while the
# saver runs reach no application (the layer surface takes the keyboard) and do nothing;
# pointer motion and the wheel do nothing; a press of the left, middle or right button ends the
# saver at once with status 0, and the keys go to the terminal again. The headless seat has no
# pointer of its own: zibel-wayland-pointer plugs in a virtual one.
set -euo pipefail
source "$(dirname "$0")/../harness/compositor.sh"
work_folder

wl_start_sway 640x480 1
typed="$WL_RUNTIME/typed"
wl_user_prefix
"${WL_AS_USER[@]}" LANG=C.UTF-8 foot --app-id=keys sh -c "cat >'$typed'" >"$work/foot.log" 2>&1 &
STARTED_PIDS+=("$!")
deadline=$((SECONDS + 20))
until wl_as_user swaymsg -t get_tree 2>/dev/null | grep -q '"app_id": "keys"'; do
  [ "$SECONDS" -lt "$deadline" ] || { echo "the terminal did not appear" >&2; cat "$work/foot.log" >&2; exit 1; }
  sleep 0.1
done

# type TEXT: types TEXT and a newline with a virtual keyboard. The first key after the keyboard
# appears can be lost while the terminal takes its keymap, so a throwaway one goes first.
type() {
  wl_as_user wtype "_$1
"
  sleep 0.5
}
type before
grep -q before "$typed" || { echo "FAILED: keys do not reach the terminal even without the saver" >&2; exit 1; }

for button in left middle right; do
  wl_start_zibel "$work/zibel.err"
  sleep 0.5
  type "during$button"
  wl_pointer 640x480 move 10 10 move 320 240 move 600 400 wheel move 300 200 wait 300
  if ! process_alive "$SAVER"; then
    echo "FAILED: keys, motion or the wheel ended the saver: $(cat "$work/zibel.err")" >&2
    exit 1
  fi
  if grep -q during "$typed"; then
    echo "FAILED: keys typed over the saver reached the terminal behind it" >&2
    exit 1
  fi
  wl_pointer 640x480 move 200 150 click "$button"
  expect_end "$button button" "$SAVER" 1 0
  [ ! -s "$work/zibel.err" ] || { echo "FAILED: stderr: $(cat "$work/zibel.err")" >&2; exit 1; }
  type "after$button"
  grep -q "after$button" "$typed" || { echo "FAILED: the keyboard did not come back after the saver" >&2; exit 1; }
done
echo "typed into the terminal: $(tr '\n' ' ' <"$typed")"
