#!/usr/bin/env bash
# Fetches Debian's own 6.1 kernel package once per machine and unpacks what the
# test guest boots: the uncompressed kernel and the SCSI and virtio modules.
# The package is never installed: it is downloaded with apt-get and unpacked.
#   CACHE/vmlinux               the kernel, the xz stream of the bzImage unpacked
#   CACHE/modules/NAME.ko       the modules the guest loads, decompressed
#   CACHE/kernel-version        the package that gave them
# A cache that holds all of it is used as it is. Prints nothing when it did
# nothing; ends non-zero with the reason when the kernel cannot be had.
# Usage: fetch_kernel.sh CACHE
set -euo pipefail
trap 'echo "fetch_kernel: failed at line $LINENO" >&2' ERR
cache=$1

# In load order: each module's dependencies (its .modinfo "depends=") come first.
# The virtio SCSI adapter carries the scanners; the LSI 53C895A (sym53c8xx) one
# is there for its driver's abort of a request that ran out of time.
modules=(scsi_common scsi_mod sg virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev
         virtio_pci virtio_scsi scsi_transport_spi sym53c8xx)

complete() {
  [ -s "$cache/vmlinux" ] && [ -s "$cache/kernel-version" ] || return 1
  local m
  for m in "${modules[@]}"; do [ -s "$cache/modules/$m.ko" ] || return 1; done
}
complete && exit 0

# The newest linux-image-6.1.0-N-amd64 the package lists know (not the -unsigned
# or -dbg builds).
newest_package() {
  apt-cache pkgnames linux-image-6.1.0- | grep -E '^linux-image-6\.1\.0-[0-9]+-amd64$' | sort -V | tail -1
}

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A machine whose package lists were never fetched (or are too old to name a
# package the mirror still has) gets them fetched once and the download retried.
download() {
  local package
  package=$(newest_package)
  [ -n "$package" ] || return 1
  (cd "$work" && timeout 600 apt-get download -q "$package" >/dev/null 2>"$work/apt.log") || return 1
  echo "$package"
}
if ! package=$(download); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "fetch_kernel: no linux-image-6.1.0-*-amd64 could be downloaded; as root run: apt-get update" >&2
    exit 1
  fi
  echo "fetch_kernel: updating the package lists to find linux-image-6.1.0-*-amd64" >&2
  timeout 600 apt-get update -qq
  if ! package=$(download); then
    echo "fetch_kernel: apt-get download failed:" >&2
    cat "$work/apt.log" >&2
    exit 1
  fi
fi

deb=$(ls "$work"/*.deb)
# Only the kernel and the modules the guest needs come out of the package (the
# whole tree would be about 400 MB).
patterns=('./boot/vmlinuz-*' './boot/config-*')
for m in "${modules[@]}"; do patterns+=("./lib/modules/*/$m.ko*"); done
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" --wildcards "${patterns[@]}"

# The guest's consoles need the 8250 UART built in: no module of it is loaded.
config=$(ls "$work"/boot/config-*)
for option in CONFIG_SERIAL_8250 CONFIG_SERIAL_8250_CONSOLE CONFIG_BLK_DEV_INITRD; do
  grep -q "^$option=y$" "$config" || { echo "fetch_kernel: $package lacks $option=y" >&2; exit 1; }
done

# The bzImage holds the kernel as one xz stream: booted uncompressed, the guest
# starts in a fraction of the time.
vmlinuz=$(ls "$work"/boot/vmlinuz-*)
offset=$(LC_ALL=C grep -obUaP '\xFD7zXZ\x00' "$vmlinuz" | head -1 | cut -d: -f1)
[ -n "$offset" ] || { echo "fetch_kernel: no xz stream in $vmlinuz" >&2; exit 1; }
# (xz stops at the stream's end, before the file's: no pipe, or tail's SIGPIPE would count)
xz -dc --single-stream < <(tail -c +"$((offset + 1))" "$vmlinuz") > "$work/vmlinux"
head -c 4 "$work/vmlinux" | grep -q $'^\x7fELF' || { echo "fetch_kernel: $vmlinuz did not unpack to ELF" >&2; exit 1; }

mkdir -p "$work/modules"
for m in "${modules[@]}"; do
  found=$(find "$work/lib/modules" \( -name "$m.ko" -o -name "$m.ko.xz" \) | head -1)
  [ -n "$found" ] || { echo "fetch_kernel: $package has no module $m" >&2; exit 1; }
  case "$found" in
    *.xz) xz -dc "$found" > "$work/modules/$m.ko" ;;
    *) cp "$found" "$work/modules/$m.ko" ;;
  esac
done

# Moved into place last: an interrupted fetch leaves no half cache behind.
rm -rf "$cache/modules"
mv "$work/modules" "$cache/modules"
mv "$work/vmlinux" "$cache/vmlinux"
echo "$package" > "$cache/kernel-version"
