#!/usr/bin/env python3
"""Draws the two programs' own icons, fwload.ico and fwload-cli.ico, at 16, 24, 32, 48 and 256 px.

The glyph is the family icons' scanner (tools/make_icons.py) in the programs'
grey-blue: for fwload.exe with a download arrow on its body, for fwload-cli.exe
with a command prompt. Each size is drawn from the same shapes (in the family
icons' 32-unit grid, anti-aliased by 4x4 samples per pixel), written as a PNG,
and ImageMagick packs the five into one ICO file. The four family icons are not
touched. The output is committed (src/res/icons); run again after changing a shape.

Usage: make_program_icons.py [OUT_DIR]   (default src/res/icons)
"""
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

SIZES = (16, 24, 32, 48, 256)
SAMPLES = 4
BODY = (70, 95, 130)


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def convex(*points):
    """Inside a convex polygon whose points go clockwise on screen (y down)."""
    edges = list(zip(points, points[1:] + points[:1]))
    return lambda x, y: all((bx - ax) * (y - ay) - (by - ay) * (x - ax) >= 0 for (ax, ay), (bx, by) in edges)


# The family icons' scanner: body with a darker edge, paper slot, sheet being fed.
SCANNER = [
    (rect(8, 4, 24, 10), (90, 90, 90)),
    (rect(9, 5, 23, 10), (255, 255, 255)),
    (rect(3, 10, 29, 27), tuple(c // 2 for c in BODY)),
    (rect(4, 11, 28, 26), BODY),
    (rect(6, 12, 26, 14), (250, 250, 250)),
]
DOWNLOAD = [  # an arrow into the scanner
    (rect(14, 15, 18, 20), (255, 255, 255)),
    (convex((10.5, 19.5), (21.5, 19.5), (16, 25)), (255, 255, 255)),
]
PROMPT = [  # ">_"
    (convex((7, 16), (9.5, 16), (13.5, 19.5), (11, 19.5)), (120, 235, 120)),
    (convex((11, 19.5), (13.5, 19.5), (9.5, 23), (7, 23)), (120, 235, 120)),
    (rect(15, 21.5, 23, 23.5), (120, 235, 120)),
]
PROGRAMS = {"fwload.ico": SCANNER + DOWNLOAD, "fwload-cli.ico": SCANNER + PROMPT}


def colour_at(shapes, x, y):
    """RGBA of the topmost shape at (x, y) in the 32-unit grid."""
    for inside, rgb in reversed(shapes):
        if inside(x, y):
            return rgb + (255,)
    return (0, 0, 0, 0)


def render(shapes, size):
    """Rows of RGBA bytes, top row first: each pixel the mean of its samples (alpha-weighted)."""
    rows = []
    step = 32 / size
    for py in range(size):
        row = bytearray()
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * step
                    y = (py + (sy + 0.5) / SAMPLES) * step
                    r, g, b, a = colour_at(shapes, x, y)
                    total = [total[0] + r * a, total[1] + g * a, total[2] + b * a, total[3] + a]
            alpha = total[3]
            rgb = [round(c / alpha) if alpha else 0 for c in total[:3]]
            row += bytes(rgb + [round(alpha / SAMPLES**2)])
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "src/res/icons")
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        for name, shapes in PROGRAMS.items():
            pngs = []
            for size in SIZES:
                path = Path(scratch) / f"{size}.png"
                path.write_bytes(png(render(shapes, size), size))
                pngs.append(str(path))
            # No time stamps in the PNGs ImageMagick writes: the same shapes give the same file.
            subprocess.run(["convert", *pngs, "-define", "png:exclude-chunks=date,time", str(out / name)], check=True)


if __name__ == "__main__":
    main()
