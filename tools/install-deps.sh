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
  nlohmann-json3-dev libmd-dev man-db
  libiscsi-bin
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get update && apt-get install -y ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
