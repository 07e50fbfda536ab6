#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz for a number of seconds each and prints,
# per target, the executions, the rate and the crashes (inputs that made it fail,
# kept under build/fuzz-artifacts/<target>/). Exit status 1 when any crashed.
#   tools/run-fuzz.sh SECONDS [TARGET...]
# Seeds: tests/fuzz/corpus-<target>/ when it exists, else tests/fuzz/corpus/ (S-record
# files); what a target learns is kept in build/fuzz-corpus/<target>/.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}; shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in build/fuzz/tests/fuzz/*_fuzz; do [ -x "$t" ] && targets+=("$(basename "$t")"); done
fi
if [ ${#targets[@]} -eq 0 ]; then echo "no fuzz targets in build/fuzz (make fuzz-build)" >&2; exit 2; fi

crashed=0
for name in "${targets[@]}"; do
  binary=build/fuzz/tests/fuzz/$name
  corpus=build/fuzz-corpus/$name
  artifacts=build/fuzz-artifacts/$name
  seeds=tests/fuzz/corpus-$name
  [ -d "$seeds" ] || seeds=tests/fuzz/corpus
  mkdir -p "$corpus" "$artifacts"
  log=build/fuzz-artifacts/$name.log
  before=$(find "$artifacts" -type f | wc -l)
  "$binary" -max_total_time="$seconds" -print_final_stats=1 -max_len=8192 -timeout=10 \
    -artifact_prefix="$artifacts/" "$corpus" "$seeds" > "$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  crashes=$(( $(find "$artifacts" -type f | wc -l) - before ))
  if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
  printf '%-22s %10s executions %8s/s %3d crashes\n' "$name" "${runs:-?}" "${rate:-?}" "$crashes"
  if [ "$crashes" -ne 0 ]; then
    crashed=1
    grep -E 'ERROR|SUMMARY|==[0-9]+==|deadly signal|Test unit written' "$log" | head -20
  fi
done
exit $crashed
