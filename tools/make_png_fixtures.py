#!/usr/bin/env python3
"""Writes the small PNG pictures of the image tests into tests/fixtures/images.

The PNG files are put together here from the format itself (signature, IHDR,
zlib-compressed scanlines with filter byte 0, IEND; CRC-32 from zlib) and not
through libpng, so decoding them in the tests checks our reader against an
independent writer. Run it from the repository root; the output is stable.
"""
import os
import struct
import zlib

OUT = os.path.join("tests", "fixtures", "images")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def write_png(name, width, height, pixel, color_type=6):
    """pixel(x, y) gives (r, g, b, a); colour type 6 is RGBA, 2 is RGB."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            r, g, b, a = pixel(x, y)
            rows += bytes((r, g, b, a) if color_type == 6 else (r, g, b))
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    data += chunk(b"IEND", b"")
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    # 25 x 31: the badge whose caps are 12 and 15; every pixel tells its place.
    write_png("badge.png", 25, 31, lambda x, y: (x * 10, y * 8, 200, 255))
    # 4 x 2: left half opaque black, right half opaque white.
    write_png("halves.png", 4, 2, lambda x, y: (0, 0, 0, 255) if x < 2 else (255, 255, 255, 255))
    # 2 x 1: opaque red beside a fully transparent pixel.
    write_png("red-and-clear.png", 2, 1, lambda x, y: (255, 0, 0, 255) if x == 0 else (0, 0, 0, 0))
    # 3 x 2 RGB without alpha: reads back opaque.
    write_png("rgb.png", 3, 2, lambda x, y: (x * 100, y * 100, 7, 255), color_type=2)


if __name__ == "__main__":
    main()
