#!/usr/bin/env python3
"""Draws the app's emblem and writes it as the Windows icon: 256 x 256 in 32 bits, and 48, 32
and 16 pixels square each in 4, 8 and 32 bits per pixel; with --png, as one PNG (the app's
asset icons/web/icon-512.png is drawn this way).

The emblem: a rounded tile in the brand's violet, with a white roof over a lavender nest that
holds a white egg. Only the standard library is used, so the build needs nothing beyond Python.
"""
import struct
import sys
import zlib

VIOLET_TOP = (0x68, 0x50, 0xA1)
VIOLET_BOTTOM = (0x4F, 0x3E, 0x94)
WHITE = (0xFF, 0xFD, 0xFF)
LAVENDER = (0xB8, 0xCA, 0xFF)

# Shapes in a unit square, topmost last.
TILE = (0.03, 0.03, 0.97, 0.97, 0.25)  # left, top, right, bottom, corner radius
ROOF = [(0.18, 0.50), (0.50, 0.20), (0.82, 0.50), (0.73, 0.59), (0.50, 0.38), (0.27, 0.59)]
NEST = (0.50, 0.58, 0.25)  # centre x, centre y, radius; only the half below the centre
EGG = (0.50, 0.60, 0.10, 0.12)  # centre x, centre y, radius x, radius y


def in_tile(x, y):
    left, top, right, bottom, r = TILE
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_polygon(x, y, points):
    inside = False
    n = len(points)
    for i in range(n):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def colour_at(x, y):
    """The emblem's colour at a point of the unit square, or None outside it."""
    if not in_tile(x, y):
        return None
    ex, ey, rx, ry = EGG
    if ((x - ex) / rx) ** 2 + ((y - ey) / ry) ** 2 <= 1.0:
        return WHITE
    nx, ny, nr = NEST
    if y >= ny and (x - nx) ** 2 + (y - ny) ** 2 <= nr * nr:
        return LAVENDER
    if in_polygon(x, y, ROOF):
        return WHITE
    t = (x + y) / 2.0
    return tuple(round(a + (b - a) * t) for a, b in zip(VIOLET_TOP, VIOLET_BOTTOM))


def render(size):
    """Rows of (r, g, b, a) pixels, anti-aliased by supersampling."""
    samples = 4 if size <= 48 else 3
    step = 1.0 / (size * samples)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(samples):
                y = (py * samples + sy + 0.5) * step
                for sx in range(samples):
                    c = colour_at((px * samples + sx + 0.5) * step, y)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        covered += 1
            if covered:
                row.append((r // covered, g // covered, b // covered, covered * 255 // (samples * samples)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def median_cut(colours, count):
    """At most `count` colours that stand for `colours`."""
    boxes = [sorted(set(colours))]
    while len(boxes) < count:
        best = None
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            spans = [max(c[k] for c in box) - min(c[k] for c in box) for k in range(3)]
            channel = spans.index(max(spans))
            if best is None or spans[channel] > best[0]:
                best = (spans[channel], i, channel)
        if best is None or best[0] == 0:
            break
        _, i, channel = best
        box = sorted(boxes.pop(i), key=lambda c: c[channel])
        half = len(box) // 2
        boxes += [box[:half], box[half:]]
    return [tuple(sum(c[k] for c in box) // len(box) for k in range(3)) for box in boxes if box]


def row_bytes(bits):
    return (bits + 31) // 32 * 4


def dib(rows, bits):
    size = len(rows)
    opaque = [[p[3] >= 128 for p in row] for row in rows]
    palette = []
    if bits < 32:
        # Entry 0 stays black: masked pixels must be black to come out transparent.
        palette = [(0, 0, 0)] + median_cut([p[:3] for row in rows for p in row if p[3] >= 128], (1 << bits) - 1)
        palette += [(0, 0, 0)] * ((1 << bits) - len(palette))

    def nearest(c):
        return min(range(1, len(palette)), key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], c)))

    colour_rows = []
    for y in reversed(range(size)):  # bottom-up
        row = rows[y]
        if bits == 32:
            data = bytes(v for r, g, b, a in row for v in (b, g, r, a))
        else:
            indices = [nearest(p[:3]) if opaque[y][x] else 0 for x, p in enumerate(row)]
            if bits == 8:
                data = bytes(indices)
            else:
                data = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, size, 2))
        colour_rows.append(data.ljust(row_bytes(size * bits), b"\0"))

    mask_rows = []
    for y in reversed(range(size)):
        bits_row = bytearray(row_bytes(size))
        for x in range(size):
            if not opaque[y][x]:
                bits_row[x // 8] |= 0x80 >> (x % 8)
        mask_rows.append(bytes(bits_row))

    image = b"".join(colour_rows) + b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, len(image), 0, 0,
                         len(palette) if bits < 32 else 0, 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return header + colours + image


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--png":
        # The emblem as one PNG of the given size (the app's own icon asset).
        with open(sys.argv[3], "wb") as f:
            f.write(png(render(int(sys.argv[2]))))
        return
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.ico | make_icon.py --png SIZE OUTPUT.png")
    images = [(256, 32, png(render(256)))]
    for size in (48, 32, 16):
        rows = render(size)
        for bits in (32, 8, 4):
            images.append((size, bits, dib(rows, bits)))

    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 16 if bits == 4 else 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, _, data in images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
