#!/usr/bin/env bash
# The release, as a user or a distribution would check it (scripts/test runs this):
#  - scripts/release refuses a tree with changes, with one line and no dist/;
#  - two release builds of HEAD, cloned into different directories and run one after the
#    other with another umask, time zone and locale, give the same bytes, file for file;
#  - SHA256SUMS verifies and names exactly the other files of dist/;
#  - lintian finds no error and no warning in either .deb (amd64, arm64), nor
#    desktop-file-validate in the native one's desktop entries;
#  - the arm64 .deb holds arm64 programs and depends on exactly the arm64 packages that own the
#    libraries they load;
#  - the manual pages in the .deb (zibel, zibel-idle) render with man, without a warning;
#  - the source archive holds exactly the commit's files;
#  - the .rpms (x86_64, aarch64): rpmlint finds no error; they require only sonames, exactly those
#    their programs load, and rpm's own capabilities; installed with rpm --root, every file is
#    where Fedora looks for it, and the recipe built with openSUSE's macros puts them where
#    openSUSE looks; zibel from each root (the aarch64 one under qemu) shows on a private Xvfb
#    what the simulated window shows;
#  - the PKGBUILD carries the sum of the archive beside it, makepkg refuses the archive changed
#    by one byte, the committed .SRCINFO is the committed PKGBUILD's; the Arch package (the same
#    bytes from both builds) depends on the Arch packages that own the libraries its programs
#    load, holds its files in Arch's places, and its zibel shows the simulated window too.
# Works on committed files only: uncommitted changes of this checkout are not in the clones. The
# pictures are judged by this checkout's build/default/tests/harness/zibel-screen-check, which
# scripts/test builds before it runs this.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tests/harness/processes.sh"
work_folder
fail() { echo "FAILED: $*" >&2; exit 1; }
commit="$(git -C "$root" rev-parse HEAD)"
judge="$root/build/default/tests/harness/zibel-screen-check"
[ -x "$judge" ] || fail "no $judge to judge the pictures: build it first" \
  "(cmake --preset default && cmake --build --preset default --target zibel-screen-check)"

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
# dist/ (with its dot file, .SRCINFO) and the Arch package that scripts/release builds to check.
shopt -s dotglob
a=("$first"/dist/* "$first"/build/release/arch/*)
b=("$second"/dist/* "$second"/build/release/arch/*)
shopt -u dotglob
[ "${#a[@]}" -eq "${#b[@]}" ] || fail "the runs made different files: ${a[*]##*/} / ${b[*]##*/}"
differ=0
for file in "${a[@]}"; do
  name="${file#"$first"/}"
  if cmp -s "$file" "$second/$name"; then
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
            "zibel_${version}_$(dpkg --print-architecture).deb" "zibel_${version}_arm64.deb" \
            "zibel-$version-1.x86_64.rpm" "zibel-$version-1.aarch64.rpm" PKGBUILD .SRCINFO |
            LC_ALL=C sort)"
