#!/usr/bin/env python3
"""Draws app_icon.ico: a white pointer arrow and a red laser dot on a blue rounded square.

Standard library only. Each size is drawn from the same shapes with 4x4 supersampling;
sizes up to 128 are stored as 32-bit bitmaps, 256 as PNG.
Usage: make_icon.py OUTPUT.ico
"""
import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 64, 128, 256]
SAMPLES = 4

# Shapes in a unit square, y growing downwards.
ARROW = [(0.27, 0.18), (0.27, 0.76), (0.40, 0.635), (0.50, 0.84), (0.595, 0.795),
         (0.495, 0.59), (0.67, 0.59)]
DOT = (0.72, 0.30, 0.115)      # centre x, y, radius
CORNER = 0.22                  # background corner radius
TOP, BOTTOM = (0x25, 0x63, 0xEB), (0x1E, 0x3A, 0x8A)
WHITE, RED, OUTLINE = (0xFF, 0xFF, 0xFF), (0xEF, 0x44, 0x44), (0x0F, 0x1E, 0x4A)


def in_rounded_square(x, y):
    cx = min(max(x, CORNER), 1 - CORNER)
    cy = min(max(y, CORNER), 1 - CORNER)
    return 0 <= x <= 1 and 0 <= y <= 1 and (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2


def in_polygon(x, y, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def dist_to_polygon_edge(x, y, pts):
    best = 1e9
    for i in range(len(pts)):
        (x1, y1), (x2, y2) = pts[i], pts[(i + 1) % len(pts)]
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        px, py = x1 + t * dx, y1 + t * dy
        best = min(best, ((x - px) ** 2 + (y - py) ** 2) ** 0.5)
    return best


def sample(x, y):
    """Colour and alpha (0..1) of one sample point."""
    if not in_rounded_square(x, y):
        return (0, 0, 0), 0.0
    t = y
    colour = tuple(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))
    dx, dy, r = DOT
    d = ((x - dx) ** 2 + (y - dy) ** 2) ** 0.5
    if d <= r:
        colour = RED
    elif d <= r + 0.035:
        colour = WHITE
    if in_polygon(x, y, ARROW):
        colour = WHITE if dist_to_polygon_edge(x, y, ARROW) > 0.03 else OUTLINE
    return colour, 1.0


def render(size):
    """Rows of (r, g, b, a) from the top, premultiplied-free straight alpha."""
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c, al = sample((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    r += c[0] * al
                    g += c[1] * al
                    b += c[2] * al
                    a += al
            if a > 0:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bmp_entry(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)  # alpha does the masking


def png_entry(size, rows):
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png_entry(size, rows) if size >= 256 else bmp_entry(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
