#!/usr/bin/env python3
"""Draws the program's icons and writes them as XPM files into resources/.

Each icon is a stack of filled shapes described in a 32 by 32 design space.
Every output pixel is sampled on a 4 by 4 grid; the colour most of its samples
see wins, so edges stay crisp and the image never holds a colour outside its
small palette. The 16 by 16 variant is drawn from the same shapes at half the
scale, with outlines kept one pixel thick and small details left out; where
that is not enough, an icon lays its small variant out on its own.

Usage: make_icons.py [--out DIR] [--preview PNG]
  --out DIR      where the .xpm files go (default: resources/ beside tools/)
  --preview PNG  also write an enlarged sheet of all icons, for looking at them

Python 3 standard library only.
"""

import argparse
import math
import os
import struct
import sys
import zlib

SAMPLES = 4  # per axis and pixel
MAX_COLOURS = 16  # besides the transparent one


# ---------------------------------------------------------------- shapes
# A shape is a function of a point giving its signed distance to the shape's
# edge: negative inside, positive outside. Growing a shape by w (distance < w)
# gives its outline for free, also for unions of several parts.

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ellipse(cx, cy, rx, ry):
    # Not an exact distance, but close enough near the edge for outlines.
    m = min(rx, ry)
    return lambda x, y: (math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * m


def _segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def capsule(ax, ay, bx, by, r):
    return lambda x, y: _segment_distance(x, y, ax, ay, bx, by) - r


def polygon(points):
    pts = list(points)

    def sdf(x, y):
        best = float("inf")
        inside = False
        n = len(pts)
        for i in range(n):
            ax, ay = pts[i]
            bx, by = pts[(i + 1) % n]
            best = min(best, _segment_distance(x, y, ax, ay, bx, by))
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -best if inside else best

    return sdf


def arc(cx, cy, r, start_deg, end_deg, half_width):
    """A stroke of the given half width along a circle, with round ends.
    Angles are in degrees, clockwise from the positive x axis (y grows down)."""
    a0, a1 = math.radians(start_deg), math.radians(end_deg)
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (a0, a1)]

    def sdf(x, y):
        a = math.atan2(y - cy, x - cx)
        if a < a0:
            a += 2 * math.pi
        if a0 <= a <= a1:
            return abs(math.hypot(x - cx, y - cy) - r) - half_width
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - half_width

    return sdf


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def intersect(*shapes):
    return lambda x, y: max(s(x, y) for s in shapes)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def in_pixels(shape, px):
    """A shape laid out in output pixels rather than design units, for icons
    whose small variant needs a layout of its own to keep edges on pixel borders."""
    return lambda x, y: shape(x / px, y / px) * px


def star(cx, cy, outer, inner, points, squash=1.0, turn_deg=-90.0):
    """A star polygon, squashed vertically to look at it from the side."""
    pts = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = math.radians(turn_deg) + i * math.pi / points
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a) * squash))
    return polygon(pts)


# ---------------------------------------------------------------- icons
# Each icon function gets px, the size of one output pixel in design units
# (1 at 32 by 32, 2 at 16 by 16), and returns (palette, layers). Layers are
# painted in order; each is (colour name, shape, grow), and a sample takes the
# colour when the shape's distance is below grow.

def fill(colour, shape):
    return (colour, shape, 0.0)


def outline(colour, shape, px, width=1.0):
    return (colour, shape, width * px)


def tomato(cx, cy, rx, ry, px):
    body = ellipse(cx, cy, rx, ry)
    # A tomato is a little flatter on top, with a dimple where the calyx sits.
    body = subtract(body, ellipse(cx, cy - ry * 1.02, rx * 0.28, ry * 0.16))
    shade = subtract(body, ellipse(cx - rx * 0.22, cy - ry * 0.24, rx * 0.98, ry * 0.98))
    highlight = ellipse(cx - rx * 0.45, cy - ry * 0.35, rx * 0.24, ry * 0.16)
    glint = circle(cx - rx * 0.52, cy - ry * 0.40, max(0.9, 0.6 * px))
    if px == 1:
        calyx = star(cx, cy - ry * 0.80, rx * 0.62, rx * 0.20, 5, squash=0.55, turn_deg=-54)
    else:
        calyx = star(cx, cy - ry * 0.78, rx * 0.80, rx * 0.34, 5, squash=0.55, turn_deg=-54)
    stem = capsule(cx, cy - ry * 0.82, cx + rx * 0.06, cy - ry * 1.20, max(0.9, 0.6 * px))
    layers = [
        outline("tomato_edge", body, px),
        fill("tomato", body),
        fill("tomato_shade", shade),
        fill("tomato_light", highlight),
    ]
    if px == 1:
        layers += [
            fill("white", glint),
            outline("leaf_edge", union(calyx, stem), px),
            fill("leaf", calyx),
            fill("stem", stem),
        ]
    else:
        # An outline would swallow the small calyx whole.
        layers += [fill("leaf", calyx), fill("leaf_edge", stem)]
    return layers


