#!/usr/bin/env bash
# Runs every test suite of the loader and ends with one line "N passed, N failed".
#   native unit tests (with sanitizers), Windows unit tests and GUI end-to-end
#   tests under Wine on one private X display and one wineserver, the release
#   archives (run, signed, rebuilt on a faked day), the Debian package, a short
#   bounded run of every fuzz target, and fwload-cli inside a Linux guest (tests/kernel).
# Every suite runs under its own time limit (several times its usual length): one
# that passes it is stopped with its whole process group, counted as failed, and
# the last lines of its log are shown, so a hung suite cannot hold the run.
# Usage: tools/run-tests.sh [--fuzz-seconds N]
set -uo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=10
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
started=$SECONDS

# Adds the counts of one GoogleTest XML report; a program that left no report
# (a crash) counts as one failure.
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

# run_suite NAME LIMIT_SECONDS COMMAND...: runs the command with its output in
# $results/NAME.log. Sets suite_status to its exit status; returns 1 (and counts a
# failure, after showing the log's last lines) when it passed its time limit.
# `timeout` runs it in a process group of its own and stops the whole group:
# TERM at the limit, KILL 15 seconds later.
run_suite() {
  local name=$1 limit=$2; shift 2
  local begin=$SECONDS
  echo "== running $name (limit ${limit}s)"
  timeout --kill-after=15 "$limit" "$@" > "$results/$name.log" 2>&1
  suite_status=$?
  if [ "$suite_status" -eq 124 ] || [ "$suite_status" -eq 137 ]; then
    echo "!! $name passed its limit of ${limit}s and was stopped; the end of its log:"
    tail -n 30 "$results/$name.log" | sed 's/^/   | /'
    failed=$((failed + 1))
    return 1
  fi
  echo "   $name took $((SECONDS - begin))s"
  return 0
}

