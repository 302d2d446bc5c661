#!/usr/bin/env bash
# The release, as a user or a distribution would check it (scripts/test runs this):
#  - scripts/release refuses a tree with changes, with one line and no dist/;
#  - two release builds of HEAD, cloned into different directories and run one after the
#    other with another umask, time zone and locale, give the same bytes, file for file;
#  - SHA256SUMS verifies and names exactly the five artifacts;
#  - lintian finds no error and no warning in either .deb (amd64, arm64), nor
#    desktop-file-validate in the native one's desktop entries;
#  - the arm64 .deb holds arm64 programs and depends on exactly the arm64 packages that own the
#    libraries they load;
#  - the manual pages in the .deb (zibel, zibel-idle) render with man, without a warning;
#  - the source archive holds exactly the commit's files.
# Works on committed files only: uncommitted changes of this checkout are not in the clones.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tests/harness/processes.sh"
work_folder
fail() { echo "FAILED: $*" >&2; exit 1; }
commit="$(git -C "$root" rev-parse HEAD)"

clone() {  # clone DIR: a checkout of this commit in DIR
  git clone -q --no-hardlinks "$root" "$1"
  git -C "$1" checkout -q --detach "$commit"
}

# --- A changed tree is refused.
clone "$work/dirty"
echo "// a local change" >>"$work/dirty/CMakeLists.txt"
if (cd "$work/dirty" && scripts/release) >"$work/dirty.out" 2>"$work/dirty.err"; then
  fail "scripts/release built a tree with changes"
fi
[ "$(wc -l <"$work/dirty.err")" -eq 1 ] && [ ! -s "$work/dirty.out" ] ||
  fail "the refusal is not one line: $(cat "$work/dirty.out" "$work/dirty.err")"
[ ! -e "$work/dirty/dist" ] || fail "a refused release left a dist/"
echo "ok: a changed tree is refused: $(cat "$work/dirty.err")"

# --- Two builds, apart in place and time, and in the settings a build could leak.
first="$work/a"
second="$work/second/build/place/b"
clone "$first"
clone "$second"
(cd "$first" && scripts/release) >"$work/first.log" 2>&1 || { cat "$work/first.log"; fail "the first release"; }
(cd "$second" && umask 077 && TZ=Pacific/Kiritimati LC_ALL=C scripts/release) >"$work/second.log" 2>&1 ||
  { cat "$work/second.log"; fail "the second release"; }
a=("$first"/dist/*)
b=("$second"/dist/*)
[ "${#a[@]}" -eq "${#b[@]}" ] || fail "the runs made different files: ${a[*]##*/} / ${b[*]##*/}"
differ=0
for file in "${a[@]}"; do
  name="${file##*/}"
  if cmp -s "$file" "$second/dist/$name"; then
    echo "ok: identical in both runs: $name ($(stat -c %s "$file") bytes)"
  else
    echo "FAIL: $name differs between the runs"
    differ=1
  fi
done
[ "$differ" -eq 0 ] || fail "the release is not reproducible"

# --- The artifacts.
dist="$first/dist"
version="$(sed -n 's/^version=//p' "$first/build/release/linux/zibel-version.txt")"
expected="$(printf '%s\n' "Zibel-$version-x64.msi" Zibel.scr "zibel-$version.tar.gz" \
            "zibel_${version}_$(dpkg --print-architecture).deb" "zibel_${version}_arm64.deb" |
            LC_ALL=C sort)"
