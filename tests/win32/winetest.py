"""Shared by the Wine tests: the run's Wine setting (made by wine_env.sh), starting Windows
programs under Wine, and looking at the Xvfb screen with xdotool and ImageMagick.

Run as a script, it runs one Windows program under Wine and passes on its output and exit code,
with the prefix's DPI set to N for that run if asked:
    winetest.py [--dpi N] STATE_DIR PROGRAM [ARGS...]
"""
import os
import subprocess
import sys
import time

WINE = "/usr/lib/wine/wine64"


def load_env(state_dir):
    """The environment for Wine: the run's private prefix and its Xvfb display."""
    env = dict(os.environ)
    env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    path = os.path.join(state_dir, "env")
    if not os.path.exists(path):
        sys.exit(f"no Wine setting at {path}: the win32.wine_start fixture did not run")
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("export "):
                line = line[len("export "):]
            key, _, value = line.partition("=")
            if key:
                env[key] = value
    return env


def run(env, args, timeout):
    return subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=timeout)


class Screen:
    """The Xvfb screen: its size, its windows and its pixels."""

    def __init__(self, env):
        self.env = env
        out = run(env, ["xdotool", "getdisplaygeometry"], 10).stdout.split()
        self.width, self.height = int(out[0]), int(out[1])

    def find_window(self, name):
        """Ids of the visible windows whose title is exactly `name`."""
        r = run(self.env, ["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], 10)
        return [int(w) for w in r.stdout.split()]

    def geometry(self, window):
        """(x, y, width, height) of a window, from xwininfo."""
        out = run(self.env, ["xwininfo", "-id", str(window)], 10).stdout
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def shot(self):
        """The whole screen as rows of (r, g, b)."""
        raw = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"],
                             env=self.env, capture_output=True, timeout=30, check=True).stdout
        expected = self.width * self.height * 3
        if len(raw) != expected:
            raise RuntimeError(f"screenshot has {len(raw)} bytes, expected {expected}")
        return Shot(self.width, self.height, raw)

    def xdotool(self, *args):
        run(self.env, ["xdotool", *args], 10)


class Shot:
    def __init__(self, width, height, raw):
        self.width, self.height, self.raw = width, height, raw

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.raw[i], self.raw[i + 1], self.raw[i + 2]

    def save(self, path):
        subprocess.run(["convert", "-size", f"{self.width}x{self.height}", "-depth", "8", "rgb:-", path],
                       input=self.raw, timeout=30, check=False)

    def count(self, predicate, box=None):
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        n = 0
        for y in range(y0, y1):
            row = self.raw[(y * self.width + x0) * 3:(y * self.width + x1) * 3]
            for i in range(0, len(row), 3):
                if predicate(row[i], row[i + 1], row[i + 2]):
                    n += 1
        return n


def wait_until(predicate, timeout, step=0.1):
    """Polls `predicate` until it returns something true or `timeout` seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


DPI_KEY = r"HKCU\Control Panel\Desktop"


def set_dpi(env, dpi):
    """Sets the prefix's DPI (None: back to Wine's default, 96) for programs started after."""
    if dpi is None:
        args = ["reg", "delete", DPI_KEY, "/v", "LogPixels", "/f"]
    else:
        args = ["reg", "add", DPI_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"]
    run(env, [WINE, *args], 60)


def main():
    args = sys.argv[1:]
    dpi = None
    if len(args) >= 2 and args[0] == "--dpi":
        dpi = int(args[1])
        args = args[2:]
    if len(args) < 2:
        sys.exit("usage: winetest.py [--dpi N] STATE_DIR PROGRAM [ARGS...]")
    env = load_env(args[0])
    try:
        if dpi is not None:
            set_dpi(env, dpi)
        r = run(env, [WINE, *args[1:]], 120)
    except subprocess.TimeoutExpired:
        sys.exit(f"{args[1]} did not finish within 120 s")
    finally:
        if dpi is not None:
            set_dpi(env, None)
    sys.stdout.write(r.stdout.replace("\r\n", "\n"))
    sys.stderr.write(r.stderr)
    sys.exit(r.returncode)


if __name__ == "__main__":
    main()
