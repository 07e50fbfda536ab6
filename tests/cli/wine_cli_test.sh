#!/usr/bin/env bash
# fwload-cli.exe under Wine, as a depot would run it on Windows: loading a
# firmware file, and sending it over SCSI through an ASPI manager DLL found
# beside the program (our simulated scanner), and through Wine's own manager.
# Prints one line per case and ends with "N passed, N failed".
# Usage (inside tools/gui-env.sh run): wine_cli_test.sh BUILD_WIN64 BUILD_NATIVE
set -uo pipefail
win64=$(cd "$1" && pwd)
native=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A folder of its own: beside the program the DLL is the machine's ASPI manager.
cp "$win64/fwload-cli.exe" "$work/"
cp "$win64"/sim/WNASPI32.[dD][lL][lL] "$work/WNASPI32.DLL"
python3 "$root/tools/make_samples.py" "$work" >/dev/null
cp "$root/sim/configs/default.conf" "$work/scanner.conf"
cd "$work"

passed=0
failed=0
check() {  # name, then a condition already evaluated as 0/1
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1)); echo "ok   $1"
  else
    failed=$((failed + 1)); echo "FAIL $1"; sed 's/^/     /' "$work/out.txt" "$work/err.txt" | head -20
  fi
}
cli() { "$wine" fwload-cli.exe "$@" >"$work/out.txt" 2>"$work/err.txt"; }
# Waits (at most TENTHS tenths of a second) until FILE holds a line matching PATTERN.
wait_for() {  # file, pattern, tenths
  local _
  for _ in $(seq "$3"); do grep -qs "$2" "$1" && return 0; sleep 0.1; done
  return 1
}

cli info kind5_mecha.mot --json
status=$?
python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))["file"]; sys.exit(0 if d["kind"]==5 else 1)' "$work/out.txt" 2>/dev/null
check "info --json reads a kind-5 image" $(( status != 0 || $? != 0 ))

# The image the scanner must end up with: bytes 0 to the sum address, 0x6FFFF.
"$native/fwload-cli" info kind5_mecha.mot --dump "$work/image.bin" >/dev/null 2>&1

FWSIM_CONFIG='Z:'"$work"'/scanner.conf' FWSIM_RECORD='Z:'"$work"'/record' WINEDLLOVERRIDES=wnaspi32=n \
  cli send kind5_mecha.mot --scsi --yes --history "$work/history.jsonl"
status=$?
stored="$work/record/scsi_firmware_id0.bin"
cmp -s "$stored" "$work/image.bin"
check "send --scsi through the ASPI manager beside the program stores the image" $(( status != 0 || $? != 0 ))

# The history line of that send: the file's SHA-256 as the system computes it.
cli history --json --history "$work/history.jsonl"
status=$?
python3 -c 'import json,sys,hashlib
h=[json.loads(line) for line in open(sys.argv[1])]
sha=hashlib.sha256(open(sys.argv[2],"rb").read()).hexdigest()
sys.exit(0 if len(h)==1 and h[0]["file"]["sha256"]==sha and h[0]["result"]=="completed" else 1)' \
  "$work/out.txt" kind5_mecha.mot 2>/dev/null
check "history shows the send with the file's SHA-256" $(( status != 0 || $? != 0 ))

# A scanner that already runs the file's version (1.23 on its mechanism
# controller): --yes alone refuses the reinstall with 16 and writes nothing;
# --reinstall sends it.
{ cat scanner.conf; echo 'unit_versions = "B1001.23T300M400I500F600"'; } >reinstall.conf
FWSIM_CONFIG='Z:'"$work"'/reinstall.conf' FWSIM_RECORD='Z:'"$work"'/record-reinstall' WINEDLLOVERRIDES=wnaspi32=n \
  cli send kind5_mecha.mot --scsi --yes --no-history
status=$?
grep -q 'this is a reinstall' out.txt && ! grep -q WRITE_BUFFER record-reinstall/record.txt
refused=$?
FWSIM_CONFIG='Z:'"$work"'/reinstall.conf' FWSIM_RECORD='Z:'"$work"'/record-reinstall' WINEDLLOVERRIDES=wnaspi32=n \
  cli send kind5_mecha.mot --scsi --yes --reinstall --no-history
check "send --yes to a scanner that already runs the version is refused with 16; --reinstall sends it" \
  $(( status != 16 || refused != 0 || $? != 0 ))

# Without --history the file goes under %LOCALAPPDATA%.
FWSIM_CONFIG='Z:'"$work"'/scanner.conf' WINEDLLOVERRIDES=wnaspi32=n cli send kind5_mecha.mot --scsi --dry-run
status=$?
cli history --json
python3 -c 'import json,sys; h=[json.loads(l) for l in open(sys.argv[1])]; sys.exit(0 if h and h[-1]["result"]=="dry run" else 1)' \
  "$work/out.txt" 2>/dev/null
check "a dry run is kept in the default history" $(( status != 0 || $? != 0 ))

# Ctrl+C (Wine turns SIGINT into the console's Ctrl+C event) while the blocks
# go out: the download ends through its failure path, nothing is stored, and
# the program says where it stopped and exits with 130.
printf 'on write_buffer -> delay=500\n' >"$work/slow_blocks.conf"
FWSIM_CONFIG='Z:'"$work"'/slow_blocks.conf' FWSIM_RECORD='Z:'"$work"'/stopped' WINEDLLOVERRIDES=wnaspi32=n \
  "$wine" fwload-cli.exe send kind5_mecha.mot --scsi --yes --history "$work/history.jsonl" \
  >"$work/out.txt" 2>"$work/err.txt" &
