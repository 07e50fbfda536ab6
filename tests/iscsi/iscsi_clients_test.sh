#!/usr/bin/env bash
# fwsim-iscsi met by iSCSI clients written elsewhere (libiscsi's iscsi-inq and
# iscsi-ls): the INQUIRY, the vital product data pages and the LUN list of each
# scanner, discovery, a connection dropped by a rule and taken up again, the
# listen rules and the stop on SIGTERM. Everything on 127.0.0.1, in a temporary
# folder, every wait bounded. Prints one line per case and ends with
# "N passed, N failed".
# Usage: iscsi_clients_test.sh BUILD_DIR
set -uo pipefail
target=$(cd "$1" && pwd)/fwsim-iscsi
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
check() {  # name, then 0 for a pass
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok   $1"; else failed=$((failed + 1)); echo "FAIL $1"; fi
}
for tool in iscsi-inq iscsi-ls; do
  command -v "$tool" >/dev/null || { echo "FAIL $tool is missing (package libiscsi-bin)"; echo "0 passed, 1 failed"; exit 1; }
done

# start NAME CONFIG-TEXT: starts a target with its own record folder and waits
# (at most 10 s) for its serving lines; sets url0, url1 and pid.
start() {
  local name=$1
  printf '%s\n' "$2" > "$work/$name.conf"
  "$target" --config "$work/$name.conf" --listen 127.0.0.1:0 --record "$work/$name" > "$work/$name.out" 2> "$work/$name.err" &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    grep -q '^fwsim-iscsi: serving' "$work/$name.out" 2>/dev/null && break
    sleep 0.1
  done
  url0=$(sed -n '1s/^fwsim-iscsi: serving //p' "$work/$name.out")
  url1=$(sed -n '2s/^fwsim-iscsi: serving //p' "$work/$name.out")
}
client() { timeout -k 5 30 "$@"; }

start two 'completion_delay_ms = 0
device = 0:0 vendor="Q.L.Z." product="JQ-Z4077 nfb" revision="1.00"
device = 0:5 vendor="Q.L.Z." product="JQ-Z802 f" revision="2.30"'
[ "$(grep -c '^fwsim-iscsi: serving iscsi://127\.0\.0\.1:[1-9][0-9]*/iqn\.2026-12\.fwload\.sim:scanner[01]/0$' "$work/two.out")" -eq 2 ] &&
  [ "$url0" != "$url1" ]
check "one serving line per scanner, each its own target on a free port" $?

client iscsi-inq "$url0" > "$work/inq0.txt" 2>&1 &&
  grep -q '^Peripheral Device Type:SCANNER' "$work/inq0.txt" &&
  grep -q '^Vendor:Q.L.Z.  $' "$work/inq0.txt" && grep -q '^Product:JQ-Z4077 nfb    $' "$work/inq0.txt" &&
  grep -q '^Revision:1.00$' "$work/inq0.txt"
check "iscsi-inq reads the first scanner's INQUIRY" $?

client iscsi-inq "$url1" > "$work/inq1.txt" 2>&1 &&
  grep -q '^Product:JQ-Z802 f       $' "$work/inq1.txt" && grep -q '^Revision:2.30$' "$work/inq1.txt"
check "iscsi-inq reads the second scanner's INQUIRY at its own target" $?

client iscsi-inq -e 1 -c 0 "$url0" > "$work/vpd.txt" 2>&1 &&
  [ "$(grep -c '^Page:0x\(00\|80\|83\) ' "$work/vpd.txt")" -eq 3 ]
check "iscsi-inq reads the list of vital product data pages" $?

portal=${url0%%/iqn*}
client iscsi-ls -s "$portal" > "$work/ls.txt" 2>&1 &&
  [ "$(grep -c "^Target:iqn.2026-12.fwload.sim:scanner[01] Portal:${portal#iscsi://},1$" "$work/ls.txt")" -eq 2 ] &&
  [ "$(grep -c '^Lun:0 *Type:SCANNER$' "$work/ls.txt")" -eq 2 ]
check "iscsi-ls discovers both targets and lists LUN 0 of each as a scanner" $?

record=$work/two/record.txt
grep -q '^scsi 0:5 INQUIRY cdb=12 00 00 00 .* -> aspi=0x01 target=0x00$' "$record" &&
  grep -q '^scsi 0:0 UNIT_ATTENTION lun=0 cdb=00 00 00 00 00 00 -> iscsi CHECK 06/29/00$' "$record" &&
  grep -q '^scsi 0:0 REPORT_LUNS ' "$record" && grep -q '^iscsi login .* -> discovery session$' "$record"
check "the record shows the clients' requests and their answers" $?

kill -TERM "$pid"
status=0
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then status=1; else wait "$pid"; status=$?; fi
[ "$status" -eq 0 ] && tail -1 "$record" | grep -q '^iscsi target ended$'
check "SIGTERM ends the target with status 0 within 5 s" $?

start drop 'completion_delay_ms = 0
on inquiry times=1 -> drop'
client iscsi-inq "$url0" > "$work/inq-drop.txt" 2>&1 && grep -q '^Vendor:Q.L.Z.  $' "$work/inq-drop.txt" &&
  grep -q 'INQUIRY cdb=12 .* -> connection dropped$' "$work/drop/record.txt" &&
  [ "$(grep -c '^iscsi login ' "$work/drop/record.txt")" -ge 2 ]
check "a connection dropped at the INQUIRY: the client logs in again and reads it" $?

start check 'completion_delay_ms = 0
on inquiry -> check=05/24/00'
client iscsi-inq "$url0" > "$work/inq-check.txt" 2>&1
status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] && [ "$status" -ne 137 ] && ! grep -q '^Vendor:' "$work/inq-check.txt" &&
  grep -q '^scsi 0:0 INQUIRY cdb=.* CHECK 05/24/00$' "$work/check/record.txt"
check "a CHECK CONDITION scripted on INQUIRY fails the client, bounded" $?

timeout 10 "$target" --listen 0.0.0.0:0 > "$work/remote.out" 2> "$work/remote.err"
[ $? -eq 1 ] && grep -q 'not a loopback address' "$work/remote.err" && [ ! -s "$work/remote.out" ]
check "a listen address off the loopback is refused without --allow-remote" $?

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
