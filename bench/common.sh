# Shared by the benches (sourced, bash).

# build_ticklog: the saver built with -DZIBEL_TICK_LOG=ON, which prints every timer delivery at
# exit (src/posix/tick_log.hpp), as build/ticklog/zibel; one tree for every bench. From the root.
build_ticklog() {
  cmake -S . -B build/ticklog -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIBEL_TESTS=OFF \
    -DZIBEL_TICK_LOG=ON >/dev/null
  cmake --build build/ticklog --target zibel >/dev/null
}

# saver_memory_kb PID: "buffers count cursor private hwm": the resident shared-memory buffers in
# kB (the saver's memfd mappings) and how many there are, the resident part of the cursor theme
# (libwayland-cursor's memfd), the private memory outside both (a shared mapping's pages count as
# private while the compositor has not touched them, so those are left out), and the peak
# resident set, in kB (/proc/PID/smaps and status).
saver_memory_kb() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { buffer = ($0 ~ /memfd:zibel/); cursor = ($0 ~ /memfd:wayland-cursor/); count += buffer }
    /^Rss:/ && buffer { buffers += $2 }
    /^Rss:/ && cursor { cursors += $2 }
    /^Private_(Clean|Dirty):/ && !buffer && !cursor { private += $2 }
    END { printf "%d %d %d %d", buffers, count, cursors, private }' "/proc/$1/smaps"
  awk '/^VmHWM:/ { printf " %d\n", $2 }' "/proc/$1/status"
}

# run_ns PID: nanoseconds the process has spent on a CPU, all its threads (schedstat: the
# tick-sampled utime and stime are coarse for a process that runs ~50 us at a time).
# (%.0f: mawk's %d stops at 2^31, 2.1 s.)
run_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }

# The tick cadence, from the log of a -DZIBEL_TICK_LOG=ON build (src/posix/tick_log.hpp).
#
# tick_stats LOG: prints the drawer's and eraser's tick counts against the drawer ticks due by
# the end, the mean, p50 and p99 of the drawer's tick intervals, the drift of the last tick
# from the ideal 25 ms grid, the holes in its grid of due times, and the latest delivery after a
# due time.
tick_stats() {
  local intervals
  intervals="$(mktemp)"
  grep '^zibel-ticks ' "$1" | awk -v intervals="$intervals" '
    $2 == "enabled" { start = $3; next }
    $2 == "end" { end = $3; next }
    $2 == 1 { n++; due[n] = $3; at[n] = $4 }
    $2 == 2 { n2++ }
    END {
      for (i = 2; i <= n; i++) print (at[i] - at[i - 1]) / 1e6 > intervals
      close(intervals)
      sum = 0; for (i = 2; i <= n; i++) sum += at[i] - at[i - 1]
      ideal_last = start + n * 25e6
      printf "ticks: drawer %d, eraser %d; drawer ticks due by the end %d\n", n, n2, int((end - start) / 25e6)
      printf "tick interval mean %.4f ms\n", sum / (n - 1) / 1e6
      printf "drift at the end: last tick delivered %.3f ms after its place on the ideal grid (due-time shift %.3f ms)\n", \
        (at[n] - ideal_last) / 1e6, (due[n] - ideal_last) / 1e6
      # A lost tick leaves a hole in the grid of due times (so does a shift after a stall).
      holes = 0; for (i = 2; i <= n; i++) if (due[i] - due[i - 1] > 25e6) holes++
      printf "holes in the drawer'"'"'s grid of due times: %d (the last tick due may fall at the wake-up that ends the program)\n", holes
      worst = 0; for (i = 1; i <= n; i++) if (at[i] - due[i] > worst) { worst = at[i] - due[i]; which = i }
      printf "latest delivery after its due time %.3f ms (drawer tick %d, %.1f s in)\n", worst / 1e6, which, (due[which] - start) / 1e9
      late = 0; for (i = 1; i <= n; i++) if (at[i] - due[i] > 5e6) late++
      printf "drawer ticks delivered more than 5 ms late: %d\n", late
    }'
  sort -n "$intervals" | awk '{ v[NR] = $1 } END {
    printf "tick interval p99 %.4f ms, p50 %.4f ms, min %.4f ms, max %.4f ms\n", v[int(NR * 0.99)], v[int(NR * 0.5)], v[1], v[NR] }'
  rm -f "$intervals"
}
