#!/usr/bin/env bash
# Builds the Debian packages from a release build into OUT_DIR:
#   fwload-cli_<version>_<arch>.deb  the command line (stripped), its manual page and
#       bash completion as `cmake --install` places them under /usr, the documents
#       the manual page names, the udev rule for SCSI scanners, the postinst
#       making the scanner group;
#   fwload-sim_<version>_<arch>.deb  the simulated scanner: fwsim-serial, fwsim-iscsi,
#       their manual page, the sample configurations and firmware files.
# Each with its copyright, changelog and lintian overrides. Every time in them is
# the last commit's (or SOURCE_DATE_EPOCH), so the same commit gives the same packages.
# Usage: make_deb.sh BUILD_DIR OUT_DIR   (BUILD_DIR configured and built, e.g. build/release,
#        with the targets fwload-cli, fwsim-serial and fwsim-iscsi)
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
# The project's own name (LICENSE) and address (its commits); it has no home page yet.
maintainer="The fwload developers <maintainers@users.noreply.c-seed-f228b990.example>"

scratch=$(mktemp -d)
chmod 0755 "$scratch"
trap 'rm -rf "$scratch"' EXIT
umask 022

# As Debian's own packages strip their programs.
strip_program() { strip --remove-section=.comment --remove-section=.note --strip-unneeded "$1"; }

# A document as Debian keeps it: compressed (gzip -9n) when larger than 4 kB.
install_doc() {  # SOURCE DOC_FOLDER
  install -D -m 0644 "$1" "$2/$(basename "$1")"
  if [ "$(stat -c %s "$1")" -gt 4096 ]; then gzip -9n "$2/$(basename "$1")"; fi
}

# copyright, changelog.Debian.gz and lintian overrides of package NAME in STAGE.
common_files() {  # NAME STAGE
  local name=$1 stage=$2 doc=$2/usr/share/doc/$1
  mkdir -p "$doc"
  {
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: fwload"
    echo "Upstream-Contact: $maintainer"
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
    echo "$name ($version) unstable; urgency=medium"
    echo
    echo "  * Release $upstream of the firmware loader."
    echo
    echo " -- $maintainer  $(LC_ALL=C date -u -R -d "@$epoch")"
  } | gzip -9n >"$doc/changelog.Debian.gz"
  if [ -f "$here/$name.lintian-overrides" ]; then
    install -D -m 0644 "$here/$name.lintian-overrides" "$stage/usr/share/lintian/overrides/$name"
  fi
}

# The control file from NAME.control.in, md5sums, times; then the package.
finish_package() {  # NAME STAGE DEPENDS
  local name=$1 stage=$2 depends=$3 size
  size=$(du -s -k --apparent-size "$stage/usr" | cut -f1)
  sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" \
    -e "s/@MAINTAINER@/$maintainer/" -e "s/@DEPENDS@/$depends/" "$here/$name.control.in" >"$stage/DEBIAN/control"
  (cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
  chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
  find "$stage" -exec touch -h -d "@$epoch" {} +
  mkdir -p "$out"
  local deb=$out/${name}_${version}_${arch}.deb
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
  echo "$deb"
}

# The libraries dynamically linked programs need, as dpkg-shlibdeps finds them.
shared_depends() {  # PROGRAM...
  local work=$scratch/shlibdeps
  mkdir -p "$work/debian"
  printf 'Source: fwload\n\nPackage: fwload-sim\nArchitecture: any\n' >"$work/debian/control"
  (cd "$work" && dpkg-shlibdeps -O "$@" 2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
}

# fwload-cli
stage=$scratch/fwload-cli
mkdir -p "$stage/DEBIAN"
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
strip_program "$stage/usr/bin/fwload-cli"
gzip -9n "$stage/usr/share/man/man1/fwload-cli.1"
install -D -m 0644 "$here/60-fwload-scanner.rules" "$stage/usr/lib/udev/rules.d/60-fwload-scanner.rules"
for file in README.md docs/json.md docs/json.schema.json; do
  install_doc "$root/$file" "$stage/usr/share/doc/fwload-cli"
done
common_files fwload-cli "$stage"
install -m 0755 "$here/postinst" "$stage/DEBIAN/postinst"
finish_package fwload-cli "$stage" adduser

# fwload-sim
stage=$scratch/fwload-sim
mkdir -p "$stage/DEBIAN" "$stage/usr/bin"
for program in fwsim-serial fwsim-iscsi; do
  install -m 0755 "$build/$program" "$stage/usr/bin/$program"
  strip_program "$stage/usr/bin/$program"
done
man=$stage/usr/share/man/man1
install -D -m 0644 "$root/docs/man/fwsim-serial.1" "$man/fwsim-serial.1"
gzip -9n "$man/fwsim-serial.1"
ln -s fwsim-serial.1.gz "$man/fwsim-iscsi.1.gz"
for conf in "$root"/sim/configs/*.conf; do
  install -D -m 0644 "$conf" "$stage/usr/share/fwload-sim/configs/$(basename "$conf")"
done
samples=$scratch/samples
python3 "$root/tools/make_samples.py" "$samples" >/dev/null
# The good samples small enough to keep: one for each scanner family and unit.
for mot in "$samples"/kind*.mot; do
  install -D -m 0644 "$mot" "$stage/usr/share/fwload-sim/samples/$(basename "$mot")"
done
install_doc "$root/docs/simulator.md" "$stage/usr/share/doc/fwload-sim"
common_files fwload-sim "$stage"
finish_package fwload-sim "$stage" "$(shared_depends "$stage/usr/bin/fwsim-serial" "$stage/usr/bin/fwsim-iscsi")"