sender=$!
sleep 8
kill -INT "$sender"
wait "$sender"
status=$?
grep -q "stopped by Ctrl+C while talking to the scanner over SCSI" "$work/err.txt" &&
  grep -q "Trans File : Failed." "$work/err.txt" "$work/out.txt" && [ ! -e "$work/stopped/scsi_firmware_id0.bin" ]
check "Ctrl+C during the blocks stops the send, stores nothing and exits with 130" $(( status != 130 || $? != 0 ))

# One run per scanner: while one send holds scanner 0:0 (its final request
# takes 8 s), a second send to it is refused with 14 and sends nothing; the
# first stores its image. Each run has a simulated scanner of its own, so the
# refusal can only come from the lock they share.
sed 's/^commit_delay_ms = .*/commit_delay_ms = 8000/' "$work/scanner.conf" >"$work/slow_commit.conf"
FWSIM_CONFIG='Z:'"$work"'/slow_commit.conf' FWSIM_RECORD='Z:'"$work"'/first' WINEDLLOVERRIDES=wnaspi32=n \
  "$wine" fwload-cli.exe send kind5_mecha.mot --scsi --yes --history "$work/history.jsonl" \
  >"$work/first.out" 2>"$work/first.err" &
first=$!
wait_for "$work/first/record.txt" WRITE_BUFFER 300
FWSIM_CONFIG='Z:'"$work"'/slow_commit.conf' FWSIM_RECORD='Z:'"$work"'/second' WINEDLLOVERRIDES=wnaspi32=n \
  cli send kind5_mecha.mot --scsi --yes --history "$work/history.jsonl"
status=$?
grep -q "0:0: the scanner is in use by another program; nothing was sent" "$work/err.txt" &&
  ! grep -qs "^scsi " "$work/second/record.txt"
check "a second send to a scanner another run holds is refused with 14 and asks it nothing, not even INQUIRY" $(( status != 14 || $? != 0 ))
FWSIM_CONFIG='Z:'"$work"'/slow_commit.conf' FWSIM_RECORD='Z:'"$work"'/third' WINEDLLOVERRIDES=wnaspi32=n \
  cli list
status=$?
grep -q "0:0 .*held: in use by another program" "$work/out.txt" && ! grep -qs "^scsi " "$work/third/record.txt"
check "list marks the scanner another run holds as held and asks it nothing" $(( status != 0 || $? != 0 ))
wait "$first"
status=$?
cmp -s "$work/first/scsi_firmware_id0.bin" "$work/image.bin"
check "the run that held the scanner stores its image" $(( status != 0 || $? != 0 ))

# A serial port is held for the whole run: while the first send waits for the
# scanner's answers after its download (the polls after the end frame come
# slowly), a second send to the port is refused with 14 and the scanner sees
# one download only. COM3 is a port of the prefix (tools/gui-env.sh): it opens
# while the simulated scanner's pseudo-terminal is at its link.
printf 'on enq times=517-520 -> delay=1500\n' >"$work/slow_after.conf"
mkdir -p "$WINEPREFIX/fw-ports"
"$native/fwsim-serial" --config "$work/slow_after.conf" --link "$WINEPREFIX/fw-ports/com3" \
  --record "$work/serial_record" >/dev/null 2>&1 &
peer=$!
for _ in $(seq 100); do [ -e "$WINEPREFIX/fw-ports/com3" ] && break; sleep 0.1; done
"$wine" fwload-cli.exe send kind4_mecha.mot --serial COM3 --yes --no-history \
  >"$work/first.out" 2>"$work/first.err" &
first=$!
wait_for "$work/serial_record/record.txt" "stored serial firmware" 600
cli send kind4_mecha.mot --serial COM3 --yes --no-history
status=$?
grep -q "COM3: the port is in use by" "$work/err.txt"
refused=$?
wait "$first"
first_status=$?
kill "$peer" 2>/dev/null; wait "$peer" 2>/dev/null
check "a second send to a serial port another run holds is refused with 14" $(( status != 14 || refused != 0 ))
downloads=$(grep -c "stored serial firmware" "$work/serial_record/record.txt" 2>/dev/null)
cp "$work/first.err" "$work/err.txt"
check "the run that held the serial port stores its image, the scanner one download only" \
  $(( first_status != 0 || downloads != 1 ))

WINEDLLOVERRIDES=wnaspi32=b cli send kind5_mecha.mot --scsi --yes
status=$?
grep -q "ASPI for Windows is not initialized !!" "$work/err.txt"
check "send --scsi through Wine's own manager fails with its message" $(( status != 4 || $? != 0 ))

# No ASPI manager DLL loads and Wine offers no SCSI port: the built-in
# manager finds nothing, and says so.
WINEDLLOVERRIDES=wnaspi32=d cli list
status=$?
grep -q "no SCSI port was found" "$work/err.txt" && grep -q "Load Library error !!" "$work/err.txt"
check "list without an ASPI manager or SCSI port says no SCSI port was found" $(( status != 4 || $? != 0 ))

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
