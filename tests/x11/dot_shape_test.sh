#!/usr/bin/env bash
# The host's dots are the X server's own round-capped wide line, pixel for pixel: checked on a
# 24-bit and a 16-bit screen, where the server fills through different pixel code.
set -euo pipefail
source "$(dirname "$0")/../harness/x_server.sh"
clean_up_at_exit

for depth in 24 16; do
  echo "--- depth $depth"
  zx_start_xvfb "640x480x$depth"
  "$ZIBEL_DOT_CHECK"
  clean_up
done
