#!/usr/bin/python3
"""Zibel.scr under Wine on Xvfb, as a person would see it.

Checks, for every way the system starts a screen saver (and for nonsense): the window covers
the whole screen, the screen is black with coloured dots in its middle (the root window is
white, so any uncovered part would show), keys and mouse movement change nothing while the
animation goes on, a left click ends the program, the eraser leaves nothing behind, and a
close request ends it cleanly.

Usage: saver_e2e.py STATE_DIR ZIBEL_SCR
"""
import os
import subprocess
import sys
import tempfile
import time

import winetest

ARGUMENT_FORMS = [
    [],
    ["/s"],
    ["/c"],
    ["/c:1234"],
    ["/p", "1234"],
    ["/a", "1"],
    ["--garbage", "with spaces", "/x:9"],
]
# Wine needs about two seconds to take a process down after ExitProcess; leave plenty.
EXIT_BOUND_S = 20
WINDOW_BOUND_S = 40
BORDER_PX = 48
# The most the live trail can light: 110 rings of 5 dots, each within an 11x11 square.
MAX_TRAIL_PX = 110 * 5 * 11 * 11

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def is_black(r, g, b):
    return r == 0 and g == 0 and b == 0


def is_coloured(r, g, b):
    # A dot: lit, and not the white of an uncovered root window.
    return max(r, g, b) >= 48 and not (r > 240 and g > 240 and b > 240)


