# Shared by the scripts: where the repo is, and installing what is missing.
# Package lists live in scripts/packages.d/*.txt, one Debian package per line ('#' comments).

ZIBEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

zibel_packages() {
  cat "$ZIBEL_ROOT"/scripts/packages.d/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u
}

# Installs those of the packages named that are not installed yet (apt-get, as root or
# through sudo), with fresh package lists.
zibel_install_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # Packages of another architecture (libx11-dev:arm64) need it known to dpkg before the
  # lists are fetched; adding it again does no harm, but the check keeps the run quiet.
  local arch
  for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
    dpkg --print-foreign-architectures | grep -qx "$arch" || "${sudo[@]}" dpkg --add-architecture "$arch"
  done
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Installs the packages of every list that are not installed yet.
zibel_ensure_packages() {
  # shellcheck disable=SC2046  # one package per word
  zibel_install_missing $(zibel_packages)
}

zibel_build() {  # zibel_build PRESET
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$(nproc)"
}
