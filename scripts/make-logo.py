#!/usr/bin/env python3
"""Draws the Corvane product mark and writes it at every size the app ships.

The mark: a rounded square with a rail-blue gradient, a white "C" ring whose opening faces
right, and a rail leaving the ring's centre through that opening. Shapes are signed-distance
functions evaluated once per pixel, so edges are anti-aliased at any size without
supersampling. Standard library only (zlib + struct).

Usage: scripts/make-logo.py [REPO_ROOT]
"""

import math
import os
import struct
import sys
import zlib

RAIL = (0x2E, 0xB6, 0xFF)
RAIL_DEEP = (0x14, 0x90, 0xD4)
RAIL_NIGHT = (0x0B, 0x4F, 0x8F)
WASH = (0xE8, 0xF6, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF)

# Geometry in a unit square (0..1, y down).
TILE_HALF = 0.44  # half-size of the rounded square
TILE_RADIUS = 0.2
RING_CENTRE = (0.47, 0.5)
RING_RADIUS = 0.215  # centre line of the ring
RING_HALF_WIDTH = 0.068
GAP_HALF_ANGLE = math.radians(44)
RAIL_HALF_WIDTH = 0.034
RAIL_END_X = 0.79
HUB_RADIUS = 0.078


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def sd_rounded_square(x, y):
    qx = abs(x - 0.5) - (TILE_HALF - TILE_RADIUS)
    qy = abs(y - 0.5) - (TILE_HALF - TILE_RADIUS)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - TILE_RADIUS


def sd_ring_with_gap(x, y):
    """A round-capped arc: the ring minus a wedge around the +x direction."""
    cx, cy = RING_CENTRE
    dx, dy = x - cx, y - cy
    angle = abs(math.atan2(dy, dx))
    if angle >= GAP_HALF_ANGLE:
        return abs(math.hypot(dx, dy) - RING_RADIUS) - RING_HALF_WIDTH
    ex = RING_RADIUS * math.cos(GAP_HALF_ANGLE)
    ey = RING_RADIUS * math.sin(GAP_HALF_ANGLE)
    return math.hypot(dx - ex, abs(dy) - ey) - RING_HALF_WIDTH


def sd_rail(x, y):
    """A horizontal capsule from the ring's centre out through the opening."""
    cx, cy = RING_CENTRE
    px = min(max(x, cx), RAIL_END_X)
    return math.hypot(x - px, y - cy) - RAIL_HALF_WIDTH


def sd_hub(x, y):
    cx, cy = RING_CENTRE
    return math.hypot(x - cx, y - cy) - HUB_RADIUS


def coverage(distance, pixel):
    return clamp01(0.5 - distance / pixel)


