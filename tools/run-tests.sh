#!/usr/bin/env bash
# Runs every test suite of the loader and ends with one line "N passed, N failed".
#   native unit tests (with sanitizers), Windows unit tests and GUI end-to-end
#   tests under Wine on a private X display, and a short bounded fuzz run.
# Usage: tools/run-tests.sh [--fuzz-seconds N]
set -uo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=30
while [ $# -gt 0 ]; do
  case "$1" in
    --fuzz-seconds) fuzz_seconds=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

results=build/test-results
rm -rf "$results"; mkdir -p "$results"
passed=0
failed=0
skipped=0

# Adds the counts of one GoogleTest XML report; a program that left no report
# (a crash, a hang cut short) counts as one failure.
count_report() {
  local name=$1 xml=$2 status=$3
  if [ ! -s "$xml" ]; then
    echo "!! $name left no report (exit status $status)"
    failed=$((failed + 1))
    return
  fi
  read -r t f e d s < <(python3 - "$xml" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
a = root.attrib
skipped = sum(int(suite.get("skipped", 0)) for suite in root.iter("testsuite"))
print(a.get("tests", 0), a.get("failures", 0), a.get("errors", 0), a.get("disabled", 0), skipped)
PY
)
  local bad=$((f + e))
  local good=$((t - bad - d - s))
  passed=$((passed + good))
  failed=$((failed + bad))
  skipped=$((skipped + s))
  if [ "$bad" -eq 0 ] && [ "$status" -ne 0 ]; then
    echo "!! $name exited with status $status after its tests"
    failed=$((failed + 1))
  fi
  echo "== $name: $good passed, $bad failed, $s skipped"
}

run_gtest() {  # name, then the command
  local name=$1; shift
  local xml="$PWD/$results/$name.xml"
  echo "== running $name"
  "$@" --gtest_output="xml:$xml" > "$results/$name.log" 2>&1
  local status=$?
  grep -E '^\[  FAILED  \]|: Failure$|error:' "$results/$name.log" | head -40
  count_report "$name" "$xml" "$status"
}

# Native unit tests.
for t in build/native/tests/unit_*; do
  [ -x "$t" ] && run_gtest "native-$(basename "$t")" "$t"
done

# Windows unit tests and GUI tests under Wine, on a private display.
windows_suites=()
for t in build/win64/tests/unit_*.exe; do
  [ -f "$t" ] && windows_suites+=("$t")
done
[ -f build/win64/tests/gui/gui_tests.exe ] && windows_suites+=(build/win64/tests/gui/gui_tests.exe)
if [ ${#windows_suites[@]} -gt 0 ]; then
  for t in "${windows_suites[@]}"; do
    name="wine-$(basename "$t" .exe)"
    xml="$PWD/$results/$name.xml"
    echo "== running $name"
    # The probe of our ASPI manager DLL must get ours, not Wine's own.
    overrides=
    [ "$name" = wine-unit_win32 ] && overrides=wnaspi32=n
    # Wine wants a Windows path for the report.
    WINEDLLOVERRIDES=$overrides tools/gui-env.sh run -- /usr/lib/wine/wine64 "$t" --gtest_output="xml:Z:$xml" \
      > "$results/$name.log" 2>&1
    status=$?
    grep -E '^\[  FAILED  \]|: Failure$' "$results/$name.log" | head -40
    count_report "$name" "$xml" "$status"
  done
fi

# fwload-cli.exe under Wine with an ASPI manager DLL beside it.
if [ -f build/win64/fwload-cli.exe ] && [ -x build/native/fwload-cli ]; then
  echo "== running wine-cli"
  tools/gui-env.sh run -- tests/cli/wine_cli_test.sh build/win64 build/native > "$results/wine-cli.log" 2>&1
  grep -E '^FAIL' -A 20 "$results/wine-cli.log" | head -40
  if read -r p _ f _ < <(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$results/wine-cli.log" | tail -1); then
    passed=$((passed + p)); failed=$((failed + f))
    echo "== wine-cli: $p passed, $f failed"
  else
    failed=$((failed + 1)); tail -20 "$results/wine-cli.log"; echo "!! wine-cli left no summary"
  fi
fi

# What make install puts under a prefix: the program, its manual page, its completion.
if [ -x build/native/fwload-cli ]; then
  echo "== running install"
  tests/cli/install_test.sh build/native > "$results/install.log" 2>&1
  grep -E '^FAIL' "$results/install.log" | head -20
  if read -r p _ f _ < <(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$results/install.log" | tail -1); then
    passed=$((passed + p)); failed=$((failed + f))
    echo "== install: $p passed, $f failed"
  else
    failed=$((failed + 1)); tail -20 "$results/install.log"; echo "!! install left no summary"
  fi
fi

# The 64-bit release archive unpacked and run in a fresh folder and Wine prefix.
dist_zip=$(ls build/dist/fwload-*-win64.zip 2>/dev/null | head -1)
if [ -n "$dist_zip" ]; then
  echo "== running dist"
  tests/dist/dist_test.sh "$dist_zip" > "$results/dist.log" 2>&1
  grep -E '^FAIL' -A 20 "$results/dist.log" | head -40
  if read -r p _ f _ < <(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$results/dist.log" | tail -1); then
    passed=$((passed + p)); failed=$((failed + f))
    echo "== dist: $p passed, $f failed"
  else
    failed=$((failed + 1)); tail -20 "$results/dist.log"; echo "!! dist left no summary"
  fi
fi

# A short bounded fuzz run of the decoder.
fuzzer=build/fuzz/tests/fuzz/decode_fuzz
if [ -x "$fuzzer" ]; then
  echo "== running fuzz-decode for ${fuzz_seconds}s"
  corpus=build/fuzz-corpus
  mkdir -p "$corpus"
  if "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" tests/fuzz/corpus \
       > "$results/fuzz.log" 2>&1; then
    passed=$((passed + 1)); echo "== fuzz-decode: 1 passed, 0 failed"
  else
    failed=$((failed + 1)); tail -30 "$results/fuzz.log"; echo "== fuzz-decode: 0 passed, 1 failed"
  fi
fi

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
