#!/usr/bin/env python3
"""Packs the Windows release archives, OUT_DIR/fwload-<version>-<arch>.zip, and OUT_DIR/SHA256SUMS.

Each archive holds one folder, fwload-<version>-<arch>/, with fwload.exe and
fwload-cli.exe (stripped, and signed when a certificate is given), README.txt
and LICENSE.txt (with Windows line ends). SHA256SUMS lists the archives made,
in the form `sha256sum -c` reads.

The same commit gives the same bytes on any day: entries sorted, fixed
attributes and compression, and every time (the entries' stamps, the
signature's signing time) taken from SOURCE_DATE_EPOCH, else from the last
commit (git log -1 --format=%ct), never from the clock.

Authenticode signing (osslsigncode) when FW_SIGN_CERT (a PEM certificate
chain) and FW_SIGN_KEY (its PEM private key) are set, FW_SIGN_PASS_FILE
naming a file with the key's passphrase if it has one; unsigned otherwise.
Neither the key nor its passphrase is printed.

Usage: make_dist.py OUT_DIR ARCH=BUILD_DIR...   (ARCH: win64 or win32)
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STRIP = {"win64": "x86_64-w64-mingw32-strip", "win32": "i686-w64-mingw32-strip"}
PROGRAMS = ("fwload.exe", "fwload-cli.exe")


def version():
    """The release version: the string table's entries 1 and 2 ("4" and "16")."""
    text = open(os.path.join(ROOT, "src/core/strings.def"), encoding="ascii").read()
    major = re.search(r'^STR\(kStrVersionMajor, \d+, "(\d+)"\)', text, re.M).group(1)
    minor = re.search(r'^STR\(kStrVersionMinor, \d+, "(\d+)"\)', text, re.M).group(1)
    return f"{major}.{minor}"


def epoch():
    """The release's time: SOURCE_DATE_EPOCH, else the last commit's, else 2000-01-01."""
    value = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not value:
        commit = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"],
                                capture_output=True, text=True, check=False)
        value = commit.stdout.strip() if commit.returncode == 0 else ""
    # A zip entry holds a date from 1980 on.
    return max(int(value) if value.isdigit() else 946684800, 315532800)


def windows_text(path):
    data = open(path, "rb").read().replace(b"\r\n", b"\n")
    return data.replace(b"\n", b"\r\n")


def signing():
    """The osslsigncode options of the given certificate and key, or None when unsigned."""
    cert, key = os.environ.get("FW_SIGN_CERT", ""), os.environ.get("FW_SIGN_KEY", "")
    if not cert and not key:
        return None
    if not cert or not key:
        sys.exit("make_dist.py: signing needs both FW_SIGN_CERT and FW_SIGN_KEY")
    options = ["-certs", cert, "-key", key]
    if os.environ.get("FW_SIGN_PASS_FILE"):
        options += ["-readpass", os.environ["FW_SIGN_PASS_FILE"]]
    return options


def program(arch, path, scratch, sign):
    """The program as shipped: stripped, then signed when asked."""
    name = os.path.basename(path)
    out = os.path.join(scratch, arch + "-" + name)
    # strip writes a time stamp into the program's header: the fixed one.
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch()))
    subprocess.run([STRIP[arch], "--strip-all", "-o", out, path], check=True, env=env)
    if sign is None:
        return open(out, "rb").read()
    signed = out + ".signed"
    # SHA-256 digest; the signing time is the release's, so signing keeps the bytes reproducible.
    command = ["osslsigncode", "sign", *sign, "-h", "sha256", "-n", name, "-time", str(epoch()),
               "-in", out, "-out", signed]
    result = subprocess.run(command, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        # osslsigncode's own words name the failing step, never the key's contents.
        sys.exit(f"make_dist.py: signing {arch}/{name} failed:\n{result.stdout}{result.stderr}")
    return open(signed, "rb").read()


def pack(arch, build, out_dir, sign):
    name = f"fwload-{version()}-{arch}"
    stamp = time.gmtime(epoch())[:6]
    with tempfile.TemporaryDirectory() as scratch:
        entries = {exe: program(arch, os.path.join(build, exe), scratch, sign) for exe in PROGRAMS}
    # README.txt names the archives of this very release.
    entries["README.txt"] = windows_text(os.path.join(ROOT, "tools/dist/README.txt")).replace(
        b"@VERSION@", version().encode("ascii"))
    entries["LICENSE.txt"] = windows_text(os.path.join(ROOT, "LICENSE"))
    target = os.path.join(out_dir, name + ".zip")
    partial = target + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for entry in sorted(entries):
            info = zipfile.ZipInfo(f"{name}/{entry}", date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so the mode below is read
            info.external_attr = 0o100644 << 16
            archive.writestr(info, entries[entry], compresslevel=9)
    os.replace(partial, target)
    return target


def main():
    builds = [arg.split("=", 1) for arg in sys.argv[2:]]
    if len(sys.argv) < 3 or any(len(b) != 2 or b[0] not in STRIP for b in builds):
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    sign = signing()
    zips = [pack(arch, build, out_dir, sign) for arch, build in builds]
    lines = [f"{hashlib.sha256(open(z, 'rb').read()).hexdigest()}  {os.path.basename(z)}\n" for z in zips]
    with open(os.path.join(out_dir, "SHA256SUMS"), "w", encoding="ascii") as sums:
        sums.writelines(lines)
    for z in zips:
        print(z + (" (signed)" if sign else ""))
    print(os.path.join(out_dir, "SHA256SUMS"))


if __name__ == "__main__":
    main()
