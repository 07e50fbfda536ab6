#!/usr/bin/env python3
"""Packs one Windows release archive: build/dist/fwload-<version>-<arch>.zip.

The archive holds one folder, fwload-<version>-<arch>/, with fwload.exe and
fwload-cli.exe (stripped), README.txt and LICENSE.txt (with Windows line
ends). It is reproducible: entries sorted, every time stamp fixed
(SOURCE_DATE_EPOCH when set, else 2000-01-01), fixed attributes and
compression, and the programs' header time stamp fixed too, so the same tree
gives the same bytes.

Usage: make_dist.py ARCH BUILD_DIR OUT_DIR   (ARCH: win64 or win32)
"""
import os
import re
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STRIP = {"win64": "x86_64-w64-mingw32-strip", "win32": "i686-w64-mingw32-strip"}


def version():
    """The release version: the string table's entries 1 and 2 ("4" and "16")."""
    text = open(os.path.join(ROOT, "src/core/strings.def"), encoding="ascii").read()
    major = re.search(r'^STR\(kStrVersionMajor, \d+, "(\d+)"\)', text, re.M).group(1)
    minor = re.search(r'^STR\(kStrVersionMinor, \d+, "(\d+)"\)', text, re.M).group(1)
    return f"{major}.{minor}"


def epoch():
    return max(int(os.environ.get("SOURCE_DATE_EPOCH", "946684800")), 315532800)


def stamp():
    # A zip entry holds a date from 1980 on, in two-second steps.
    return time.gmtime(epoch())[:6]


def windows_text(path):
    data = open(path, "rb").read().replace(b"\r\n", b"\n")
    return data.replace(b"\n", b"\r\n")


def stripped(arch, path, scratch):
    out = os.path.join(scratch, os.path.basename(path))
    # strip writes a time stamp into the program's header: the fixed one.
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch()))
    subprocess.run([STRIP[arch], "--strip-all", "-o", out, path], check=True, env=env)
    return open(out, "rb").read()


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in STRIP:
        sys.exit(__doc__)
    arch, build, out_dir = sys.argv[1:]
    name = f"fwload-{version()}-{arch}"
    with tempfile.TemporaryDirectory() as scratch:
        entries = {
            "fwload.exe": stripped(arch, os.path.join(build, "fwload.exe"), scratch),
            "fwload-cli.exe": stripped(arch, os.path.join(build, "fwload-cli.exe"), scratch),
            "README.txt": windows_text(os.path.join(ROOT, "tools/dist/README.txt")),
            "LICENSE.txt": windows_text(os.path.join(ROOT, "LICENSE")),
        }
    os.makedirs(out_dir, exist_ok=True)
    target = os.path.join(out_dir, name + ".zip")
    partial = target + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for entry in sorted(entries):
            info = zipfile.ZipInfo(f"{name}/{entry}", date_time=stamp())
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so the mode below is read
            info.external_attr = 0o100644 << 16
            archive.writestr(info, entries[entry], compresslevel=9)
    os.replace(partial, target)
    print(target)


if __name__ == "__main__":
    main()
