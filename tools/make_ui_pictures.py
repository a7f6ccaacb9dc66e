#!/usr/bin/env python3
"""Writes the small stand-in pictures the UI tests and the bundle use.

Each picture is drawn from a few flat shapes so that tests can tell where it
landed (its size and a corner colour are part of what they check). Usage:
    tools/make_ui_pictures.py OUTPUT_DIR NAME...   (no NAME: every picture)
"""
import struct
import sys
import zlib
from pathlib import Path


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


ACCENT = (216, 61, 255, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def disc(width, height, colour, ring=None):
    cx, cy, r = (width - 1) / 2, (height - 1) / 2, min(width, height) / 2

    def pixel(x, y):
        d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
        if ring and r - 3 <= d <= r:
            return ring
        return colour if d <= r else CLEAR
    return pixel


def frame(n):
    # Five loading frames: a ring with a dot that moves round a quarter each.
    import math
    size = 80
    angle = n * math.pi / 2.5
    dx, dy = 30 * math.cos(angle), 30 * math.sin(angle)

    def pixel(x, y):
        c = 39.5
        d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        if ((x - c - dx) ** 2 + (y - c - dy) ** 2) ** 0.5 <= 8:
            return (255, 200, 40, 255)
        if 34 <= d <= 38:
            return ACCENT
        return CLEAR
    return size, size, pixel


PICTURES = {
    "live": (64, 64, disc(64, 64, ACCENT, WHITE)),
    "color": (1, 1, lambda x, y: (229, 229, 229, 255)),
    "home_off": (26, 26, disc(26, 26, (135, 135, 135, 255))),
    "home_on": (26, 26, disc(26, 26, ACCENT)),
    "me_off": (26, 26, lambda x, y: (135, 135, 135, 255) if 4 <= x < 22 and 4 <= y < 22 else CLEAR),
    "me_on": (26, 26, lambda x, y: ACCENT if 4 <= x < 22 and 4 <= y < 22 else CLEAR),
    "icon_anquan_nor": (26, 26, lambda x, y: CLEAR),
    "icon_anquan_press": (26, 26, lambda x, y: CLEAR),
    "back": (12, 20, lambda x, y: WHITE if abs(y - 9.5) + 1 >= x * 0.9 and abs(y - 9.5) + 3 <= x * 0.9 + 4 else CLEAR),
    "back_white": (12, 20, lambda x, y: WHITE if abs(y - 9.5) + 1 >= x * 0.9 and abs(y - 9.5) + 3 <= x * 0.9 + 4 else CLEAR),
    "nav_bg": (4, 4, lambda x, y: ACCENT),
    "common_btn_badge": (20, 18, disc(18, 18, (241, 72, 72, 255))),
    "nofollow": (80, 100, lambda x, y: (212, 212, 212, 255) if (x - 40) ** 2 + (y - 50) ** 2 <= 1600 else CLEAR),
    "music_search": (16, 16, disc(16, 16, CLEAR, WHITE)),
    "Icon_he": (13, 13, disc(13, 13, (254, 145, 16, 255))),
    "Default_Image_big": (40, 40, lambda x, y: (200, 200, 200, 255)),
}
for n in range(5):
    PICTURES[f"loading_{n}"] = frame(n)


def main():
    out = Path(sys.argv[1])
    names = sys.argv[2:] or sorted(PICTURES)
    out.mkdir(parents=True, exist_ok=True)
    for name in names:
        w, h, pixel = PICTURES[name]
        (out / f"{name}.png").write_bytes(png(w, h, pixel))


if __name__ == "__main__":
    main()
