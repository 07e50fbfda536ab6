#!/usr/bin/env python3
"""Draws the four family icons of the dialog program (32x32, 32-bit ICO files)."""
import struct
import sys
from pathlib import Path

SIZE = 32
# One colour per scanner family; the glyph is a scanner body with a paper slot
# and one to four marks telling the families apart.
FAMILIES = {
    "zt31.ico": ((40, 110, 200), 1),
    "zt96.ico": ((30, 150, 90), 2),
    "z4077.ico": ((200, 120, 30), 3),
    "z8023.ico": ((160, 50, 150), 4),
}


def pixel(x, y, colour, marks):
    """RGBA of pixel (x, y), y counted from the top."""
    if 3 <= x <= 28 and 10 <= y <= 26:          # scanner body
        if 12 <= y <= 13 and 6 <= x <= 25:      # paper slot
            return (250, 250, 250, 255)
        for i in range(marks):                   # family marks
            mx = 7 + i * 5
            if mx <= x <= mx + 2 and 19 <= y <= 22:
                return (255, 255, 255, 255)
        edge = x in (3, 28) or y in (10, 26)
        r, g, b = colour
        return (r // 2, g // 2, b // 2, 255) if edge else (r, g, b, 255)
    if 8 <= x <= 23 and 4 <= y <= 9:             # sheet being fed
        return (255, 255, 255, 255) if not (x in (8, 23) or y == 4) else (90, 90, 90, 255)
    return (0, 0, 0, 0)


def icon(colour, marks):
    rows = []
    for y in reversed(range(SIZE)):              # bitmaps are stored bottom-up
        for x in range(SIZE):
            r, g, b, a = pixel(x, y, colour, marks)
            rows.append(struct.pack("<BBBB", b, g, r, a))
    xor = b"".join(rows)
    mask = bytearray()
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            if pixel(x, y, colour, marks)[3] == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + bytes(mask)
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22) + image


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "src/res/icons")
    out.mkdir(parents=True, exist_ok=True)
    for name, (colour, marks) in FAMILIES.items():
        (out / name).write_bytes(icon(colour, marks))


if __name__ == "__main__":
    main()
