#!/usr/bin/env python3
"""Draws the program's icon and writes it as a .ico file: 16x16, 24x24 and 32x32 images of
256 colours (8 bits a pixel, one plane) with a transparency mask, in that order. The picture
is a light grey-blue computer tower seen from the front left, with a round green badge
holding a white open padlock over its lower left corner.

Usage: make_icon.py OUTPUT.ico [--preview OUTPUT.png]   (the preview: every size, enlarged)
Only the standard library: the shapes are rasterised here with supersampling."""
import struct
import sys
import zlib

SIZES = (16, 24, 32)
SUBSAMPLES = 8  # per pixel and axis

# Colours (red, green, blue).
OUTLINE = (0x3A, 0x47, 0x5C)
FRONT = (0xCC, 0xD6, 0xE6)
SIDE = (0x93, 0xA3, 0xBC)
TOP = (0xE6, 0xEC, 0xF5)
BAY = (0xA6, 0xB4, 0xCA)
SLOT = (0x55, 0x62, 0x78)
LED = (0x3C, 0xC8, 0x5A)
BADGE = (0x2A, 0xA1, 0x4A)
BADGE_RIM = (0x14, 0x64, 0x2A)
BADGE_LIGHT = (0x5C, 0xC8, 0x76)
WHITE = (0xFF, 0xFF, 0xFF)

# The tower in an oblique view: its depth runs up and to the left, so the left side and a
# sliver of the top show beside the front face. Unit coordinates, y downwards.
DEPTH = (-0.21, -0.10)
FRONT_LEFT, FRONT_RIGHT, FRONT_TOP, FRONT_BOTTOM = 0.41, 0.90, 0.14, 0.97


def shift(point):
    return (point[0] + DEPTH[0], point[1] + DEPTH[1])


def scene(pixel):
    """The picture as a list of (shape, colour), painted in order; pixel is one pixel's
    width in unit coordinates, so thin parts never get thinner than a pixel."""
    fl, fr, ft, fb = FRONT_LEFT, FRONT_RIGHT, FRONT_TOP, FRONT_BOTTOM
    front = [(fl, ft), (fr, ft), (fr, fb), (fl, fb)]
    side = [(fl, ft), shift((fl, ft)), shift((fl, fb)), (fl, fb)]
    top = [(fl, ft), (fr, ft), shift((fr, ft)), shift((fl, ft))]
    line = max(pixel, 0.035)
    shapes = [
        (("polygon", side), SIDE),
        (("polygon", top), TOP),
        (("polygon", front), FRONT),
        # Two drive bays with their slots, a power light, and vents low on the front.
        (("rect", fl + 0.09, 0.21, fr - 0.08, 0.30), BAY),
        (("rect", fl + 0.12, 0.25 - line / 2, fr - 0.11, 0.25 + line / 2), SLOT),
        (("rect", fl + 0.09, 0.35, fr - 0.08, 0.44), BAY),
        (("rect", fl + 0.12, 0.39 - line / 2, fr - 0.11, 0.39 + line / 2), SLOT),
        (("circle", fr - 0.13, 0.54, max(0.035, 0.7 * pixel)), LED),
    ]
    for y in (0.66, 0.74, 0.82):
        shapes.append((("rect", fl + 0.24, y - line / 2, fr - 0.08, y + line / 2), SLOT))
    for polygon in (side, top, front):
        shapes.append((("outline", polygon, pixel), OUTLINE))

    # The badge: a green disc with a dark rim and a lighter upper edge.
    cx, cy, r = 0.29, 0.725, 0.265
    shapes += [
        (("circle", cx, cy, r), BADGE_RIM),
        (("circle", cx, cy - 0.3 * pixel, r - 1.0 * pixel), BADGE_LIGHT),
        (("circle", cx, cy + 0.4 * pixel, r - 1.6 * pixel), BADGE),
    ]
    # The open padlock: a body with a keyhole, and its shackle lifted out on the right.
    thick = max(0.05, 1.3 * pixel)
    body = (cx - 0.125, cy - 0.005, cx + 0.125, cy + 0.155)
    arc_cx, arc_cy, arc_r = cx - 0.045, cy - 0.105, 0.085
    shapes += [
        (("upper_ring", arc_cx, arc_cy, arc_r, arc_r - thick), WHITE),
        (("rect", arc_cx - arc_r, arc_cy, arc_cx - arc_r + thick, body[1] + 0.02), WHITE),
        (("rect", arc_cx + arc_r - thick, arc_cy, arc_cx + arc_r, arc_cy + 0.03), WHITE),
        (("rect",) + body, WHITE),
        (("circle", cx, cy + 0.06, max(0.028, 0.75 * pixel)), BADGE_RIM),
        (("rect", cx - max(0.012, 0.4 * pixel), cy + 0.06, cx + max(0.012, 0.4 * pixel),
          cy + 0.115), BADGE_RIM),
    ]
    return shapes


