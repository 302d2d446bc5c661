"""Two builds of zibel-trace against each other: the same scenario must give the same op log,
line for line. The engine's doubles are written to be reproducible; what two builds need not
share is the C runtime's sine and cosine, so a difference names the first step where they part.

The logs are compared as they stream (a full orbit cycle is about two million lines), and the
first differing line is shown with the tick it belongs to. Used by tests/win32 (zibel-trace.exe
under Wine), tests/web (zibel-trace.js under Node) and tests/arm64 (the arm64 zibel-trace under
qemu), each against the Linux build.
"""
import subprocess
import sys

SCENARIOS = [
    # One whole orbit cycle (240000 drawer steps, 20 minutes of ticks) and its restart step,
    # where the wobble divides by zero, with the sine's argument growing to about 1e5 radians.
    ["--ms", "1210000"],
    # Sizes, resizes, a suspend, jitter, injected failures and a click: every path of the op log.
    ["--ms", "90000", "--size", "28800x16200", "--resize-at", "20000:4680x3090",
     "--resize-at", "40000:19200x10800", "--suspend", "50000:3000", "--jitter", "7",
     "--fail-rate", "0.01", "--seed", "11", "--click-at", "85000"],
]


def compare(reference, other, args, other_env=None, names=("linux", "other")):
    """reference, other: the command of each build, to which args are appended. True when
    the two logs are the same, both runs succeed and the scenario drew something."""
    label = " ".join(args)
    ref = subprocess.Popen([*reference, *args], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    oth = subprocess.Popen([*other, *args], env=other_env, stdout=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    line_no = 0
    last_tick = "(before the first tick)"
    result = None
    width = max(len(n) for n in names) + 1
    try:
        while True:
            a = ref.stdout.readline()
            b = oth.stdout.readline().replace(b"\r\n", b"\n")
            if not a and not b:
                break
            line_no += 1
            if a != b:
                result = (f"FAIL: {label}: logs part at line {line_no}, in {last_tick.strip()}:\n"
                          f"  {names[0] + ':':{width}} {a.decode().rstrip() or '(end of log)'}\n"
                          f"  {names[1] + ':':{width}} {b.decode().rstrip() or '(end of log)'}")
                break
            if a.startswith(b"tick "):
                last_tick = a.decode()
        if result is None:
            # Both logs are complete; a runtime may take a moment to exit after closing them.
            for p in (ref, oth):
                p.wait(60)
    finally:
        for p in (ref, oth):
            if p.poll() is None:
                p.kill()
            p.wait(30)
    if result:
        print(result, flush=True)
        return False
    if ref.returncode != 0 or oth.returncode != 0:
        print(f"FAIL: {label}: exit codes {names[0]} {ref.returncode}, {names[1]} {oth.returncode}",
              flush=True)
        return False
    if line_no < 1000:
        print(f"FAIL: {label}: only {line_no} lines: the scenario drew nothing", flush=True)
        return False
    print(f"ok: {label}: {line_no} identical lines", flush=True)
    return True


def compare_all(reference, other, other_env=None, names=("linux", "other")):
    """Compares the two builds on every scenario and exits 0 when all agree."""
    results = [compare(reference, other, args, other_env, names) for args in SCENARIOS]
    sys.exit(0 if all(results) else 1)
