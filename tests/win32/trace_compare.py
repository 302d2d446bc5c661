#!/usr/bin/python3
"""zibel-trace.exe under Wine against the Linux build's zibel-trace: the same scenario must give
the same op log, line for line (tests/op_log_compare.py). The one thing the two builds do not
share is the C runtime's sine and cosine (glibc's on Linux, mingw-w64's on Windows).

Usage: trace_compare.py STATE_DIR LINUX_TRACE WINDOWS_TRACE_EXE
"""
import os
import sys

import winetest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import op_log_compare  # noqa: E402


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    env = winetest.load_env(sys.argv[1])
    op_log_compare.compare_all([sys.argv[2]], [winetest.WINE, sys.argv[3]], env,
                               names=("linux", "windows"))


if __name__ == "__main__":
    main()
