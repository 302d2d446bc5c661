# The web build's helpers for scripts/run and scripts/test (after lib/common.sh).

# puppeteer-core for the web tests, exactly as package-lock.json pins it. Install scripts are
# not run, and puppeteer-core has no browser to download: the tests use Debian's chromium.
zibel_web_node_modules() {
  local dir="$ZIBEL_ROOT/tests/web"
  # Debian's own nodejs comes without npm (a nodejs built elsewhere may bring its own).
  command -v npm >/dev/null || zibel_install_missing npm
  if [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then return 0; fi
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
}

# Builds the page, serves it on 127.0.0.1 and prints the URL. Without a display, also runs the
# saver in headless Chromium for a few seconds and saves a screenshot.
zibel_run_web() {
  zibel_ensure_packages
  zibel_build web >/dev/null
  local page="$ZIBEL_ROOT/build/web/page"
  # Globals: the exit trap runs after this function has returned.
  ZIBEL_WEB_LOG="$(mktemp)"
  node "$ZIBEL_ROOT/tests/web/serve.js" "$page" >"$ZIBEL_WEB_LOG" &
  ZIBEL_WEB_SERVER=$!
  trap 'kill "$ZIBEL_WEB_SERVER" 2>/dev/null; rm -f "$ZIBEL_WEB_LOG"' EXIT
  local url=""
  for _ in $(seq 50); do
    url="$(head -n 1 "$ZIBEL_WEB_LOG")"
    [ -n "$url" ] && break
    sleep 0.1
  done
  [ -n "$url" ] || { echo "The page server did not start." >&2; return 1; }
  echo "Zibel's page (build/web/page) is served at $url"
  echo "It also works opened straight from the folder: file://$page/index.html"
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    zibel_web_node_modules
    local shot="$ZIBEL_ROOT/build/web-screenshot.png"
    node "$ZIBEL_ROOT/tests/web/screenshot.js" "$url" "$shot"
    echo "Screenshot of the saver after 3 s in headless Chromium (1024x768): $shot"
    [ -t 0 ] || return 0
  fi
  echo "Serving until Ctrl-C."
  wait "$ZIBEL_WEB_SERVER"
}