def program_icon(px):
    palette = {
        "tomato_edge": "#5C0A08",
        "tomato": "#E42A1C",
        "tomato_shade": "#A8140C",
        "tomato_light": "#FF8C6E",
        "white": "#FFFFFF",
        "leaf_edge": "#1C4A10",
        "leaf": "#3EA42C",
        "stem": "#6A8A1E",
    }
    # The back tomato sits up and to the left, the front one overlaps it.
    layers = tomato(11.0, 12.6, 9.2, 8.2, px) + tomato(20.0, 20.8, 10.6, 9.4, px)
    return palette, layers


def smiley(px):
    palette = {
        "edge": "#3A2A00",
        "yellow": "#FFDC1E",
        "shade": "#E0A000",
        "light": "#FFF7A8",
        "ink": "#000000",
    }
    face = circle(16, 16, 14.6)
    shade = subtract(face, circle(14.6, 14.6, 14.0))
    if px == 1:
        light = ellipse(11.0, 8.0, 4.0, 2.0)
        eyes = union(ellipse(11.2, 12.2, 1.9, 3.0), ellipse(20.8, 12.2, 1.9, 3.0))
        smile = arc(16, 15.6, 8.6, 25, 155, 1.15)
    else:
        # Two pixels high, one wide, each eye centred on its own column.
        light = ellipse(10.0, 7.0, 3.0, 1.6)
        eyes = union(ellipse(11, 12, 1.0, 2.0), ellipse(21, 12, 1.0, 2.0))
        smile = arc(16, 15.6, 7.6, 25, 155, 1.1)
    layers = [
        outline("edge", face, px),
        fill("yellow", face),
        fill("shade", shade),
        fill("light", light),
    ]
    layers += [fill("ink", eyes), fill("ink", smile)]
    return palette, layers


def hand(px):
    palette = {
        "ink": "#000000",
        "white": "#FFFFFF",
        "grey": "#B8B8B8",
    }
    # Coordinates here are output pixels, so that finger edges fall on pixel
    # borders at both sizes; at 16 by 16 the hand is laid out on its own.
    if px == 1:
        index = capsule(10, 3, 10, 19, 2)
        folded = [capsule(15, 12, 15, 20, 2), capsule(20, 13, 20, 20, 2), capsule(24.5, 15, 24.5, 21, 1.5)]
        palm = polygon([(7, 18), (26, 18), (26, 24), (22.5, 29), (12, 29), (7, 24.5)])
        thumb = capsule(9.5, 24.5, 4.2, 18.2, 2.0)
        fold = capsule(8.5, 22.5, 10.5, 24.5, 0.6)
    else:
        index = capsule(5, 2, 5, 9, 1)
        folded = [capsule(8, 6, 8, 10, 1), capsule(11, 7, 11, 10, 1), capsule(13.5, 8.5, 13.5, 10, 0.5)]
        palm = polygon([(4, 9.5), (14, 9.5), (14, 12.5), (12, 15), (6.5, 15), (4, 12.5)])
        thumb = capsule(4.6, 12.2, 2.2, 9.6, 1.0)
        fold = None
    scale = lambda shape: in_pixels(shape, px)
    index, palm, thumb = scale(index), scale(palm), scale(thumb)
    folded = [scale(f) for f in folded]
    shape = union(index, palm, thumb, *folded)
    layers = [outline("ink", shape, px), fill("white", index)]
    # Each folded finger brings its own outline, which leaves a crease between
    # neighbours; the palm painted afterwards ends the creases at the knuckles.
    for finger in folded:
        layers += [outline("ink", finger, px), fill("white", finger)]
    layers += [fill("white", thumb), fill("white", palm)]
    if fold:
        # A soft shadow along the lower right gives the white hand some depth.
        shifted = lambda x, y: palm(x + 1.6, y + 1.6)
        layers += [fill("ink", scale(fold)), fill("grey", subtract(palm, shifted))]
    return palette, layers