class Saver:
    def __init__(self, state_dir, env, screen, scr, args):
        self.state_dir, self.env, self.screen, self.args = state_dir, env, screen, args
        self.label = " ".join(args) if args else "(no arguments)"
        # Wine's own errors (not its fixme notes) go to a file of this start, shown if it ends
        # before any window: the saver itself says nothing when its window cannot be made.
        self.err_path = tempfile.NamedTemporaryFile(dir=state_dir, prefix="saver-", suffix=".err",
                                                    delete=False).name
        with open(self.err_path, "w") as err:
            self.proc = subprocess.Popen([winetest.WINE, scr, *args], env={**env, "WINEDEBUG": "fixme-all"},
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        self.window = None

    def wine_errors(self):
        with open(self.err_path, errors="replace") as f:
            lines = f.read().splitlines()
        return "\n  ".join(["Wine said:"] + lines[-20:]) if lines else "Wine said nothing"

    def wait_covering(self):
        """Waits for Form1 to be shown; it must cover the whole screen from its first sighting."""
        full = (0, 0, self.screen.width, self.screen.height)
        first = []

        def shown():
            if self.proc.poll() is not None:
                return "ended"
            for w in self.screen.find_window("Form1"):
                first.append(self.screen.geometry(w))
                return w
            return None

        found = winetest.wait_until(shown, WINDOW_BOUND_S, 0.05)
        what = f"{self.label}: a window 'Form1' covers the {full[2]}x{full[3]} screen when first seen"
        if found == "ended" or not found:
            state = f"ended with status {self.proc.returncode}" if found else "still running"
            return check(False, f"{what} (process {state}, no window; "
                                f"{self.wine_errors()})")
        self.window = found
        return check(first[0] == full, f"{what} (at {first[0]})")

    def check_animation(self, what, early):
        """Black to the edges while the ring is still small (the first seconds), coloured dots,
        and no white: the root window shows nowhere."""
        shot = self.screen.shot()
        w, h = shot.width, shot.height
        white = shot.count(lambda r, g, b: r > 240 and g > 240 and b > 240)
        if early:
            border = 0
            for box in [(0, 0, w, BORDER_PX), (0, h - BORDER_PX, w, h),
                        (0, BORDER_PX, BORDER_PX, h - BORDER_PX),
                        (w - BORDER_PX, BORDER_PX, w, h - BORDER_PX)]:
                border += shot.count(lambda r, g, b: not is_black(r, g, b), box)
            dots = shot.count(is_coloured, (w // 4, h // 4, 3 * w // 4, 3 * h // 4))
            ok = border == 0 and white == 0 and dots >= 200
            detail = f"black to the edges ({border} lit border pixels), {dots} coloured dot pixels in the middle"
        else:
            dots = shot.count(is_coloured)
            ok = white == 0 and dots >= 200
            detail = f"{dots} coloured dot pixels"
        if not check(ok, f"{self.label}: {what}: {detail}, {white} white pixels"):
            shot.save(os.path.join(self.state_dir, f"failed-{len(failures)}.png"))
        return shot

    def alive(self):
        return self.proc.poll() is None

    def click_and_wait(self):
        self.screen.xdotool("mousemove", "5", "5", "click", "1")
        return self.wait_exit("a left click")

    def wait_exit(self, cause):
        started = time.monotonic()
        try:
            code = self.proc.wait(EXIT_BOUND_S)
        except subprocess.TimeoutExpired:
            self.kill()
            return check(False, f"{self.label}: {cause} ends the program within {EXIT_BOUND_S} s")
        gone = winetest.wait_until(lambda: not self.screen.find_window("Form1"), 10)
        return check(code == 0 and gone,
                     f"{self.label}: {cause} ends the program (exit code {code} after "
                     f"{time.monotonic() - started:.1f} s, window {'gone' if gone else 'still there'})")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    env = winetest.load_env(sys.argv[1])
    scr = sys.argv[2]
    screen = winetest.Screen(env)

    # Every argument form: the same full-screen animation, and a click ends it.
    for args in ARGUMENT_FORMS:
        show_and_click(sys.argv[1], env, screen, scr, args)

    # Keys and mouse movement do nothing; the animation goes on until the click.
    saver = Saver(sys.argv[1], env, screen, scr, ["/s"])
    try:
        if saver.wait_covering():
            time.sleep(1.0)
            before = saver.check_animation("before keys and mouse movement", early=True)
            for key in ["a", "Escape", "space", "Return", "F10", "alt+F4", "ctrl+c"]:
                screen.xdotool("key", "--window", str(saver.window), key)
            for x, y in [(100, 100), (900, 700), (512, 384), (20, 700)]:
                screen.xdotool("mousemove", str(x), str(y))
                time.sleep(0.1)
            time.sleep(1.0)
            check(saver.alive(), "keys (Escape, Return, Alt+F4 among them) and mouse movement do not end it")
            after = saver.check_animation("after keys and mouse movement", early=False)
            check(screen.geometry(saver.window) == (0, 0, screen.width, screen.height),
                  "the window still covers the screen")
            check(after.raw != before.raw, "the animation went on meanwhile (the screen changed)")
            saver.click_and_wait()
    finally:
        saver.kill()

    # After ten seconds (some 2000 rings drawn), only the trail is lit: the eraser's rings
    # restore the background exactly, or residue would pile up. Then a close request of the
    # system's own (taskkill without /F posts WM_CLOSE) ends it cleanly.
    saver = Saver(sys.argv[1], env, screen, scr, [])
    try:
        if saver.wait_covering():
            time.sleep(10)
            shot = screen.shot()
            lit = shot.count(lambda r, g, b: not is_black(r, g, b))
            if not check(0 < lit <= MAX_TRAIL_PX, f"after 10 s only the trail is lit: {lit} pixels "
                                                  f"(at most {MAX_TRAIL_PX})"):
                shot.save(os.path.join(sys.argv[1], "failed-trail.png"))
            winetest.run(env, [winetest.WINE, "taskkill", "/IM", "Zibel.scr"], 30)
            saver.wait_exit("a close request")
    finally:
        saver.kill()

    finish()


def show_and_click(state_dir, env, screen, scr, args):
    """One start: the window covers the screen, the animation runs, a click ends it."""
    saver = Saver(state_dir, env, screen, scr, args)
    try:
        if saver.wait_covering():
            time.sleep(1.0)
            saver.check_animation("after 1 s", early=True)
            saver.click_and_wait()
    finally:
        saver.kill()


def finish():
    """Exits with the verdict of every check so far."""
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        sys.exit(1)
    print("all checks passed", flush=True)


if __name__ == "__main__":
    main()