listed="$(awk '{print $2}' "$dist/SHA256SUMS" | LC_ALL=C sort)"
[ "$listed" = "$expected" ] || fail "SHA256SUMS lists $(echo $listed), not $(echo $expected)"
present="$(cd "$dist" && shopt -s dotglob && printf '%s\n' * | grep -vx SHA256SUMS | LC_ALL=C sort)"
[ "$present" = "$expected" ] || fail "dist/ holds $(echo $present), not $(echo $expected)"
(cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not verify"
echo "ok: SHA256SUMS verifies the $(wc -l <"$dist/SHA256SUMS") artifacts"

deb="$dist/zibel_${version}_$(dpkg --print-architecture).deb"
arm64_deb="$dist/zibel_${version}_arm64.deb"
for package in "$deb" "$arm64_deb"; do
  lintian --fail-on error,warning --display-info "$package" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian found errors or warnings in $(basename "$package")"; }
  echo "ok: lintian: $(basename "$package"): no error, no warning$(grep -c '^[IWE]:' "$work/lintian.log" | sed 's/^0$//; s/^[1-9].*/; for information:/')"
  grep '^[IWE]:' "$work/lintian.log" | sed 's/^/    /' || true
done

# needed DIR: the libraries that the ELF files under DIR load, one a line.
needed() {
  find "$1" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' sh {} \; -print |
    while read -r program; do readelf -d "$program"; done |
    sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort -u
}

# machine_of PROGRAM: the machine an ELF file is for, as readelf names it ("AArch64").
machine_of() { readelf -h "$1" | sed -n 's/^ *Machine: *//p'; }

# The arm64 package: its programs are arm64's, and its Depends names the arm64 packages (the
# multiarch ones installed here) that own the libraries those programs load, no more, no fewer.
[ "$(dpkg-deb -f "$arm64_deb" Architecture)" = arm64 ] || fail "the arm64 .deb is not Architecture: arm64"
dpkg-deb -x "$arm64_deb" "$work/arm64"
for program in "$work"/arm64/usr/bin/*; do
  [ "$(machine_of "$program")" = AArch64 ] || fail "$(basename "$program") in the arm64 .deb is not an arm64 program"
done
owners="$(needed "$work/arm64/usr/bin" | while read -r library; do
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
# --- The packages for Fedora, openSUSE and Arch.
archive="$dist/zibel-$version.tar.gz"

# layout HACKDIR CONFIGDIR: the files of every package, on a distribution whose xscreensaver runs
# its savers from HACKDIR and lists them from the config files in CONFIGDIR.
layout() {
  printf '%s\n' /usr/bin/zibel /usr/bin/zibel-idle "$1/zibel" "$2/zibel.xml" \
    /usr/share/applications/screensavers/zibel.desktop /usr/lib/systemd/user/zibel-idle.service \
    /usr/share/man/man1/zibel.1.gz /usr/share/man/man1/zibel-idle.1.gz \
    /usr/share/licenses/zibel/LICENSE | LC_ALL=C sort
}

# check_root NAME DIR HACKDIR CONFIGDIR: a package installed or unpacked in DIR holds the layout's
# files and no others, and they fit together: the saver's copy for xscreensaver is the saver, the
# theme and the unit name programs that are there, the config names Zibel, the pages unpack.
check_root() {
  local name="$1" dir="$2" hackdir="$3" configdir="$4" found exec
  found="$(cd "$dir" && find . -path ./var/lib/rpm -prune -o -type f -printf '/%P\n' | LC_ALL=C sort)"
  [ "$found" = "$(layout "$hackdir" "$configdir")" ] ||
    { diff <(layout "$hackdir" "$configdir") <(echo "$found") >&2 || true; fail "$name: the files are not where the distribution looks for them"; }
  cmp -s "$dir/usr/bin/zibel" "$dir$hackdir/zibel" && [ -x "$dir$hackdir/zibel" ] ||
    fail "$name: $hackdir/zibel is not the saver"
  for key in Exec TryExec; do
    exec="$(sed -n "s/^$key=//p" "$dir/usr/share/applications/screensavers/zibel.desktop")"
    [ "$exec" = "$hackdir/zibel" ] || fail "$name: the theme's $key is $exec, not $hackdir/zibel"
  done
  exec="$(sed -n 's/^ExecStart=//p' "$dir/usr/lib/systemd/user/zibel-idle.service")"
  [ -x "$dir$exec" ] || fail "$name: the unit starts $exec, which the package does not hold"
  grep -q '<screensaver name="zibel"' "$dir$configdir/zibel.xml" || fail "$name: $configdir/zibel.xml"
  gzip -t "$dir"/usr/share/man/man1/*.gz || fail "$name: a manual page does not unpack"
  echo "ok: $name: its $(echo "$found" | wc -l) files where the distribution looks for them (savers in $hackdir, configs in $configdir)"
}

# check_picture NAME PROGRAM [EMULATOR]: PROGRAM, on a private Xvfb, shows what the simulated
# window shows (tests/x11/ring_test.sh of the clone, the X11 picture test of the build).
check_picture() {
  ZIBEL_BIN="$2" ZIBEL_EMULATOR="${3:-}" ZIBEL_CHECK="$judge" env -u WAYLAND_DISPLAY \
    bash "$first/tests/x11/ring_test.sh" >"$work/picture.log" 2>&1 ||
    { cat "$work/picture.log"; fail "$1: its zibel does not show the simulated window"; }
  echo "ok: $1: zibel shows the simulated window on Xvfb (ticks $(sed -n 's/^matched_ticks=//p' "$work/picture.log" | paste -sd ' '))"
}

# rpm_root RPM: a fresh root with RPM installed by rpm, in Fedora's database folder.
rpm_root() {
  local dir
  dir="$(mktemp -d "$work/root.XXXXXX")"
  rpm --root "$dir" --dbpath /var/lib/rpm --initdb
  rpm --root "$dir" --dbpath /var/lib/rpm --force-debian --nodeps --ignorearch -i "$1" ||
    fail "rpm could not install $(basename "$1")"
  rpm --root "$dir" --dbpath /var/lib/rpm --nodeps -V zibel || fail "rpm -V: $(basename "$1") is not installed whole"
  echo "$dir"
}

rpmlint -c "$root/packaging/rpm/rpmlint.toml" "$dist"/*.rpm "$root/packaging/rpm/zibel.spec" >"$work/rpmlint.log" 2>&1 ||
  { cat "$work/rpmlint.log"; fail "rpmlint found errors"; }
grep -q ' 0 errors, ' "$work/rpmlint.log" || { cat "$work/rpmlint.log"; fail "rpmlint found errors"; }
echo "ok: rpmlint: the .rpms and their recipe: no error; for information:"
grep -E ': [WI]: ' "$work/rpmlint.log" | sort -u | sed 's/^/    /' || true

# The openSUSE branch of the recipe, built with what differs in openSUSE Leap 15's macros: it
# defines suse_version, its %_libexecdir is /usr/lib, and its %cmake_build hands its arguments
# to make.
suse="$("$first/packaging/rpm/make-rpm" "$archive" "$work/suse" \
          --define 'suse_version 1500' --define '_libexecdir /usr/lib' \
          --define 'cmake_build make -C %{__cmake_builddir} %{?_smp_mflags}')" || fail "the openSUSE build"

x86="Advanced Micro Devices X86-64"
for case in "Fedora x86_64|$dist/zibel-$version-1.x86_64.rpm|/usr/libexec/xscreensaver|/usr/share/xscreensaver/config|$x86|" \
            "Fedora aarch64|$dist/zibel-$version-1.aarch64.rpm|/usr/libexec/xscreensaver|/usr/share/xscreensaver/config|AArch64|qemu-aarch64-static" \
            "openSUSE x86_64|$suse|/usr/lib/xscreensaver|/etc/xscreensaver|$x86|"; do
  IFS='|' read -r name package hackdir configdir machine emulator <<<"$case"
  # What the package requires: library sonames and rpm's own capabilities (rpmlib(), rtld(), the
  # config() of its own %config files), nothing written by hand; and the sonames are exactly the
  # libraries its programs load.
  rpm -qp --requires "$package" >"$work/requires"
  if grep -vE '^(rpmlib\(.*\)( .*)?|rtld\(GNU_HASH\)|/bin/sh|config\(zibel\) = .*|[^ ()/]+\.so(\.[0-9]+)*\([^()]*\)\(64bit\))$' "$work/requires"; then
    fail "$name: the package requires the above, which is neither a soname nor rpm's own"
  fi
  dir="$(rpm_root "$package")"
  check_root "$name" "$dir" "$hackdir" "$configdir"
  for program in "$dir"/usr/bin/*; do
    [ "$(machine_of "$program")" = "$machine" ] || fail "$name: $(basename "$program") is not an $machine program"
  done
  requested="$(grep -E '\.so' "$work/requires" | sed 's/(.*//' | LC_ALL=C sort -u)"
  loaded="$(needed "$dir/usr")"
  [ "$requested" = "$loaded" ] || fail "$name: the package requires $(echo $requested); its programs load $(echo $loaded)"
  echo "ok: $name: requires the sonames its programs load, and rpm's own: $(echo $requested)"
  [ "$name" = "openSUSE x86_64" ] || check_picture "$name" "$dir/usr/bin/zibel" "$emulator"
done

# The PKGBUILD beside the archive: the committed one, with the archive's sum for the placeholder.
sum="$(sha256sum "$archive" | cut -d' ' -f1)"
grep -qx "sha256sums=('$sum')" "$dist/PKGBUILD" || fail "dist/PKGBUILD does not carry the archive's sha256 $sum"
grep -qx "	sha256sums = $sum" "$dist/.SRCINFO" || fail "dist/.SRCINFO does not carry the archive's sha256 $sum"
diff <(grep -v '^sha256sums=' "$first/packaging/arch/PKGBUILD") <(grep -v '^sha256sums=' "$dist/PKGBUILD") ||
  fail "dist/PKGBUILD is not the committed one"
# makepkg, as an unprivileged user in a folder of its own, reads .SRCINFO off the committed
# PKGBUILD, verifies the release's archive, and refuses it with one byte changed.
chmod 0755 "$work"
install -d -m 0700 -o nobody "$work/makepkg"
cp "$first/packaging/arch/PKGBUILD" "$work/makepkg/"
chown nobody "$work/makepkg/PKGBUILD"
as_nobody() {
  (cd "$work/makepkg" && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
     env -i PATH=/usr/bin:/bin HOME="$work/makepkg" LC_ALL=C.UTF-8 "$@" </dev/null)
}
as_nobody makepkg --printsrcinfo >"$work/srcinfo" || fail "makepkg --printsrcinfo"
diff "$first/packaging/arch/.SRCINFO" "$work/srcinfo" ||
  fail "packaging/arch/.SRCINFO is not the committed PKGBUILD's (makepkg --printsrcinfo >.SRCINFO)"
cp "$dist/PKGBUILD" "$archive" "$work/makepkg/"
chown nobody "$work/makepkg"/*
as_nobody makepkg --verifysource --nocolor >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log"; fail "makepkg does not verify the release's archive"; }
printf 'x' >>"$work/makepkg/zibel-$version.tar.gz"
if as_nobody makepkg --verifysource --nocolor >"$work/verify.log" 2>&1; then
  fail "makepkg verified an archive with a byte added"
fi
grep -q 'FAILED' "$work/verify.log" || { cat "$work/verify.log"; fail "makepkg refused the changed archive, but not for its sum"; }
echo "ok: PKGBUILD and .SRCINFO carry the archive's sha256, makepkg verifies it and refuses it changed; the committed .SRCINFO is the PKGBUILD's"

# The Arch package built from them: .PKGINFO, files, dependencies, picture.
package=("$first"/build/release/arch/zibel-"$version"-1-x86_64.pkg.tar.zst)
[ -f "${package[0]}" ] || fail "no Arch package zibel-$version-1-x86_64.pkg.tar.zst in build/release/arch"
mkdir "$work/arch"
tar --zstd -xf "${package[0]}" -C "$work/arch"
info() { sed -n "s/^$1 = //p" "$work/arch/.PKGINFO"; }
for field in "pkgname zibel" "pkgver $version-1" "arch x86_64" "license MIT"; do
  set -- $field
  [ "$(info "$1")" = "$2" ] || fail ".PKGINFO's $1 is $(info "$1"), not $2"
done
# Which Arch package ships each library a program may load.
declare -A arch_owner=([libc.so.6]=glibc [libm.so.6]=glibc [ld-linux-x86-64.so.2]=glibc
  [libX11.so.6]=libx11 [libXrandr.so.2]=libxrandr [libsystemd.so.0]=systemd-libs
  [libglib-2.0.so.0]=glib2 [libgio-2.0.so.0]=glib2 [libgobject-2.0.so.0]=glib2
  [libwayland-client.so.0]=wayland [libwayland-cursor.so.0]=wayland)
owners=()
for library in $(needed "$work/arch/usr"); do
  [ -n "${arch_owner[$library]:-}" ] || fail "the programs load $library: add the Arch package that ships it, here and to depends"
  owners+=("${arch_owner[$library]}")
done
owners="$(printf '%s\n' "${owners[@]}" | LC_ALL=C sort -u)"
[ "$(info depend | LC_ALL=C sort)" = "$owners" ] ||
  fail "the Arch package depends on $(echo $(info depend)); its programs load libraries of $(echo $owners)"
echo "ok: the Arch package's .PKGINFO: zibel $version-1 x86_64 MIT, depends on what its programs load: $(echo $owners)"
rm "$work/arch"/.BUILDINFO "$work/arch"/.MTREE "$work/arch"/.PKGINFO
check_root Arch "$work/arch" /usr/lib/xscreensaver /usr/share/xscreensaver/config
check_picture Arch "$work/arch/usr/bin/zibel"
echo "release checks passed"