def pen_shapes(top, end, radius, tip_length):
    """A pen from its back end to where its writing tip starts: body, cone, point."""
    (tx, ty), (ex, ey) = top, end
    length = math.hypot(ex - tx, ey - ty)
    dx, dy = (ex - tx) / length, (ey - ty) / length
    nx, ny = -dy, dx
    apex = (ex + dx * tip_length, ey + dy * tip_length)
    body = capsule(tx, ty, ex, ey, radius)
    cone = polygon([(ex + nx * radius, ey + ny * radius), (ex - nx * radius, ey - ny * radius), apex])
    point = circle(apex[0] - dx * 0.6, apex[1] - dy * 0.6, 0.7)
    # The lit side of the body: the body pushed a little along its normal.
    lit = capsule(tx - nx * radius * 0.5, ty - ny * radius * 0.5,
                  ex - nx * radius * 0.5, ey - ny * radius * 0.5, radius * 0.45)
    return body, cone, point, lit


def notebook(px):
    palette = {
        "cover_edge": "#0E1A50",
        "cover": "#2848B0",
        "page_edge": "#3A3A3A",
        "page": "#FFFFFF",
        "page_shade": "#D6D6CC",
        "rule": "#6E9CE8",
        "margin": "#E86060",
        "pen": "#D8261C",
        "pen_dark": "#7A0C08",
        "pen_light": "#FF8070",
        "tip": "#F2D28A",
        "point": "#202020",
    }
    # Coordinates are output pixels. The pages rise a little towards their
    # outer edges, as an open notebook lying on a desk does.
    if px == 1:
        cover = polygon([(1, 10), (16, 12), (31, 10), (31, 27), (16, 29.5), (1, 27)])
        left = polygon([(3, 6), (16, 8), (16, 26.5), (3, 24.5)])
        right = polygon([(16, 8), (29, 6), (29, 24.5), (16, 26.5)])
        gutter = polygon([(13, 0), (19, 0), (19, 32), (13, 32)])
        slope = 2.0 / 13.0
        rules = [(5, 14, y) for y in (10.5, 13.5, 16.5, 19.5, 22.5)] + \
                [(18, 27, y) for y in (10.5, 13.5, 16.5, 19.5, 22.5)]
        margin = capsule(6.5, 8.0, 6.5, 23.0, 0.5)
        pen = pen_shapes((29.2, 1.8), (23.4, 13.4), 1.8, 5.4)
        spine = polygon([(15.5, 8.4), (16.5, 8.4), (16.5, 26.6), (15.5, 26.6)])
    else:
        cover = polygon([(0.5, 5), (8, 6), (15.5, 5), (15.5, 13.5), (8, 15), (0.5, 13.5)])
        left = polygon([(1.5, 3), (8, 4), (8, 13), (1.5, 12)])
        right = polygon([(8, 4), (14.5, 3), (14.5, 12), (8, 13)])
        gutter = None
        slope = 1.0 / 6.5
        rules = [(2.5, 7, y) for y in (5.5, 7.5, 9.5)] + [(9, 13.5, y) for y in (5.5, 7.5, 9.5)]
        margin = None
        pen = pen_shapes((14.6, 0.4), (12.2, 5.6), 0.9, 3.0)
        spine = polygon([(7.5, 4.2), (8.5, 4.2), (8.5, 13.2), (7.5, 13.2)])
    sc = lambda shape: in_pixels(shape, px)
    cover, pages = sc(cover), sc(union(left, right))
    layers = [
        outline("cover_edge", cover, px),
        fill("cover", cover),
        outline("page_edge", pages, px),
        fill("page", pages),
    ]
    if gutter:
        layers.append(fill("page_shade", intersect(pages, sc(gutter))))
    for x0, x1, y in rules:
        # Each rule runs parallel to the top edge of its page.
        rise = slope if x1 <= 16 / px else -slope
        layers.append(fill("rule", sc(capsule(x0, y, x1, y + (x1 - x0) * rise, 0.5))))
    if margin:
        layers.append(fill("margin", sc(margin)))
    layers.append(fill("page_edge", sc(spine)))
    body, cone, point, lit = (sc(shape) for shape in pen)
    layers += [
        outline("pen_dark", union(body, cone), px),
        fill("tip", cone),
        fill("point", point),
        fill("pen", body),
    ]
    if px == 1:
        layers.append(fill("pen_light", lit))
    return palette, layers