def over(dst, colour, alpha):
    """Composites a straight-alpha colour over a straight-alpha pixel."""
    r, g, b, a = dst
    out_a = alpha + a * (1.0 - alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    blend = [(colour[i] * alpha + (r, g, b)[i] * a * (1.0 - alpha)) / out_a for i in range(3)]
    return (blend[0], blend[1], blend[2], out_a)


def shade(x, y, pixel):
    tile = coverage(sd_rounded_square(x, y), pixel)
    if tile <= 0.0:
        # A soft drop shadow below the tile keeps the mark readable on white.
        shadow = clamp01(1.0 - max(sd_rounded_square(x, y - 0.012), 0.0) / 0.05)
        return (RAIL_NIGHT[0], RAIL_NIGHT[1], RAIL_NIGHT[2], 0.16 * shadow * shadow)

    # Diagonal gradient, bright rail at the top left to deep rail at the bottom right.
    t = clamp01((x + y - 0.12) / 1.76)
    base = mix(RAIL, RAIL_DEEP, clamp01(t * 1.25)) if t < 0.8 else mix(RAIL_DEEP, RAIL_NIGHT, (t - 0.8) * 1.4)
    # A faint sheen across the upper half.
    sheen = clamp01(1.0 - y / 0.55) * 0.14
    base = mix(base, WHITE, sheen)
    pixel_rgba = (base[0], base[1], base[2], tile)

    # The ring and rail cast a small shadow on the tile.
    glyph_shadow = min(sd_ring_with_gap(x, y - 0.014), sd_rail(x, y - 0.014))
    pixel_rgba = over(pixel_rgba, RAIL_NIGHT, 0.22 * coverage(glyph_shadow, pixel * 6) * tile)

    glyph = coverage(min(sd_ring_with_gap(x, y), sd_rail(x, y)), pixel) * tile
    pixel_rgba = over(pixel_rgba, WHITE, glyph)

    hub = coverage(sd_hub(x, y), pixel) * tile
    pixel_rgba = over(pixel_rgba, WASH, hub)
    hub_core = coverage(math.hypot(x - RING_CENTRE[0], y - RING_CENTRE[1]) - HUB_RADIUS * 0.45, pixel) * tile
    pixel_rgba = over(pixel_rgba, RAIL_DEEP, hub_core)
    return pixel_rgba


def hicolor_margin(size):
    """The empty border an icon theme's app icon keeps around its shape: 12 px of 128 (the tile
    spans 104 px, as the desktop's own app icons do), at least one pixel at the smallest sizes."""
    return max(1, size * 3 // 32)


def render(size, margin=None):
    """The mark at `size` pixels; with `margin`, its tile is shrunk to leave that many empty
    pixels on every side (the hicolor icons), else it fills the square as drawn (the page)."""
    pixel = 1.0 / size
    scale = 1.0 if margin is None else TILE_HALF / (0.5 - margin / size)
    rows = []
    for j in range(size):
        y = 0.5 + ((j + 0.5) * pixel - 0.5) * scale
        row = bytearray([0])  # filter type: none
        for i in range(size):
            x = 0.5 + ((i + 0.5) * pixel - 0.5) * scale
            r, g, b, a = shade(x, y, pixel * scale)
            row += bytes(
                (
                    int(round(clamp01(r / 255.0) * 255)),
                    int(round(clamp01(g / 255.0) * 255)),
                    int(round(clamp01(b / 255.0) * 255)),
                    int(round(clamp01(a) * 255)),
                )
            )
        rows.append(bytes(row))
    return png_bytes(size, size, b"".join(rows))


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_bytes(width, height, raw):
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (
        b"\x89PNG\r\n\x1a\n"
        + png_chunk(b"IHDR", header)
        + png_chunk(b"IDAT", zlib.compress(raw, 9))
        + png_chunk(b"IEND", b"")
    )


# The Linux package's hicolor icon set; CMake installs each under the application id. The
# small ones serve menus and panels, which would otherwise scale a large one down.
HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    # The page draws the mark at 40 px (128 covers 3x screens) with its own rounded frame; the
    # macOS bundle icons keep the full square. The window icon is a list of small sizes, so no
    # large image is decoded or sent to the window manager at start; it sits beside other
    # desktop icons, so it has their margin, as the hicolor set has.
    full = {
        512: ["icons/icon.png"],
        256: ["icons/128x128@2x.png"],
        128: ["icons/128x128.png", "ui/assets/logo-mark.png"],
        64: ["icons/64x64.png"],
        32: ["icons/32x32.png"],
    }
    padded = {size: [f"packaging/linux/icons/{size}.png"] for size in HICOLOR_SIZES}
    for size in (16, 32, 48, 64):
        padded[size].append(f"ui/assets/window-icon-{size}.png")
    jobs = [(size, paths, None) for size, paths in full.items()]
    jobs += [(size, paths, hicolor_margin(size)) for size, paths in padded.items()]
    for size, paths, margin in jobs:
        data = render(size, margin)
        for relative in paths:
            target = os.path.join(root, relative)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as handle:
                handle.write(data)
            print(f"{relative}: {size}x{size}, {len(data)} bytes")


if __name__ == "__main__":
    main()
