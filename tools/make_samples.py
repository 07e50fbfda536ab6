#!/usr/bin/env python3
"""Writes sample firmware files (Motorola S-record text, CR LF) for tests and demos.

Usage: make_samples.py FOLDER

Every good sample leaves its sum position blank (0xFF), so Open File computes
and places the sum byte. The files and what the loader makes of them:

  kind5_mecha.mot      family 3 "JQ-Z4077", UNIT = MECHA-CONTROL, VERSION = 1.23  -> kind 5, unit 0
  kind6_imprinter.mot  family 3, UNIT = IMPRINTER-UNIT, VERSION = 2.10              -> kind 6, unit 2
  kind2_unit.mot       family 2 "JQ-ZT962", UNIT = SCSI-CONTROL, VERSION = 0.91     -> kind 2, unit 0
  kind3_numbering.mot  family 2, UNIT = NUMBERING, VERSION = 1.05                   -> kind 3, unit 2
  kind4_mecha.mot      family 2, UNIT = MECHA-CONTROL, VERSION = 3.00               -> kind 4, unit 1
  kind7_mecha.mot      family 4 "JQ-Z8023", UNIT = MECHA-CONTROL, VERSION = 4.01    -> kind 7, unit 0
  kind8_imprinter.mot  family 4, UNIT = POST-IMPRINTER, VERSION = 4.02              -> kind 8, unit 2
  kind1_model.mot      family 1 "JQ-ZT31 ", model JQ-ZT3120 at 0x4100, VERSION = V1.10 -> kind 1, unit 0
  full_kind5.mot       family 3 mechanism controller filling all 0x70000 bytes
                       (S2 records of 16 bytes, about 1.3 MB)                      -> kind 5
  bad_bare_lf.mot      a kind-5 image with bare LF line ends    -> "Length Code is bad value!"
  bad_s5.mot           an S5 record after the header            -> "Address Type Code is bad value!"
  bad_sum_taken.mot    a kind-5 image with code at 0x6FFFF      -> "Valid code exists in SUM address !!"
  bad_no_end.mot       data but no end record                   -> "The file ends before its end record!"
  bad_unknown.mot      data with no family signature            -> load fails without a message
  empty.mot            no bytes at all                          -> "Short of Memory!!"
"""
import os
import sys

IMAGE_SIZE = 0x70000


def checksum(fields):
    return 0xFF - (sum(fields) & 0xFF)


def s2_line(address, data):
    count = len(data) + 4
    fields = [count, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF] + list(data)
    return "S2" + "".join("%02X" % b for b in fields) + "%02X" % checksum(fields)


def header_line(text=b"FWLOAD"):
    fields = [len(text) + 3, 0, 0] + list(text)
    return "S0" + "".join("%02X" % b for b in fields) + "%02X" % checksum(fields)


END_LINE = "S804000000FB"


def records(image, ranges):
    """S2 lines of 16 bytes over the given (start, end) ranges, blank records left out."""
    lines = []
    for start, end in ranges:
        for address in range(start, end, 16):
            chunk = image[address:min(address + 16, end)]
            if any(b != 0xFF for b in chunk):
                lines.append(s2_line(address, chunk))
    return lines


def make_image(marks, filler_end, size=0x20000):
    """An image of `size` bytes: code-like filler below filler_end, then the marks."""
    image = bytearray([0xFF] * IMAGE_SIZE)
    for address in range(0, filler_end):
        image[address] = (address * 7 + 3) & 0xFF
    for address, text in marks:
        image[address:address + len(text)] = text
    image[size - 1] = 0xFF  # the sum position stays blank
    return image


def write(folder, name, lines, line_end="\r\n", end_record=True):
    text = header_line() + line_end + "".join(line + line_end for line in lines)
    if end_record:
        text += END_LINE + line_end
    with open(os.path.join(folder, name), "wb") as f:
        f.write(text.encode("ascii"))


def family_image(signature, unit, version, size=0x20000):
    marks = [(0x1000, signature), (0x1100, b"UNIT = " + unit), (0x1200, b"VERSION = " + version)]
    return make_image(marks, 0x800, size)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)

    samples = {
        "kind5_mecha.mot": (family_image(b"JQ-Z4077", b"MECHA-CONTROL", b"1.23", 0x70000), 0x70000),
        "kind6_imprinter.mot": (family_image(b"JQ-Z4077", b"IMPRINTER-UNIT", b"2.10"), 0x20000),
        "kind2_unit.mot": (family_image(b"JQ-ZT962", b"SCSI-CONTROL ", b"0.91"), 0x20000),
        "kind3_numbering.mot": (family_image(b"JQ-ZT962", b"NUMBERING    ", b"1.05"), 0x20000),
        "kind4_mecha.mot": (family_image(b"JQ-ZT962", b"MECHA-CONTROL", b"3.00"), 0x20000),
        "kind7_mecha.mot": (family_image(b"JQ-Z8023", b"MECHA-CONTROL", b"4.01", 0x70000), 0x70000),
        "kind8_imprinter.mot": (family_image(b"JQ-Z8023", b"POST-IMPRINTER", b"4.02"), 0x20000),
        "kind1_model.mot": (make_image([(0x100, b"JQ-ZT31 "), (0x4100, b"JQ-ZT3120"),
                                        (0x4200, b"VERSION = V1.10")], 0x80), 0x20000),
    }
    for name, (image, size) in samples.items():
        # Data near the top of a kind 5 or 7 range, so the image spans it.
        if size == 0x70000:
            image[0x60000:0x60010] = bytes(range(16))
        write(folder, name, records(image, [(0, size)]))

    full = make_image([(0x1000, b"JQ-Z4077"), (0x1100, b"UNIT = MECHA-CONTROL"),
                       (0x1200, b"VERSION = 9.99")], IMAGE_SIZE - 1, IMAGE_SIZE)
    full_lines = [s2_line(a, full[a:a + 16]) for a in range(0, IMAGE_SIZE, 16)]
    write(folder, "full_kind5.mot", full_lines)

    good = records(samples["kind5_mecha.mot"][0], [(0, 0x70000)])
    write(folder, "bad_bare_lf.mot", good, line_end="\n")
    write(folder, "bad_s5.mot", ["S5030001FB"] + good)
    write(folder, "bad_sum_taken.mot", good + [s2_line(0x6FFFF, b"\x00")])
    write(folder, "bad_no_end.mot", good, end_record=False)
    write(folder, "bad_unknown.mot", [s2_line(0x100, b"NO SIGNATURE HERE")])
    open(os.path.join(folder, "empty.mot"), "wb").close()

    for name in sorted(os.listdir(folder)):
        print(os.path.join(folder, name))


if __name__ == "__main__":
    main()
