#!/usr/bin/env bash
# Builds the test guest's initramfs (an uncompressed newc archive): busybox, the
# static release fwload-cli, the SG_IO probe, the sample firmware files, the
# modules the guest loads and its init with the scenarios.
# Usage: make_initramfs.sh OUT.cpio KERNEL_CACHE FWLOAD_CLI SAMPLES_DIR
set -euo pipefail
trap 'echo "make_initramfs: failed at line $LINENO" >&2' ERR
out=$1 cache=$2 cli=$3 samples=$4
here=$(cd "$(dirname "$0")" && pwd)

# The guest has no C library and no loader: a program that names an
# interpreter would not start there.
static() { ! readelf -lW "$1" | grep -q 'Requesting program interpreter'; }
busybox=/bin/busybox
static "$busybox" || { echo "make_initramfs: $busybox is not static (install busybox-static)" >&2; exit 1; }
static "$cli" || { echo "make_initramfs: $cli is not statically linked" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,lib/modules,samples,proc,sys,dev,tmp}
cp "$busybox" "$root/bin/busybox"
cp "$cli" "$root/bin/fwload-cli"
cp "$cache"/modules/*.ko "$root/lib/modules/"
cp "$samples/full_kind5.mot" "$samples/kind3_numbering.mot" "$root/samples/"
gcc -static -O2 -Wall -Wextra -Werror -o "$root/bin/sg_probe" "$here/guest/sg_probe.c"
cp "$here/guest/init" "$root/init"
cp "$here/guest/scenarios.sh" "$root/scenarios.sh"
chmod 755 "$root/init" "$root/bin/busybox" "$root/bin/fwload-cli"

# No cpio on the host: busybox's writes the archive.
(cd "$root" && find . | LC_ALL=C sort | "$busybox" cpio -o -H newc 2>/dev/null) > "$out.part"
mv "$out.part" "$out"
