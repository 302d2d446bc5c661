#!/usr/bin/python3
"""zibel-trace built for Node (WebAssembly) against the Linux build's zibel-trace: the same
scenario must give the same op log, line for line (tests/op_log_compare.py). The WebAssembly
build has its own C runtime (Emscripten's), sine and cosine included.

Usage: trace_compare.py LINUX_TRACE NODE_TRACE_JS
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import op_log_compare  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    op_log_compare.compare_all([sys.argv[1]], ["node", sys.argv[2]], names=("linux", "node"))


if __name__ == "__main__":
    main()
