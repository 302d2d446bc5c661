#!/usr/bin/python3
"""Draws Zibel's icon: a ring of five dots on black, at 16, 32 and 48 pixels, into one .ico.

Usage: make_icon.py OUTPUT.ico

Each size is rendered here from scratch (8x8 supersampling, no outside picture) and stored as a
32-bit image with an all-opaque mask, the form every Windows since XP reads. The output depends
only on this script, so running it again gives the same bytes as the committed zibel.ico.
"""
import math
import struct
import sys

SIZES = (16, 32, 48)
SUPERSAMPLE = 8
RING_RADIUS = 0.31  # of the icon's side
DOT_RADIUS = 0.115  # of the icon's side; a dot never shrinks below one and a half pixels
# Five colours from a slow drift through red, green and blue, as the saver paints its trail.
DOT_COLOURS = [
    (255, 214, 64),
    (120, 240, 90),
    (60, 200, 255),
    (170, 110, 255),
    (255, 90, 150),
]


def render(size):
    """Returns rows (top first) of (r, g, b) tuples."""
    centre = size / 2.0
    ring = RING_RADIUS * size
    dot = max(DOT_RADIUS * size, 1.5)
    dots = []
    for i, colour in enumerate(DOT_COLOURS):
        angle = math.radians(-90 + 72 * i)  # first dot at the top
        dots.append((centre + ring * math.cos(angle), centre + ring * math.sin(angle), colour))
    rows = []
    n = SUPERSAMPLE
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0]
            for sy in range(n):
                py = y + (sy + 0.5) / n
                for sx in range(n):
                    px = x + (sx + 0.5) / n
                    for dx, dy, colour in dots:
                        if (px - dx) ** 2 + (py - dy) ** 2 <= dot * dot:
                            for c in range(3):
                                acc[c] += colour[c]
                            break
            row.append(tuple((v + n * n // 2) // (n * n) for v in acc))
        rows.append(row)
    return rows


def dib(size, rows):
    """A BITMAPINFOHEADER image as an .ico stores it: doubled height, bottom-up, then a mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b in row:
            pixels += bytes((b, g, r, 255))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # all zero: every pixel opaque
    return header + bytes(pixels) + mask


def ico(images):
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.ico")
    images = [(size, dib(size, render(size))) for size in SIZES]
    with open(sys.argv[1], "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
