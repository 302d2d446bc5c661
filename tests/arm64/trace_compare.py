#!/usr/bin/python3
"""zibel-trace built for arm64, run under qemu's user-mode emulator, against the native build's
zibel-trace: the same scenario must give the same op log, line for line
(tests/op_log_compare.py). Both use glibc's sine and cosine, each its own architecture's; the
emulator runs the arm64 instructions as the compiler chose them (fused multiply-adds included).

Usage: trace_compare.py LINUX_TRACE EMULATOR... ARM64_TRACE
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import op_log_compare  # noqa: E402


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    op_log_compare.compare_all([sys.argv[1]], sys.argv[2:], names=("amd64", "arm64"))


if __name__ == "__main__":
    main()