listed="$(awk '{print $2}' "$dist/SHA256SUMS" | LC_ALL=C sort)"
[ "$listed" = "$expected" ] || fail "SHA256SUMS lists $(echo $listed), not $(echo $expected)"
(cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not verify"
echo "ok: SHA256SUMS verifies the five artifacts"

deb="$dist/zibel_${version}_$(dpkg --print-architecture).deb"
arm64_deb="$dist/zibel_${version}_arm64.deb"
for package in "$deb" "$arm64_deb"; do
  lintian --fail-on error,warning --display-info "$package" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian found errors or warnings in $(basename "$package")"; }
  echo "ok: lintian: $(basename "$package"): no error, no warning$(grep -c '^[IWE]:' "$work/lintian.log" | sed 's/^0$//; s/^[1-9].*/; for information:/')"
  grep '^[IWE]:' "$work/lintian.log" | sed 's/^/    /' || true
done

# The arm64 package: its programs are arm64's, and its Depends names the arm64 packages (the
# multiarch ones installed here) that own the libraries those programs load, no more, no fewer.
[ "$(dpkg-deb -f "$arm64_deb" Architecture)" = arm64 ] || fail "the arm64 .deb is not Architecture: arm64"
dpkg-deb -x "$arm64_deb" "$work/arm64"
loaded=()
for program in "$work"/arm64/usr/bin/*; do
  [ "$(readelf -h "$program" | sed -n 's/^ *Machine: *//p')" = AArch64 ] ||
    fail "$(basename "$program") in the arm64 .deb is not an arm64 program"
  mapfile -t -O "${#loaded[@]}" loaded < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done
owners="$(printf '%s\n' "${loaded[@]}" | sort -u | while read -r library; do
            # usrmerge: some are registered under /lib, some under /usr/lib
            dpkg -S "/usr/lib/aarch64-linux-gnu/$library" 2>/dev/null ||
              dpkg -S "/lib/aarch64-linux-gnu/$library" 2>/dev/null ||
              fail "no arm64 package owns $library"
          done | sed 's/:arm64: .*//' | LC_ALL=C sort -u)"
named="$(dpkg-deb -f "$arm64_deb" Depends | tr ',' '\n' | sed 's/ *(.*//; s/^ *//' | LC_ALL=C sort -u)"
[ "$owners" = "$named" ] || fail "the arm64 .deb depends on $(echo $named), its programs load $(echo $owners)"
echo "ok: the arm64 .deb's programs are arm64's and it depends on what they load: $(echo $named)"

dpkg-deb -x "$deb" "$work/deb"
# Lintian looks only at the entries directly in applications/, not at the screen-saver theme
# below it. Hints are allowed: a theme has only the reserved category Screensaver, and no main one.
entries=0
while IFS= read -r -d '' entry; do
  desktop-file-validate "$entry" >"$work/desktop.log" 2>&1 ||
    { cat "$work/desktop.log"; fail "desktop-file-validate"; }
  if grep -E ': (error|warning):' "$work/desktop.log"; then fail "desktop-file-validate warns"; fi
  entries=$((entries + 1))
  sed "s|$work/deb||; s/^/    /" "$work/desktop.log"
done < <(find "$work/deb/usr/share/applications" -name '*.desktop' -print0)
[ "$entries" -gt 0 ] || fail "the package has no screen-saver theme file"
echo "ok: desktop-file-validate: no error, no warning in $entries desktop entries"

for name in zibel zibel-idle; do
  page="$work/deb/usr/share/man/man1/$name.1.gz"
  [ -f "$page" ] || fail "the package has no $name(1)"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/man.txt" 2>"$work/man.err" ||
    { cat "$work/man.err"; fail "man could not render $name(1)"; }
  [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "$name(1) renders with warnings"; }
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT EXAMPLES; do
    grep -q "^$section" "$work/man.txt" || fail "$name(1) has no $section section"
  done
  echo "ok: $name(1) renders without a warning ($(wc -l <"$work/man.txt") lines)"
done

tar -tzf "$dist/zibel-$version.tar.gz" | grep -v '/$' | sed "s|^zibel-$version/||" | LC_ALL=C sort >"$work/archived"
git -C "$root" ls-tree -r --name-only "$commit" | LC_ALL=C sort >"$work/committed"
diff "$work/committed" "$work/archived" >/dev/null ||
  { diff "$work/committed" "$work/archived" | head; fail "the source archive is not the commit's files"; }
echo "ok: the source archive holds the commit's $(wc -l <"$work/committed") files"
echo "release checks passed"
