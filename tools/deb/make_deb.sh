#!/usr/bin/env bash
# Builds the Debian package of the command line, OUT_DIR/fwload-cli_<version>_<arch>.deb,
# from a release build: the program (stripped), its manual page and bash
# completion as `cmake --install` places them under /usr, the udev rule for
# SCSI scanners, the postinst making the scanner group, copyright and changelog.
# Every time in it is the last commit's (or SOURCE_DATE_EPOCH), so the same
# commit gives the same package.
# Usage: make_deb.sh BUILD_DIR OUT_DIR   (BUILD_DIR configured and built, e.g. build/release)
set -euo pipefail
[ $# -eq 2 ] || { sed -n 's/^# Usage: //p' "$0" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
out=$2
here=$root/tools/deb

upstream=$(sed -nE 's/^STR\(kStrVersionMajor, [0-9]+, "([0-9]+)"\).*/\1/p' "$root/src/core/strings.def").$(
  sed -nE 's/^STR\(kStrVersionMinor, [0-9]+, "([0-9]+)"\).*/\1/p' "$root/src/core/strings.def")
version=$upstream-1
arch=$(dpkg --print-architecture)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 946684800)}
export SOURCE_DATE_EPOCH=$epoch

stage=$(mktemp -d)
chmod 0755 "$stage"
trap 'rm -rf "$stage"' EXIT
umask 022

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
# As Debian's own packages strip their programs.
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$stage/usr/bin/fwload-cli"
gzip -9n "$stage/usr/share/man/man1/fwload-cli.1"

install -D -m 0644 "$here/60-fwload-scanner.rules" "$stage/usr/lib/udev/rules.d/60-fwload-scanner.rules"
install -D -m 0644 "$here/lintian-overrides" "$stage/usr/share/lintian/overrides/fwload-cli"

doc=$stage/usr/share/doc/fwload-cli
mkdir -p "$doc"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: fwload"
  echo
  echo "Files: *"
  echo "Copyright: $(sed -n 's/^Copyright (c) //p' "$root/LICENSE")"
  echo "License: Expat"
  echo
  echo "License: Expat"
  # The licence text after its title and copyright line; blank lines as " .".
  sed -n '/^Permission/,$p' "$root/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"
{
  echo "fwload-cli ($version) unstable; urgency=medium"
  echo
  echo "  * Release $upstream of the command-line firmware loader."
  echo
  echo " -- The fwload developers <fwload@example.org>  $(LC_ALL=C date -u -R -d "@$epoch")"
} | gzip -9n >"$doc/changelog.Debian.gz"

mkdir -p "$stage/DEBIAN"
install -m 0755 "$here/postinst" "$stage/DEBIAN/postinst"
size=$(du -s -k --apparent-size "$stage/usr" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" "$here/control.in" >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
find "$stage" -exec touch -h -d "@$epoch" {} +

mkdir -p "$out"
deb=$out/fwload-cli_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
