#!/usr/bin/python3
"""The folders of src/ are layers, and every include runs down: a file includes headers of its
own folder or of a folder in a lower layer, never of a higher one, nor of another folder of its
own layer. So no folder is included both from above and from below, and there is no loop.

Every include of the project names its folder below src/ ("contract/host.hpp"); an include
without a folder is a system or generated header and is not the project's.

Usage: include_layers_test.py REPO_ROOT
"""
import os
import re
import sys

# Lowest first. A folder may include from the layers before its own.
LAYERS = [
    ("the contract between the program and its hosts", ["contract"]),
    ("the engine; the hosts' platform-free policy", ["animation", "shared"]),
    ("Form1; the POSIX runtime", ["window", "posix"]),
    ("the hosts", ["host/sim", "host/x11", "host/wayland", "host/win32", "host/web"]),
    ("the programs' entry points", ["host/linux", "idle"]),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE = (".hpp", ".cpp", ".h", ".c")


def layer_of(folder):
    for number, (_, folders) in enumerate(LAYERS):
        if folder in folders:
            return number
    return None


def main(root):
    src = os.path.join(root, "src")
    faults = []
    edges = 0
    for directory, _, files in os.walk(src):
        folder = os.path.relpath(directory, src).replace(os.sep, "/")
        sources = [f for f in sorted(files) if f.endswith(SOURCE)]
        if not sources:
            continue
        own = layer_of(folder)
        if own is None:
            faults.append(f"src/{folder}/ holds sources but is in no layer of tests/include_layers_test.py")
            continue
        for name in sources:
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match or "/" not in match.group(1):
                        continue
                    header = match.group(1)
                    target = header.rsplit("/", 1)[0]
                    where = f"src/{folder}/{name}:{number}: {header}"
                    if not os.path.isfile(os.path.join(src, header)):
                        faults.append(f"{where}: no such header under src/")
                        continue
                    edges += 1
                    if target == folder:
                        continue
                    theirs = layer_of(target)
                    if theirs is None or theirs > own:
                        faults.append(f"{where}: runs up, from {LAYERS[own][0]} to "
                                      f"{LAYERS[theirs][0] if theirs is not None else 'a folder in no layer'}")
                    elif theirs == own:
                        faults.append(f"{where}: runs sideways, between two folders of {LAYERS[own][0]}")
    if faults:
        print("Includes that break the layers:")
        for fault in faults:
            print("  " + fault)
        return 1
    print(f"ok: {edges} includes between the project's folders, every one of them downward")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