def book(px):
    palette = {
        "edge": "#3A0404",
        "cover": "#D42020",
        "cover_dark": "#8E0E0E",
        "cover_light": "#F06050",
        "pages": "#FAF2DC",
        "page_line": "#C2B48C",
        "gold": "#F0C030",
        "gold_dark": "#9A7010",
    }
    box = lambda x0, y0, x1, y1: polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])
    # Seen from the front and a little from the right and below: the front
    # cover, then the edges of the pages, then the back cover peeking out.
    # Coordinates are output pixels.
    if px == 1:
        front, back = box(4, 2, 23, 26), box(7, 5, 28, 30)
        block = polygon([(23, 3), (27, 6), (27, 29), (7, 29), (4, 26), (23, 26)])
        spine_x, spine_line = 8, True
        page_lines = [capsule(25.5, 5.5, 25.5, 27.5, 0.5), capsule(7.5, 27.5, 25.5, 27.5, 0.5)]
        label = box(11, 7, 20, 14)
        label_lines = [capsule(13, 9.5, 18, 9.5, 0.5), capsule(13, 11.5, 16.5, 11.5, 0.5)]
        bands = [box(4, 5, 8, 6), box(4, 22, 8, 23)]
        gleam = box(9, 3, 22, 4)
    else:
        front, back = box(2, 1, 11, 12), box(4, 3, 14, 15)
        block = polygon([(11, 1.5), (13, 3), (13, 14), (3.5, 14), (2, 12.5), (11, 12)])
        spine_x, spine_line = 4, False
        page_lines = []
        label = box(6, 3, 9, 6)
        label_lines = []
        bands = [box(2, 2, 4, 3), box(2, 9, 4, 10)]
        gleam = None
    sc = lambda shape: in_pixels(shape, px)
    front, back, block, label = sc(front), sc(back), sc(block), sc(label)
    layers = [
        outline("edge", union(front, back), px),
        fill("cover_dark", back),
        fill("pages", block),
    ]
    layers += [fill("page_line", sc(line)) for line in page_lines]
    layers += [
        outline("edge", front, px),
        fill("cover", front),
        fill("cover_dark", intersect(front, sc(box(0, 0, spine_x, 32)))),
    ]
    if spine_line:
        layers.append(fill("edge", sc(box(spine_x, 2, spine_x + 1, 26))))
    if gleam:
        layers.append(fill("cover_light", sc(gleam)))
    # A gold label on the cover and gold bands across the spine.
    layers += [outline("gold_dark", label, px), fill("gold", label)]
    layers += [fill("gold_dark", sc(line)) for line in label_lines]
    layers += [fill("gold", sc(band)) for band in bands]
    return palette, layers


ICONS = [
    ("program_icon", program_icon),
    ("smiley", smiley),
    ("hand", hand),
    ("notebook", notebook),
    ("book", book),
]


# ---------------------------------------------------------------- raster

def rasterise(icon, size):
    px = 32.0 / size
    palette, layers = icon(int(px))
    pixels = []
    for j in range(size):
        row = []
        for i in range(size):
            votes = {}
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    x = (i + (si + 0.5) / SAMPLES) * px
                    y = (j + (sj + 0.5) / SAMPLES) * px
                    colour, depth = None, -1
                    for n, (name, shape, grow) in enumerate(layers):
                        if shape(x, y) < grow:
                            colour, depth = name, n
                    count, top = votes.get(colour, (0, -1))
                    votes[colour] = (count + 1, max(top, depth))
            # Most samples win; on a tie the upper layer does, so details survive.
            row.append(max(votes.items(), key=lambda kv: kv[1])[0])
        pixels.append(row)
    return palette, pixels


