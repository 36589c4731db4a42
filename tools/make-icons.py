#!/usr/bin/env python3
"""Writes the program's icons into main/res/ (run again after changing a drawing):
  kavo.ico      the program: a magnifying glass over a blue tile
  database.ico  the database folder and the main window: the glass over a folder
Each file holds 16, 32 and 48 pixel images, 32-bit colour with alpha.
"""
import math
import os
import struct
import sys


def blend(dst, src):
    """Source-over blend of two (r, g, b, a) colours with 0..255 channels."""
    sa = src[3] / 255.0
    da = dst[3] / 255.0
    out_a = sa + da * (1 - sa)
    if out_a == 0:
        return (0, 0, 0, 0)
    ch = [(src[i] * sa + dst[i] * da * (1 - sa)) / out_a for i in range(3)]
    return (round(ch[0]), round(ch[1]), round(ch[2]), round(out_a * 255))


def coverage(inside, x, y, samples=4):
    """Share of the pixel (x, y) that `inside(u, v)` covers, u and v in 0..1 of the image."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def draw(size, layers):
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for inside, colour in layers:
        for y in range(size):
            for x in range(size):
                c = coverage(lambda u, v: inside(u / size, v / size), x, y)
                if c > 0:
                    pixels[y][x] = blend(pixels[y][x], colour[:3] + (round(colour[3] * c),))
    return pixels


def rounded_rect(x0, y0, x1, y1, r):
    def inside(u, v):
        if not (x0 <= u <= x1 and y0 <= v <= y1):
            return False
        cx = min(max(u, x0 + r), x1 - r)
        cy = min(max(v, y0 + r), y1 - r)
        return (u - cx) ** 2 + (v - cy) ** 2 <= r * r
    return inside


def ring(cx, cy, r_out, r_in):
    return lambda u, v: r_in ** 2 <= (u - cx) ** 2 + (v - cy) ** 2 <= r_out ** 2


def disc(cx, cy, r):
    return lambda u, v: (u - cx) ** 2 + (v - cy) ** 2 <= r * r


def bar(x0, y0, x1, y1, half_width):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(u, v):
        t = max(0.0, min(1.0, ((u - x0) * dx + (v - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (u - px) ** 2 + (v - py) ** 2 <= half_width ** 2
    return inside


def glass(cx, cy, r):
    handle = (cx + r * 0.72, cy + r * 0.72, cx + r * 1.75, cy + r * 1.75)
    return [
        (disc(cx, cy, r * 0.78), (225, 240, 255, 170)),
        (ring(cx, cy, r, r * 0.74), (40, 40, 48, 255)),
        (bar(*handle, r * 0.2), (40, 40, 48, 255)),
    ]


def program_layers():
    return [(rounded_rect(0.03, 0.03, 0.97, 0.97, 0.18), (30, 110, 200, 255))] + glass(
        0.42, 0.42, 0.25)


def database_layers():
    return [
        (rounded_rect(0.04, 0.16, 0.5, 0.4, 0.05), (214, 160, 40, 255)),
        (rounded_rect(0.04, 0.24, 0.96, 0.88, 0.06), (244, 196, 70, 255)),
    ] + glass(0.55, 0.5, 0.2)


def image_bytes(pixels):
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(pixels):  # bottom-up
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_row)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def write_ico(path, layers):
    images = [image_bytes(draw(size, layers)) for size in (16, 32, 48)]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in zip((16, 32, 48), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def main() -> int:
    res = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "main", "res")
    write_ico(os.path.join(res, "kavo.ico"), program_layers())
    write_ico(os.path.join(res, "database.ico"), database_layers())
    return 0


if __name__ == "__main__":
    sys.exit(main())
