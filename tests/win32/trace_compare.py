#!/usr/bin/python3
"""zibel-trace.exe under Wine against the Linux build's zibel-trace: the same scenario must give
the same op log, line for line. The engine's doubles are written to be reproducible; the one
thing the two builds do not share is the C runtime's sine and cosine (glibc's on Linux,
mingw-w64's on Windows), so a difference names the first step where they part.

The logs are compared as they stream (a full orbit cycle is about two million lines), and the
first differing line is shown with the tick it belongs to.

Usage: trace_compare.py STATE_DIR LINUX_TRACE WINDOWS_TRACE_EXE
"""
import subprocess
import sys

import winetest

SCENARIOS = [
    # One whole orbit cycle (240000 drawer steps, 20 minutes of ticks) and its restart step,
    # where the wobble divides by zero, with the sine's argument growing to about 1e5 radians.
    ["--ms", "1210000"],
    # Sizes, resizes, a suspend, jitter, injected failures and a click: every path of the op log.
    ["--ms", "90000", "--size", "28800x16200", "--resize-at", "20000:4680x3090",
     "--resize-at", "40000:19200x10800", "--suspend", "50000:3000", "--jitter", "7",
     "--fail-rate", "0.01", "--seed", "11", "--click-at", "85000"],
]


def compare(env, linux, windows, args):
    label = " ".join(args)
    lin = subprocess.Popen([linux, *args], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    win = subprocess.Popen([winetest.WINE, windows, *args], env=env, stdout=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    line_no = 0
    last_tick = "(before the first tick)"
    result = None
    try:
        while True:
            a = lin.stdout.readline()
            b = win.stdout.readline().replace(b"\r\n", b"\n")
            if not a and not b:
                break
            line_no += 1
            if a != b:
                result = (f"FAIL: {label}: logs part at line {line_no}, in {last_tick.strip()}:\n"
                          f"  linux:   {a.decode().rstrip() or '(end of log)'}\n"
                          f"  windows: {b.decode().rstrip() or '(end of log)'}")
                break
            if a.startswith(b"tick "):
                last_tick = a.decode()
    finally:
        for p in (lin, win):
            if p.poll() is None:
                p.kill()
            p.wait(30)
    if result:
        print(result, flush=True)
        return False
    if lin.returncode != 0 or win.returncode != 0:
        print(f"FAIL: {label}: exit codes linux {lin.returncode}, windows {win.returncode}", flush=True)
        return False
    if line_no < 1000:
        print(f"FAIL: {label}: only {line_no} lines: the scenario drew nothing", flush=True)
        return False
    print(f"ok: {label}: {line_no} identical lines", flush=True)
    return True


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    env = winetest.load_env(sys.argv[1])
    results = [compare(env, sys.argv[2], sys.argv[3], args) for args in SCENARIOS]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
