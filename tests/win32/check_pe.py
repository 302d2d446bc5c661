#!/usr/bin/python3
"""Zibel.scr's PE file, checked from Linux with pefile: a 64-bit GUI program that imports only
system DLLs (no libgcc, libstdc++ or winpthread DLL to ship), its version record exactly as
published, and one icon group of three icons (16, 32, 48 pixels) that are the images of
resources/zibel.ico, which resources/make_icon.py makes again byte for byte. The console tools
built beside it must be self-contained too.

Usage: check_pe.py ZIBEL_SCR ICO ICON_SCRIPT [CONSOLE_EXE...]
"""
import os
import struct
import subprocess
import sys
import tempfile

import pefile

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll"}
RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
EXPECTED_STRINGS = {
    "ProductName": "Zibel",
    "InternalName": "Zibel",
    "OriginalFilename": "Zibel.scr",
    "FileVersion": "0.00.0001",
    "ProductVersion": "0.00.0001",
}

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)


def imports(pe):
    return sorted(e.dll.decode().lower() for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))


def check_program(path, subsystem, subsystem_name):
    pe = pefile.PE(path)
    name = os.path.basename(path)
    check(pe.FILE_HEADER.Machine == 0x8664 and pe.OPTIONAL_HEADER.Magic == 0x20B,
          f"{name}: 64-bit x86-64 PE32+")
    check(pe.OPTIONAL_HEADER.Subsystem == subsystem, f"{name}: {subsystem_name} subsystem "
          f"({pe.OPTIONAL_HEADER.Subsystem})")
    dlls = imports(pe)
    check(set(dlls) <= SYSTEM_DLLS and "kernel32.dll" in dlls,
          f"{name}: imports only system DLLs: {', '.join(dlls)}")
    return pe


def resources(pe, type_id):
    """{name id: bytes} of one resource type."""
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id != type_id:
            continue
        for entry in t.directory.entries:
            for lang in entry.directory.entries:
                data = lang.data.struct
                out[entry.id] = pe.get_data(data.OffsetToData, data.Size)
    return out


def ico_images(data):
    """[(width, height, bits, image bytes)] of an .ico file."""
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1
    images = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((w or 256, h or 256, bits, data[offset:offset + size]))
    return images


def dots_in(image):
    """Lit blobs (4-connected) in a 32-bit icon image, and whether its corners are black."""
    (_, w, h2, _, bits) = struct.unpack_from("<IiiHH", image, 0)
    h = h2 // 2
    lit = set()
    for y in range(h):
        for x in range(w):
            b, g, r, _ = image[40 + (y * w + x) * 4:40 + (y * w + x) * 4 + 4]
            if max(r, g, b) >= 96:
                lit.add((x, y))
    corners_black = all((x, y) not in lit for x in (0, w - 1) for y in (0, h - 1))
    blobs = 0
    while lit:
        blobs += 1
        stack = [lit.pop()]
        while stack:
            x, y = stack.pop()
            for n in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if n in lit:
                    lit.remove(n)
                    stack.append(n)
    return blobs, corners_black


def check_version(pe):
    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS, fixed.ProductVersionLS)
          == (0, 1, 0, 1), "file and product version 0.0.0.1")
    tables, translations = [], []
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            tables.append((table.LangID.decode().lower(),
                           {k.decode(): v.decode() for k, v in table.entries.items()}))
        for var in getattr(info, "Var", []):
            translations.append(var.entry)
    check(len(tables) == 1 and tables[0][0] == "040904b0",
          f"one string table, language 0x0409 with code page 1200: {[t[0] for t in tables]}")
    strings = tables[0][1] if tables else {}
    check(strings == EXPECTED_STRINGS, f"version strings exactly {EXPECTED_STRINGS}: got {strings}")
    check(translations == [{b"Translation": "0x0409 0x04b0"}],
          f"translation 0x0409, 1200: {translations}")


def check_icons(pe, ico_path, script):
    groups = resources(pe, RT_GROUP_ICON)
    icons = resources(pe, RT_ICON)
    check(len(groups) == 1 and len(icons) == 3, f"one icon group ({len(groups)}) of three icons ({len(icons)})")
    if not groups:
        return
    group = next(iter(groups.values()))
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
    sizes = sorted((e[0], e[1]) for e in entries)
    check(kind == 1 and sizes == [(16, 16), (32, 32), (48, 48)], f"icon sizes {sizes}")
    with open(ico_path, "rb") as f:
        ico = f.read()
    from_file = {(w, h): img for w, h, _, img in ico_images(ico)}
    for w, h, _, _, _, bits, size, icon_id in entries:
        image = icons.get(icon_id, b"")
        check(image == from_file.get((w, h)) and len(image) == size and bits == 32,
              f"icon {w}x{h} ({bits}-bit) is {os.path.basename(ico_path)}'s image")
        blobs, corners_black = dots_in(image)
        check(blobs == 5 and corners_black, f"icon {w}x{h}: {blobs} dots on black")
    with tempfile.TemporaryDirectory() as tmp:
        again = os.path.join(tmp, "again.ico")
        subprocess.run(["/usr/bin/python3", script, again], check=True, timeout=120)
        with open(again, "rb") as f:
            check(f.read() == ico, f"{os.path.basename(script)} makes {os.path.basename(ico_path)} again, byte for byte")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    scr, ico, script, consoles = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    pe = check_program(scr, 2, "GUI")
    check(os.path.basename(scr) == "Zibel.scr", "named Zibel.scr")
    check_version(pe)
    check_icons(pe, ico, script)
    for exe in consoles:
        check_program(exe, 3, "console")
    print(f"{len(failures)} check(s) failed" if failures else "all checks passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