def inside_polygon(x, y, points):
    result = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def near_segment(x, y, a, b, half_width):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    px, py = ax + t * dx - x, ay + t * dy - y
    return px * px + py * py <= half_width * half_width


def covers(shape, x, y):
    kind = shape[0]
    if kind == "polygon":
        return inside_polygon(x, y, shape[1])
    if kind == "rect":
        _, left, top, right, bottom = shape
        return left <= x < right and top <= y < bottom
    if kind == "circle":
        _, cx, cy, r = shape
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if kind == "upper_ring":
        _, cx, cy, outer, inner = shape
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        return y <= cy and inner * inner <= d2 <= outer * outer
    if kind == "outline":
        _, points, width = shape
        return any(near_segment(x, y, points[i - 1], points[i], width / 2)
                   for i in range(len(points)))
    raise ValueError(kind)


def render(size):
    """Rows of (r, g, b) or None (transparent), top row first."""
    shapes = scene(1.0 / size)
    pixels = []
    step = 1.0 / (size * SUBSAMPLES)
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            hits = 0
            for sy in range(SUBSAMPLES):
                y = (py * SUBSAMPLES + sy + 0.5) * step
                for sx in range(SUBSAMPLES):
                    x = (px * SUBSAMPLES + sx + 0.5) * step
                    colour = None
                    for shape, c in reversed(shapes):
                        if covers(shape, x, y):
                            colour = c
                            break
                    if colour is not None:
                        hits += 1
                        for k in range(3):
                            total[k] += colour[k]
            if hits * 2 >= SUBSAMPLES * SUBSAMPLES:
                row.append(tuple(round(t / hits) for t in total))
            else:
                row.append(None)
        pixels.append(row)
    return pixels


def median_cut(colours, count):
    """At most count representative colours of a list of colours (deterministic)."""
    boxes = [sorted(set(colours))]
    while len(boxes) < count:
        splittable = [b for b in boxes if len(b) > 1]
        if not splittable:
            break
        box = max(splittable, key=lambda b: max(max(c[k] for c in b) - min(c[k] for c in b)
                                                 for k in range(3)))
        axis = max(range(3), key=lambda k: max(c[k] for c in box) - min(c[k] for c in box))
        box.sort(key=lambda c: c[axis])
        half = len(box) // 2
        boxes.remove(box)
        boxes += [box[:half], box[half:]]
    return [tuple(round(sum(c[k] for c in b) / len(b)) for k in range(3)) for b in boxes]


def palette_of(pixels):
    """A 256-entry palette (entry 0 black, for the transparent pixels) and the index rows."""
    colours = [c for row in pixels for c in row if c is not None]
    chosen = sorted(set(colours))
    if len(chosen) > 255:
        chosen = median_cut(colours, 255)
    palette = [(0, 0, 0)] + chosen
    nearest = {}
    for c in set(colours):
        nearest[c] = min(range(1, len(palette)),
                         key=lambda i: sum((palette[i][k] - c[k]) ** 2 for k in range(3)))
    rows = [[0 if c is None else nearest[c] for c in row] for row in pixels]
    return palette + [(0, 0, 0)] * (256 - len(palette)), rows


def dib(size, pixels):
    """One icon image: BITMAPINFOHEADER, palette, colour rows and mask rows, bottom-up."""
    palette, rows = palette_of(pixels)
    colour_stride = (size + 3) // 4 * 4
    mask_stride = ((size + 31) // 32) * 4
    colour = b"".join(bytes(row) + b"\0" * (colour_stride - size) for row in reversed(rows))
    mask = b""
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, c in enumerate(row):
            if c is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 8, 0, len(colour) + len(mask),
                         0, 0, 256, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return header + table + colour + mask


def write_ico(path, images):
    entries = b""
    offset = 6 + 16 * len(images)
    data = b""
    for size, image in images:
        # Width, height, colour count (0: 256), reserved, planes, bits a pixel, bytes, offset.
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(image), offset)
        offset += len(image)
        data += image
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)) + entries + data)


def write_preview(path, renders, scale=10, gap=10):
    """The sizes side by side, each pixel a scale x scale square, on a checkerboard."""
    width = sum(size * scale for size, _ in renders) + gap * (len(renders) + 1)
    height = max(size for size, _ in renders) * scale + 2 * gap
    canvas = [[(0xF0, 0xF0, 0xF0) if ((x // 8 + y // 8) % 2) else (0xC8, 0xC8, 0xC8)
               for x in range(width)] for y in range(height)]
    left = gap
    for size, pixels in renders:
        for y in range(size * scale):
            for x in range(size * scale):
                c = pixels[y // scale][x // scale]
                if c is not None:
                    canvas[gap + y][left + x] = c
        left += size * scale + gap
    raw = b"".join(b"\0" + bytes(v for c in row for v in c) for row in canvas)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--preview"):
        sys.stderr.write(__doc__)
        return 2
    renders = [(size, render(size)) for size in SIZES]
    write_ico(argv[1], [(size, dib(size, pixels)) for size, pixels in renders])
    if len(argv) == 4:
        write_preview(argv[3], renders)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
