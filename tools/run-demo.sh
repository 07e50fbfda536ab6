#!/usr/bin/env bash
# `make run` without a display: the command-line front end (Linux) loads a sample
# firmware file, tells what it is, and sends it to the simulated scanner over
# SCSI (in-process) and over a serial line (the serial peer on a pseudo-terminal),
# each time checking the scanner's versions before and after (--verify), and
# ends with what the simulated scanner received. Builds nothing: the Makefile
# has built fwload-cli and fwsim-serial into $FW_BUILD (default build/native).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FW_BUILD:-build/native}
cli=$build/fwload-cli
peer=$build/fwsim-serial
for program in "$cli" "$peer"; do
  if [ ! -x "$program" ]; then
    echo "run-demo: $program is missing; build the native tree first (make native)" >&2
    exit 1
  fi
done

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/samples"
python3 tools/make_samples.py "$demo/samples" >/dev/null
mot=$demo/samples/kind4_mecha.mot

# The scanner the sample is for: a JQ-ZT962 whose mechanism controller
# reports the stored image's version afterwards, on both links.
cp sim/configs/jq_zt962.conf "$demo/scanner.conf"

step() { printf '\n== %s\n' "$*"; }
run() { printf '$ %s\n' "$*"; "$@"; }

step "1. The firmware file, loaded as Open File loads it"
run "$cli" info "$mot"
run "$cli" verify "$mot"
"$cli" info "$mot" --dump "$demo/image.bin" >/dev/null

step "2. Transfer over SCSI to the simulated scanner (in-process), versions checked before and after"
run "$cli" send "$mot" --scsi --yes --no-history --verify --simulate "$demo/scanner.conf" --record "$demo/scsi-record"

step "3. Transfer over a serial line to the simulated scanner on a pseudo-terminal, versions checked"
link=$demo/ttyFW0
"$peer" --config "$demo/scanner.conf" --link "$link" --record "$demo/serial-record" &
peer_pid=$!
trap 'kill "$peer_pid" 2>/dev/null || true; wait "$peer_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  [ -e "$link" ] && break
  sleep 0.1
done
run "$cli" send "$mot" --serial "$link" --yes --no-history --verify
kill "$peer_pid" 2>/dev/null || true
wait "$peer_pid" 2>/dev/null || true
trap - EXIT

step "4. What the simulated scanner received"
# The image's bytes that each link sends: 0 to the sum address (0x1FFFF) over
# SCSI, the first 0x20000 bytes over the serial line; the same here.
head -c $((0x20000)) "$demo/image.bin" >"$demo/image-sent.bin"
status=0
for stored in "$demo"/scsi-record/scsi_firmware_id*.bin "$demo"/serial-record/serial_firmware_unit*.bin; do
  if [ ! -f "$stored" ]; then
    echo "missing: $stored"
    status=1
    continue
  fi
  if cmp -s "$stored" "$demo/image-sent.bin"; then
    echo "$(basename "$stored"): $(stat -c %s "$stored") bytes, equal to the image"
  else
    echo "$(basename "$stored"): $(stat -c %s "$stored") bytes, DIFFERENT from the image"
    status=1
  fi
done
grep -h "stored" "$demo/scsi-record/record.txt" "$demo/serial-record/record.txt" || true
echo "Records and stored firmware: $demo/"
if [ "$status" -eq 0 ]; then
  step "Every step succeeded: the firmware was stored over both links and the versions changed"
else
  step "A step failed (see above)"
fi
exit $status