# Adds the counts of a script suite's last line "N passed, N failed".
count_summary() {
  local name=$1
  grep -E '^FAIL' -A 20 "$results/$name.log" | head -40
  if read -r p _ f _ < <(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$results/$name.log" | tail -1); then
    passed=$((passed + p)); failed=$((failed + f))
    echo "== $name: $p passed, $f failed"
  else
    failed=$((failed + 1)); tail -20 "$results/$name.log"; echo "!! $name left no summary"
  fi
}

# A GoogleTest program under a limit, counted from its XML report.
run_gtest() {  # name, limit, then the command
  local name=$1 limit=$2; shift 2
  local xml="$PWD/$results/$name.xml"
  run_suite "$name" "$limit" "$@" --gtest_output="xml:$xml" || return
  grep -E '^\[  FAILED  \]|: Failure$|error:' "$results/$name.log" | head -40
  count_report "$name" "$xml" "$suite_status"
}

# Native unit tests.
for t in build/native/tests/unit_*; do
  [ -x "$t" ] && run_gtest "native-$(basename "$t")" 600 "$t"
done

# Windows unit tests, GUI tests and the Windows command line under Wine: one
# virtual display and one wineserver for all of them, stopped on every way out.
windows_suites=()
for t in build/win64/tests/unit_*.exe; do
  [ -f "$t" ] && windows_suites+=("$t")
done
[ -f build/win64/tests/gui/gui_tests.exe ] && windows_suites+=(build/win64/tests/gui/gui_tests.exe)
wine_cli=0
wine_env=0
[ -f build/win64/fwload-cli.exe ] && [ -x build/native/fwload-cli ] && wine_cli=1
if [ ${#windows_suites[@]} -gt 0 ] || [ "$wine_cli" -eq 1 ]; then
  if env_lines=$(timeout 300 tools/gui-env.sh start); then
    eval "$env_lines"
    wine_env=1
    trap 'tools/gui-env.sh stop' EXIT
  else
    echo "!! the Wine display could not be started"; failed=$((failed + 1))
  fi
fi
# After a Wine suite was stopped, its programs may still be known to the
# wineserver: a fresh one serves the next suite.
restart_wineserver() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -p >/dev/null 2>&1 || true
}
for t in "${windows_suites[@]}"; do
  name="wine-$(basename "$t" .exe)"
  limit=600
  [ "$name" = wine-gui_tests ] && limit=1800
  # The probe of our ASPI manager DLL must get ours, not Wine's own.
  overrides=
  [ "$name" = wine-unit_win32 ] && overrides=wnaspi32=n
  # Wine wants a Windows path for the report.
  xml="$PWD/$results/$name.xml"
  if run_suite "$name" "$limit" env WINEDLLOVERRIDES=$overrides tools/gui-env.sh run -- \
       /usr/lib/wine/wine64 "$t" --gtest_output="xml:Z:$xml"; then
    grep -E '^\[  FAILED  \]|: Failure$' "$results/$name.log" | head -40
    count_report "$name" "$xml" "$suite_status"
  else
    restart_wineserver
  fi
done

# fwload-cli.exe under Wine with an ASPI manager DLL beside it.
if [ "$wine_cli" -eq 1 ]; then
  if run_suite wine-cli 900 tools/gui-env.sh run -- tests/cli/wine_cli_test.sh build/win64 build/native; then
    count_summary wine-cli
  else
    restart_wineserver
  fi
  # Signatures checked by crypt32: the same cases as the native suite.
  if run_suite wine-signature 900 tools/gui-env.sh run -- tests/cli/signature_test.sh build/native build/win64; then
    count_summary wine-signature
  else
    restart_wineserver
  fi
fi
# The several-device runs of the Windows build again and again under load, with
# Wine's heap checking: a worker freeing memory it no longer owns fails a round.
if [ "$wine_env" -eq 1 ] && [ -f build/win64/tests/unit_cli.exe ] && [ -f build/win64/fwload-cli.exe ]; then
  if run_suite wine-stress 1200 tools/gui-env.sh run -- tests/stress/wine_workers_stress.sh 20 build/win64; then
    count_summary wine-stress
  else
    restart_wineserver
  fi
fi
if [ "$wine_env" -eq 1 ]; then
  tools/gui-env.sh stop
  trap - EXIT
fi

# No mutable process-wide state in the program's own code, native and Windows
# (what the objects hold in writable sections), and the check itself.
run_suite process-state-check 120 tests/process_state/check_test.sh && count_summary process-state-check
state_builds=()
for b in build/release build/win64; do [ -d "$b/CMakeFiles" ] && state_builds+=("$b"); done
if [ ${#state_builds[@]} -gt 0 ]; then
  run_suite process-state 300 tools/check_process_state.py "${state_builds[@]}" && count_summary process-state
fi

# What make install puts under a prefix: the program, its manual page, its completion.
if [ -x build/native/fwload-cli ]; then
  run_suite install 300 tests/cli/install_test.sh build/native && count_summary install
  # The bash completion in a plain bash, on files whose names have blanks.
  run_suite completion 120 tests/cli/completion_test.sh build/native && count_summary completion
  # Every command's --json lines, in success and failure, against docs/json.schema.json.
  run_suite json 300 tests/cli/json_test.sh build/native && count_summary json
  # Signatures made by openssl cms -sign and jcat-tool, checked before anything is sent.
  run_suite signature 600 tests/cli/signature_test.sh build/native && count_summary signature
fi

# The simulated scanner as an iSCSI target, met by libiscsi's clients.
if [ -x build/native/fwsim-iscsi ]; then
  run_suite iscsi 300 tests/iscsi/iscsi_clients_test.sh build/native && count_summary iscsi
fi

# The static release fwload-cli inside a Linux guest (QEMU, Debian's own kernel,
# fetched once into build/kernel-cache) against the simulated scanner as iSCSI
# targets and as a serial peer: SG_IO and a real UART driver.
run_suite kernel 900 tests/kernel/run.sh build/native build/release && count_summary kernel

# The 64-bit release archive unpacked and run in a fresh folder and Wine prefix
# (a display and wineserver of its own).
dist_zip=$(ls build/dist/fwload-*-win64.zip 2>/dev/null | head -1)
if [ -n "$dist_zip" ]; then
  run_suite dist 900 tests/dist/dist_test.sh "$dist_zip" && count_summary dist
  # make dist again: signed with a throwaway certificate, and from nothing on a
  # faked day (two Windows builds without ccache: the longest release suite).
  run_suite dist-signing 900 tests/dist/signing_test.sh build/dist && count_summary dist-signing
  run_suite dist-reproducible 3600 tests/dist/reproducible_test.sh build/dist && count_summary dist-reproducible
fi

# The Debian package: its contents, the program from a scratch root, the udev
# rule's syntax, the postinst and lintian.
deb=$(ls build/deb/fwload-cli_*.deb 2>/dev/null | head -1)
if [ -n "$deb" ]; then
  run_suite deb 600 tests/deb/deb_test.sh "$deb" && count_summary deb
fi

# A short bounded run of every fuzz target; a crash is a failure.
for fuzzer in build/fuzz/tests/fuzz/*_fuzz; do
  [ -x "$fuzzer" ] || continue
  name=fuzz-$(basename "$fuzzer" _fuzz)
  if run_suite "$name" $((fuzz_seconds * 3 + 120)) tools/run-fuzz.sh "$fuzz_seconds" "$(basename "$fuzzer")"; then
    cat "$results/$name.log"
    if [ "$suite_status" -eq 0 ]; then
      passed=$((passed + 1)); echo "== $name: 1 passed, 0 failed"
    else
      failed=$((failed + 1)); echo "== $name: 0 passed, 1 failed"
    fi
  fi
done

echo "all suites took $((SECONDS - started))s"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
