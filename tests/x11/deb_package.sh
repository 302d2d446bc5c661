# The .deb of this build tree ($ZIBEL_BUILD_DIR), made, installed on this machine and purged
# again, for the tests that run the installed package under a daemon. Installing needs root.
# Sourced (bash) by xscreensaver_deb_test.sh and mate_screensaver_test.sh.

DEB_INSTALLED=no

# deb_need_root: ends the test as skipped (status 77, for CTest) unless it runs as root.
deb_need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: installing the package needs root"
    exit 77
  fi
}

# deb_make DIR: packaging/debian/make-deb's package of the build tree, made in DIR; sets `deb`
# to its path.
deb_make() {
  local make_deb
  make_deb="$(dirname "${BASH_SOURCE[0]}")/../../packaging/debian/make-deb"
  [ -n "${ZIBEL_BUILD_DIR:-}" ] || { echo "FAILED: ZIBEL_BUILD_DIR is not set" >&2; return 1; }
  deb="$("$make_deb" "$ZIBEL_BUILD_DIR" "$1" 2>"$1.log")" ||
    { cat "$1.log" >&2; echo "FAILED: make-deb" >&2; return 1; }
  echo "package: $(basename "$deb")"
}

# deb_install: installs `deb` with apt-get (--reinstall: a package of this version left by an
# interrupted run is replaced by this build's).
deb_install() {
  local log
  log="$(mktemp)"
  if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall \
       -o DPkg::Lock::Timeout=120 "$deb" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "FAILED: apt-get install" >&2
    return 1
  fi
  rm -f "$log"
  DEB_INSTALLED=yes
}

# deb_purge: purges the package if deb_install installed it, so that a second run starts alike;
# for the test's exit trap, whatever happened.
deb_purge() {
  [ "$DEB_INSTALLED" = yes ] || return 0
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=120 zibel >/dev/null ||
    echo "warning: could not purge zibel" >&2
  DEB_INSTALLED=no
}
