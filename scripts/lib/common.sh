# Shared by the scripts: where the repo is, and installing what is missing.
# Package lists live in scripts/packages.d/*.txt, one Debian package per line ('#' comments).

ZIBEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

zibel_packages() {
  cat "$ZIBEL_ROOT"/scripts/packages.d/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u
}

# Installs the packages of every list that are not installed yet (apt-get, as root).
zibel_ensure_packages() {
  local missing=()
  local pkg
  for pkg in $(zibel_packages); do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

zibel_build() {  # zibel_build PRESET
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$(nproc)"
}
