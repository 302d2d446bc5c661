#!/usr/bin/python3
"""The MSI under Wine, as an administrator and a user would meet it: silent installs with and
without SETSCREENSAVER, the file in the 64-bit system folder, the entry in the installed
programs, the screen saver value, Zibel.scr started from the system folder, uninstalls that
leave the registry and the disk as they were, and an upgrade from an older build (and no
downgrade back to it).

Usage: msi_test.py STATE_DIR BUILD_DIR OLDER_BUILD_DIR
BUILD_DIR and OLDER_BUILD_DIR are Windows build trees (Zibel.scr, zibel-version.txt) of this
version and of an older one; packaging/windows/make-msi makes the two installers from them.
"""
import os
import subprocess
import sys
import tempfile

import saver_e2e
import winetest

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_MSI = os.path.join(HERE, "..", "..", "packaging", "windows", "make-msi")
DESKTOP = r"HKCU\Control Panel\Desktop"
KEPT = r"HKCU\Software\Zibel"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
INSTALLED = r"C:\windows\system32\Zibel.scr"
PREVIOUS = r"C:\windows\system32\previous.scr"
# Windows Installer makes its own bookkeeping keys and folder on first use and keeps them,
# empty, after the last product goes: they are the installer's, not ours.
INSTALLER_KEYS = (r"HKEY_LOCAL_MACHINE\Software\Classes\Installer",
                  r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Installer")
# Wine's display driver writes its adapters here anew whenever a process opens the display.
WINE_DISPLAY_KEYS = r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Video"

check = saver_e2e.check


class Wine:
    def __init__(self, state_dir):
        self.state_dir = state_dir
        self.env = winetest.load_env(state_dir)
        self.drive_c = os.path.join(self.env["WINEPREFIX"], "drive_c")

    def run(self, *args, timeout=120):
        return winetest.run(self.env, [winetest.WINE, *args], timeout)

    def msiexec(self, *args):
        r = self.run("msiexec", *args, "/qn")
        return r.returncode

    def query(self, key, *options, timeout=30):
        """`reg query` as {key: {value name: data}}, or None if the key does not exist."""
        r = self.run("reg", "query", key, *options, timeout=timeout)
        if r.returncode != 0:
            return None
        entries, values = {}, None
        for line in r.stdout.replace("\r", "").splitlines():
            if line.startswith("HKEY_"):
                values = entries.setdefault(line, {})
            elif line.startswith("    ") and values is not None:
                parts = line.strip().split("    ")
                values[parts[0]] = parts[2] if len(parts) > 2 else ""
        return entries

    def reg(self, key, name=None):
        """{value name: data} of a key (None if it does not exist), or one value's data."""
        entries = self.query(key)
        if entries is None:
            return None
        values = next(iter(entries.values()), {})
        return values if name is None else values.get(name)

    def set_saver(self, path):
        if path is None:
            self.run("reg", "delete", DESKTOP, "/v", "SCRNSAVE.EXE", "/f", timeout=30)
        else:
            self.run("reg", "add", DESKTOP, "/v", "SCRNSAVE.EXE", "/t", "REG_SZ", "/d", path, "/f",
                     timeout=30)

    def saver(self):
        return self.reg(DESKTOP, "SCRNSAVE.EXE")

    def products(self):
        """The installed-programs entries named Zibel: {key: values}."""
        entries = self.query(UNINSTALL, "/s", timeout=60) or {}
        return {k: v for k, v in entries.items() if v.get("DisplayName") == "Zibel"}

    def snapshot(self):
        """The registry (HKLM, HKCU) as key -> sorted value lines, and every path on drive C."""
        keys = {}
        for hive in ("HKLM", "HKCU"):
            path = os.path.join(self.state_dir, f"snapshot-{hive}.reg")
            self.run("reg", "export", hive, winepath(path), "/y", timeout=120)
            with open(path, encoding="utf-16") as f:
                key = None
                for line in f.read().splitlines():
                    if line.startswith("[") and line.endswith("]"):
                        key = line[1:-1]
                        keys[key] = []
                    elif line.strip() and key:
                        keys[key].append(line)
            os.remove(path)
        files = set()
        for top, dirs, names in os.walk(self.drive_c):
            for name in dirs + names:
                files.add(os.path.relpath(os.path.join(top, name), self.drive_c))
        return {k: sorted(v) for k, v in keys.items()}, files


def winepath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def left_behind(before, after, drive_c):
    """What `after` has that `before` had not (or lost), past the installer's own empty
    bookkeeping."""
    (keys0, files0), (keys1, files1) = before, after
    changes = []
    for key in sorted(set(keys0) | set(keys1)):
        old, new = keys0.get(key), keys1.get(key)
        if old == new or key.startswith(WINE_DISPLAY_KEYS):
            continue
        if old is None and not new and key.startswith(INSTALLER_KEYS):
            continue
        changes.append(f"{key}: {old} -> {new}")
    for path in sorted(files0 ^ files1):
        if path == os.path.join("windows", "Installer") and path in files1 and \
                not os.listdir(os.path.join(drive_c, path)):
            continue
        changes.append(f"{'added' if path in files1 else 'removed'}: C:\\{path}")
    return changes


def make_msi(build_dir, out_dir):
    r = subprocess.run(["/usr/bin/python3", MAKE_MSI, build_dir, out_dir], capture_output=True,
                       text=True, timeout=120)
    if r.returncode != 0:
        sys.exit(f"make-msi {build_dir} failed:\n{r.stderr}")
    return r.stdout.strip()


def version_of(build_dir):
    """The version the installed programs show for a build: MAJOR.MINOR.0.REVISION installs
    as MAJOR.MINOR.REVISION, the three fields Windows Installer compares."""
    with open(os.path.join(build_dir, "zibel-version.txt")) as f:
        version = dict(line.strip().split("=", 1) for line in f if "=" in line)["version"]
    major, minor, _, revision = version.split(".")
    return f"{major}.{minor}.{revision}"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    wine = Wine(sys.argv[1])
    build, older_build = sys.argv[2], sys.argv[3]
    out = tempfile.mkdtemp(dir=sys.argv[1], prefix="msi-")
    msi, older_msi = make_msi(build, os.path.join(out, "new")), make_msi(older_build, os.path.join(out, "old"))
    scr, older_scr = read(os.path.join(build, "Zibel.scr")), read(os.path.join(older_build, "Zibel.scr"))
    installed = os.path.join(wine.drive_c, "windows", "system32", "Zibel.scr")
    wow64_copy = os.path.join(wine.drive_c, "windows", "syswow64", "Zibel.scr")

    def installed_bytes():
        return read(installed) if os.path.exists(installed) else None

    wine.set_saver(PREVIOUS)
    baseline = wine.snapshot()

    def nothing_left(what):
        changes = left_behind(baseline, wine.snapshot(), wine.drive_c)
        check(not changes, f"{what}: nothing left behind" +
              (":\n  " + "\n  ".join(changes[:20]) if changes else ""))

    # A plain silent install: the file, the entry, and the user's saver untouched.
    check(wine.msiexec("/i", winepath(msi)) == 0, "msiexec /i /qn exits with 0")
    check(installed_bytes() == scr and not os.path.exists(wow64_copy),
          "Zibel.scr is in the 64-bit system folder (system32, not syswow64), byte for byte")
    entries = wine.products()
    entry = next(iter(entries.values()), {})
    check(len(entries) == 1 and entry.get("DisplayVersion") == version_of(build)
          and entry.get("Publisher") == "Zibel developers"
          and entry.get("UninstallString", "").lower().startswith("msiexec.exe /x{"),
          f"one entry in the installed programs, version {version_of(build)}, with an uninstall command: {entries}")
    check(wine.saver() == PREVIOUS and wine.reg(KEPT) is None,
          f"without SETSCREENSAVER the user's saver stays {PREVIOUS}: {wine.saver()}, "
          f"{KEPT}: {wine.reg(KEPT)}")

    # Started from the system folder as the Screen Saver Settings start it: the animation,
    # and a click ends it.
    saver_e2e.show_and_click(wine.state_dir, wine.env, winetest.Screen(wine.env), INSTALLED, ["/s"])

    # Uninstalling with the entry's own command, as Programs and Features does.
    command = entry.get("UninstallString", "msiexec.exe /x{}").split()
    check(wine.msiexec("/x", command[1][2:]) == 0, f"the entry's uninstall command ({' '.join(command)}) exits with 0")
    check(installed_bytes() is None and not wine.products(), "uninstalled: no file, no entry")
    nothing_left("plain install and uninstall")

    # SETSCREENSAVER=1, over a chosen saver and over none: Zibel while installed, and what
    # was there before once it is gone.
    for before in (PREVIOUS, None):
        wine.set_saver(before)
        check(wine.msiexec("/i", winepath(msi), "SETSCREENSAVER=1") == 0,
              f"msiexec /i SETSCREENSAVER=1 (saver before: {before}) exits with 0")
        check(wine.saver() == INSTALLED, f"Zibel is the user's saver: {wine.saver()}")
        check(wine.msiexec("/x", winepath(msi)) == 0, "msiexec /x exits with 0")
        check(wine.saver() == before, f"uninstalled: the saver is {before} again: {wine.saver()}")
        wine.set_saver(PREVIOUS)
        nothing_left(f"install with SETSCREENSAVER=1 over {before}, uninstall")

    # A saver the user picks after the install is theirs: uninstalling leaves it.
    other = r"C:\windows\system32\other.scr"
    wine.msiexec("/i", winepath(msi), "SETSCREENSAVER=1")
    wine.set_saver(other)
    wine.msiexec("/x", winepath(msi))
    check(wine.saver() == other, f"a saver chosen after the install stays chosen: {wine.saver()}")
    wine.set_saver(PREVIOUS)
    nothing_left("install with SETSCREENSAVER=1, user's own choice, uninstall")

    # An upgrade from an older build that chose Zibel: one copy, one entry, the new version,
    # Zibel still chosen, and the saver from before it all still kept for the uninstall.
    check(older_scr != scr, "the older build's Zibel.scr differs from this one (its version record)")
    check(wine.msiexec("/i", winepath(older_msi), "SETSCREENSAVER=1") == 0, "the older MSI installs")
    older_versions = [e.get("DisplayVersion") for e in wine.products().values()]
    check(older_versions == [version_of(older_build)], f"the older version is installed: {older_versions}")
    check(wine.msiexec("/i", winepath(msi)) == 0, "this MSI installs over it")
    entries = wine.products()
    versions = [e.get("DisplayVersion") for e in entries.values()]
    check(versions == [version_of(build)],
          f"one entry, the new version: {older_versions} -> {versions}")
    check(installed_bytes() == scr and not os.path.exists(wow64_copy),
          "one Zibel.scr, the new one")
    check(wine.saver() == INSTALLED and wine.reg(KEPT, "PreviousScreenSaver") == PREVIOUS,
          f"Zibel still chosen, {PREVIOUS} still kept: {wine.saver()}, {wine.reg(KEPT)}")
    code = wine.msiexec("/i", winepath(older_msi))
    check(code != 0 and [e.get("DisplayVersion") for e in wine.products().values()] == versions
          and installed_bytes() == scr, f"the older MSI refuses to go over it (exit code {code})")
    check(wine.msiexec("/x", winepath(msi)) == 0, "msiexec /x of the upgrade exits with 0")
    check(wine.saver() == PREVIOUS, f"uninstalled: the saver is {PREVIOUS} again: {wine.saver()}")
    nothing_left("upgrade and uninstall")

    # The user moved on from Zibel before the upgrade: the new version does not take it back.
    wine.msiexec("/i", winepath(older_msi), "SETSCREENSAVER=1")
    wine.set_saver(other)
    wine.msiexec("/i", winepath(msi))
    check(wine.saver() == other and wine.reg(KEPT) is None,
          f"an upgrade after the user chose another saver leaves it: {wine.saver()}, {wine.reg(KEPT)}")
    wine.msiexec("/x", winepath(msi))
    check(wine.saver() == other, f"and so does its uninstall: {wine.saver()}")
    wine.set_saver(PREVIOUS)
    nothing_left("upgrade after the user's own choice, uninstall")

    saver_e2e.finish()


if __name__ == "__main__":
    main()
