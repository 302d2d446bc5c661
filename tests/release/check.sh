#!/usr/bin/env bash
# The release, as a user or a distribution would check it (scripts/test runs this):
#  - scripts/release refuses a tree with changes, with one line and no dist/;
#  - two release builds of HEAD, cloned into different directories and run one after the
#    other with another umask, time zone and locale, give the same bytes, file for file;
#  - SHA256SUMS verifies and names exactly the four artifacts;
#  - lintian finds no error and no warning in the .deb, nor desktop-file-validate in its
#    desktop entries;
#  - the manual pages in the .deb (zibel, zibel-idle) render with man, without a warning;
#  - the source archive holds exactly the commit's files.
# Works on committed files only: uncommitted changes of this checkout are not in the clones.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d /tmp/zibel-release.XXXXXX)"
trap 'rm -rf "$work"' EXIT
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
            "zibel_${version}_$(dpkg --print-architecture).deb" | LC_ALL=C sort)"
listed="$(awk '{print $2}' "$dist/SHA256SUMS" | LC_ALL=C sort)"
[ "$listed" = "$expected" ] || fail "SHA256SUMS lists $(echo $listed), not $(echo $expected)"
(cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not verify"
echo "ok: SHA256SUMS verifies the four artifacts"

deb="$dist/zibel_${version}_$(dpkg --print-architecture).deb"
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian found errors or warnings"; }
echo "ok: lintian: no error, no warning$(grep -c '^[IWE]:' "$work/lintian.log" | sed 's/^0$//; s/^[1-9].*/; for information:/')"
grep '^[IWE]:' "$work/lintian.log" | sed 's/^/    /' || true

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
