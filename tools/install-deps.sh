#!/usr/bin/env bash
# Installs what building and testing the loader needs on Debian 12. As root it
# installs what is missing; otherwise it prints the apt-get line and stops.
set -euo pipefail

packages=(
  cmake make g++ python3
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  mingw-w64 wine wine64 xvfb x11-utils imagemagick socat
  srecord binutils bc
  nlohmann-json3-dev libssl-dev zlib1g-dev jcat man-db python3-jsonschema
  libiscsi-bin
  faketime icoutils osslsigncode openssl lintian dpkg-dev
)
# The kernel suite's Linux guest: QEMU with its iSCSI client and a static
# busybox. Their recommends (firmware sets, sound and display libraries) are not
# needed.
bare_packages=(qemu-system-x86 qemu-block-extra busybox-static)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
missing_bare=()
for p in "${bare_packages[@]}"; do installed "$p" || missing_bare+=("$p"); done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_bare[@]} -eq 0 ] && exit 0

line="apt-get update"
[ ${#missing[@]} -gt 0 ] && line+=" && apt-get install -y ${missing[*]}"
[ ${#missing_bare[@]} -gt 0 ] && line+=" && apt-get install -y --no-install-recommends ${missing_bare[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]} ${missing_bare[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
[ ${#missing[@]} -eq 0 ] || apt-get install -y -qq "${missing[@]}" >/dev/null
[ ${#missing_bare[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${missing_bare[@]}" >/dev/null