def fingertip(pixels):
    """The middle of the topmost opaque run: where a pointing cursor points."""
    for y, row in enumerate(pixels):
        xs = [x for x, c in enumerate(row) if c is not None]
        if xs:
            run = [xs[0]]
            for x in xs[1:]:
                if x != run[-1] + 1:
                    break
                run.append(x)
            return run[len(run) // 2], y
    raise ValueError("empty icon")


XPM_SYMBOLS = ".#abcdefghijklmnopqrstuvwxyz"


def write_xpm(path, var, palette, pixels, hotspot=None):
    used = []
    for row in pixels:
        for c in row:
            if c is not None and c not in used:
                used.append(c)
    if len(used) > MAX_COLOURS:
        raise ValueError(f"{var}: {len(used)} colours, at most {MAX_COLOURS} allowed")
    has_none = any(c is None for row in pixels for c in row)
    symbols = {}
    if has_none:
        symbols[None] = " "
    for n, name in enumerate(used):
        symbols[name] = XPM_SYMBOLS[n]
    size = len(pixels)
    header = f"{size} {size} {len(symbols)} 1"
    lines = ["/* XPM */"]
    lines.append("/* Drawn by tools/make_icons.py; edit that and rerun it instead of this file. */")
    if hotspot:
        header += f" {hotspot[0]} {hotspot[1]}"
        lines.append(f"/* Cursor hot spot (fingertip): x={hotspot[0]} y={hotspot[1]} */")
    lines.append(f"static const char *const {var}[] = {{")
    lines.append(f'"{header}",')
    for name, sym in symbols.items():
        colour = "None" if name is None else palette[name]
        comment = "" if name is None else f" /* {name} */"
        lines.append(f'"{sym} c {colour}",{comment}')
    body = ['"' + "".join(symbols[c] for c in row) + '"' for row in pixels]
    lines.append(",\n".join(body))
    lines.append("};")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


# ---------------------------------------------------------------- preview

def write_png(path, width, height, rgb_rows):
    raw = b"".join(b"\0" + bytes(row) for row in rgb_rows)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def hex_rgb(h):
    return tuple(int(h[k:k + 2], 16) for k in (1, 3, 5))


def write_preview(path, drawn):
    """One row per icon: 32 px at 8x, 16 px at 8x, then both at real size on
    a light and a dark background."""
    scale, gap = 8, 8
    row_h = 32 * scale + gap
    width = gap + 32 * scale + gap + 16 * scale + gap + 32 + gap + 16 + gap + 32 + gap + 16 + gap
    height = gap + row_h * len(drawn)
    img = [[(96, 96, 96)] * width for _ in range(height)]

    def blit(ox, oy, palette, pixels, s, bg):
        for j, row in enumerate(pixels):
            for i, c in enumerate(row):
                for dy in range(s):
                    for dx in range(s):
                        x, y = i * s + dx, j * s + dy
                        if c is None:
                            col = bg if bg else ((204, 204, 204) if ((x // 8 + y // 8) % 2) else (255, 255, 255))
                        else:
                            col = hex_rgb(palette[c])
                        img[oy + y][ox + x] = col

    for n, (palette, big, small) in enumerate(drawn):
        oy = gap + n * row_h
        x = gap
        blit(x, oy, palette, big, scale, None)
        x += 32 * scale + gap
        blit(x, oy, palette, small, scale, None)
        x += 16 * scale + gap
        for bg in ((212, 208, 200), (0, 0, 128)):
            blit(x, oy, palette, big, 1, bg)
            x += 32 + gap
            blit(x, oy, palette, small, 1, bg)
            x += 16 + gap
    write_png(path, width, height, [[v for p in row for v in p] for row in img])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Draw the icons as XPM files.")
    parser.add_argument("--out", default=os.path.join(here, "..", "resources"))
    parser.add_argument("--preview", help="also write an enlarged PNG sheet here")
    args = parser.parse_args()

    drawn = []
    for name, icon in ICONS:
        palette, big = rasterise(icon, 32)
        _, small = rasterise(icon, 16)
        for suffix, pixels in (("", big), ("_16", small)):
            hotspot = fingertip(pixels) if name == "hand" else None
            write_xpm(os.path.join(args.out, f"{name}{suffix}.xpm"), f"{name}{suffix}_xpm",
                      palette, pixels, hotspot)
        drawn.append((palette, big, small))
    if args.preview:
        write_preview(args.preview, drawn)
    return 0


if __name__ == "__main__":
    sys.exit(main())
