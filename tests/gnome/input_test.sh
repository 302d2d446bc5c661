#!/usr/bin/env bash
# Input on GNOME's compositor (a headless Mutter, 1280x800), through Mutter's remote-desktop
# service (zibel-mutter-remote), with a terminal open behind the saver: keys typed while the saver
# runs reach no application (Mutter gives the full-screen toplevel the keyboard focus) and do
# nothing; pointer motion and the wheel reach the saver's surface (its protocol log shows them)
# and do nothing; a press of the left, middle or right button ends it at once with status 0, and
# the keys go to the terminal again.
set -euo pipefail
source "$(dirname "$0")/mutter.sh"
gn_session "$@"
clean_up_at_exit
typed="$XDG_RUNTIME_DIR/typed"
log="$XDG_RUNTIME_DIR/zibel.log"

gn_start_mutter 1280x800
gn_start_remote
LANG=C.UTF-8 foot --app-id=keys sh -c "cat >'$typed'" >"$XDG_RUNTIME_DIR/foot.log" 2>&1 &
STARTED_PIDS+=("$!")

# type_word WORD: types WORD (lower-case letters) and Return on the virtual keyboard.
type_word() {
  local letter commands=()
  for letter in $(echo "$1" | grep -o .); do commands+=("key $(printf '0x%x' "'$letter")"); done
  gn_input "${commands[@]}" "key 0xff0d" "wait 300"
}
# The terminal takes a moment to map and take the focus: a word typed until it arrives.
deadline=$((SECONDS + 60))
until grep -q ready "$typed" 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || { echo "the terminal did not appear" >&2; cat "$XDG_RUNTIME_DIR/foot.log" >&2; exit 1; }
  type_word ready
done
# The virtual pointer joins the seat with its first motion: moved once before the saver starts,
# so that the saver is given a pointer as it maps.
gn_input "move 5 5"

for button in left middle right; do
  gn_start_zibel "$log"
  sleep 0.5
  type_word "during$button"
  # Escape, space and Tab: keys a saver might take as a request to end.
  gn_input "key 0xff1b" "key 0x20" "key 0xff09" "move 10 10" "wait 50" "move -300 40" "wait 50" \
    "wheel" "wait 50" "move 600 300" "wait 500"
  if ! process_alive "$SAVER"; then
    echo "FAILED: keys, motion or the wheel ended the saver:" >&2
    gn_saver_errors "$log" >&2
    exit 1
  fi
  if grep -q during "$typed"; then
    echo "FAILED: keys typed over the saver reached the terminal behind it" >&2
    exit 1
  fi
  motions=$(grep -c 'wl_pointer@[0-9]*\.motion(' "$log" || true)
  wheels=$(grep -c 'wl_pointer@[0-9]*\.axis(' "$log" || true)
  echo "$button: the saver was sent $motions pointer motions and $wheels wheel steps, and runs on"
  if [ "$motions" -lt 3 ] || [ "$wheels" -lt 2 ]; then
    echo "FAILED: the motion and the wheel did not reach the saver" >&2
    exit 1
  fi
  gn_input "click $button"
  expect_end "$button button" "$SAVER" 1 0
  gn_expect_quiet "$log"
  type_word "after$button"
  grep -q "after$button" "$typed" || { echo "FAILED: the keyboard did not come back after the saver" >&2; exit 1; }
done
echo "typed into the terminal: $(tr '\n' ' ' <"$typed")"
