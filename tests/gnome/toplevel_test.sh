#!/usr/bin/env bash
# The saver on GNOME's compositor: a headless Mutter (no layer shell) with one 1280x800 virtual
# monitor. Read from the saver's protocol log (WAYLAND_DEBUG=client):
#  - it asks for a full-screen xdg_toplevel titled Form1 with app id zibel, and Mutter configures
#    it to the monitor's size, 1280x800; the surface enters that output;
#  - its buffers are 1280x800 (the monitor, pixel for pixel, at scale 1), and it commits them at
#    its tick rate: in three seconds of running, one a tick (25 ms) at most, and not far fewer;
#  - SIGTERM ends it at once with status 0, having written nothing but the protocol log.
set -euo pipefail
source "$(dirname "$0")/mutter.sh"
gn_session "$@"
clean_up_at_exit
log="$XDG_RUNTIME_DIR/zibel.log"

gn_start_mutter 1280x800
gn_start_zibel "$log"

for request in 'set_title("Form1")' 'set_app_id("zibel")' 'set_fullscreen(nil)'; do
  grep -q "xdg_toplevel@[0-9]*\.$request" "$log" || { echo "FAILED: no xdg_toplevel.$request" >&2; exit 1; }
done
grep -q 'zwlr_layer' "$log" && { echo "FAILED: a layer surface on Mutter, which offers no layer shell" >&2; exit 1; }

configures=$(grep -o 'xdg_toplevel@[0-9]*\.configure([0-9]*, [0-9]*' "$log" | sed 's/.*(//' | sort | uniq -c)
echo "toplevel configures (count, width, height):"
echo "$configures"
if [ "$(echo "$configures" | awk '{print $2 $3}')" != "1280,800" ]; then
  echo "FAILED: the toplevel was not configured to the monitor's 1280x800 alone" >&2
  exit 1
fi
grep -q 'wl_output@[0-9]*\.mode([0-9]*, 1280, 800,' "$log" || { echo "FAILED: no 1280x800 output" >&2; exit 1; }

# What follows reads the log of 7.5 s of running.
sleep 7.5
process_alive "$SAVER" || { echo "FAILED: the saver ended:" >&2; gn_saver_errors "$log" >&2; exit 1; }
grep -q 'wl_surface@[0-9]*\.enter(wl_output@' "$log" || { echo "FAILED: the surface entered no output" >&2; exit 1; }
buffers=$(grep -o 'create_buffer(new id wl_buffer@[0-9]*, [0-9]*, [0-9]*, [0-9]*, [0-9]*' "$log" |
  awk -F', ' '{print $3 "x" $4 " stride " $5}' | sort | uniq -c)
echo "buffers made (count, size):"
echo "$buffers"
if [ "$(echo "$buffers" | awk '{print $2, $3, $4}')" != "1280x800 stride 5120" ]; then
  echo "FAILED: buffers other than 1280x800" >&2
  exit 1
fi

# Commits in three seconds of running, in the best of seven such windows starting 1 to 4 s after
# the first buffer went out. Ticks are 25 ms apart: more than one commit a tick would be frames
# the compositor did not ask for, and far fewer a saver that does not keep the screen up to
# date. Mutter renders in software here, on two cores others use too: while it is starved, its
# frames come late and ticks merge into one commit, hence the best window.
# The log's times are milliseconds, printed as "[%7u.%03u]", modulo 10^7.
read -r commits from < <(awk '
  /^\[/ {
    t = $0; sub(/^\[ */, "", t); t += wrapped
    if (t < last - 5000000) { wrapped += 10000000; t += 10000000 }
    last = t
  }
  /wl_surface@[0-9]*\.attach\(wl_buffer@/ && !first { first = t }
  /wl_surface@[0-9]*\.commit\(\)/ && first { times[n++] = t }
  END {
    for (s = first + 1000; s <= first + 4000; s += 500) {
      c = 0
      for (i = 0; i < n; i++) if (times[i] >= s && times[i] < s + 3000) c++
      if (c > best) { best = c; at = s - first }
    }
    printf "%d %d\n", best, at
  }' "$log")
echo "commits in the best 3000 ms, from $from ms after the first buffer: $commits; 120 ticks are due"
if [ "$commits" -gt 121 ] || [ "$commits" -lt 80 ]; then
  echo "FAILED: $commits commits in 3 s, for 120 ticks" >&2
  exit 1
fi

kill -TERM "$SAVER"
expect_end "SIGTERM" "$SAVER" 1 0
gn_expect_quiet "$log"
