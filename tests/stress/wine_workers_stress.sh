#!/usr/bin/env bash
# The several-device runs of the Windows build under Wine, again and again, with
# two busy processes beside them and Wine's heap checking on: a worker thread
# that frees memory it no longer owns shows as a heap warning in every run
# instead of as a rare crash. Wine's debugger is switched off in the prefix, so
# a crash ends the program at once instead of waiting in the debugger.
# Prints one line per round and ends with "N passed, N failed".
# Usage (inside tools/gui-env.sh run): wine_workers_stress.sh ROUNDS BUILD_WIN64
set -uo pipefail
rounds=$1
win64=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
load_pids=()
stop_load() { local p; for p in "${load_pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; }
trap 'stop_load; rm -rf "$work"' EXIT

# No debugger: an unhandled exception ends the process with its message.
timeout 60 "$wine" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
  /v Debugger /f </dev/null >/dev/null 2>&1 || true

cp "$win64/fwload-cli.exe" "$work/"
python3 "$root/tools/make_samples.py" "$work" >/dev/null
{
  echo "adapters = 1"
  for t in 0 1 2 3 4 5 6 7; do
    echo "device = 0:$t type=0x06 vendor=\"Q.L.Z.  \" product=\"JQ-Z4077 nfb\" revision=\"1.00\""
  done
  echo 'unit_versions = "B100P200T300M400I500F600"'
  echo "completion_delay_ms = 1"
  echo "commit_delay_ms = 200"
} >"$work/eight.conf"
cd "$work"

for _ in 1 2; do
  ( while :; do :; done ) &
  load_pids+=($!)
done

passed=0
failed=0
# A round fails on a non-zero exit, or on any heap warning or error Wine logged.
check_round() {  # name, exit status, log
  local name=$1 status=$2 log=$3
  if [ "$status" -eq 0 ] && ! grep -qE '(warn|err):heap' "$log"; then
    passed=$((passed + 1)); echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name (exit status $status, $(grep -cE '(warn|err):heap' "$log") heap warnings)"
    grep -E '(warn|err):heap|Unhandled|FAILED' "$log" | head -10 | sed 's/^/     /'
  fi
}

for ((round = 1; round <= rounds; round++)); do
  WINEDEBUG=warn+heap "$wine" "$win64/tests/unit_cli.exe" --gtest_filter='SendMany*' \
    >"$work/unit.log" 2>&1
  check_round "round $round: unit_cli SendMany* tests" $? "$work/unit.log"
  WINEDEBUG=warn+heap "$wine" fwload-cli.exe send kind5_mecha.mot --scsi --all \
    --yes --no-history --simulate eight.conf >"$work/cli.log" 2>&1
  check_round "round $round: fwload-cli.exe send --all to eight scanners" $? "$work/cli.log"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
