#!/usr/bin/env bash
# The check for mutable process-wide state finds what it must and passes what
# it may: a planted static int and a thread_local string fail it, constants
# with and without a dynamic initialiser and an allowed facility pass.
# Prints one line per case and ends with "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# check NAME EXPECTED_STATUS TEXT_EXPECTED SOURCE: builds SOURCE as the object of
# src/planted.cpp in a build folder of its own and runs the check on it.
check() {
  local name=$1 expected=$2 text=$3 source=$4 allowed=${5:-}
  rm -rf "$work/case"; mkdir -p "$work/case/src" "$work/case/build/CMakeFiles/t.dir/src"
  printf '%s\n' "$source" >"$work/case/src/planted.cpp"
  printf '%s\n' "$allowed" >"$work/case/allowed.txt"
  g++ -std=c++20 -O2 -c "$work/case/src/planted.cpp" -o "$work/case/build/CMakeFiles/t.dir/src/planted.cpp.o"
  python3 "$root/tools/check_process_state.py" "$work/case/build" --root "$work/case" \
    --allowed "$work/case/allowed.txt" >"$work/out.txt" 2>&1
  local status=$?
  if [ "$status" -eq "$expected" ] && grep -q -- "$text" "$work/out.txt"; then
    passed=$((passed + 1)); echo "ok   $name"
  else
    failed=$((failed + 1)); echo "FAIL $name (status $status, wanted $expected and '$text')"
    sed 's/^/     /' "$work/out.txt"
  fi
}

check "a planted static int is found" 1 "static fw::Count()::planted" \
  'namespace fw { int Count() { static int planted = 0; return ++planted; } }'
check "a mutable variable of a file is found" 1 "static fw::(anonymous namespace)::g_last" \
  'namespace fw { namespace { int g_last; } void Keep(int v) { g_last = v; } int Last() { return g_last; } }'
check "a thread_local string is found" 1 "thread_local fw::(anonymous namespace)::t_stage" \
  '#include <string>
namespace fw { namespace { thread_local std::string t_stage; } void Set(const std::string& s) { t_stage = s; } std::string Get() { return t_stage; } }'
check "constants, also with a dynamic initialiser, pass" 0 "no mutable process-wide state" \
  '#include <string>
#include <vector>
namespace fw { namespace { const std::string kName = std::string(40, 0x41); constexpr int kTable[] = {1, 2, 3};
const std::vector<int> kRows = {4, 5}; }
int Pick(int i) { return kTable[i] + static_cast<int>(kName.size() + kRows.size()); } }'
check "a facility named as allowed passes" 0 "no mutable process-wide state" \
  'namespace fw { namespace { int g_signal; } void Raise(int s) { g_signal = s; } int Signal() { return g_signal; } }' \
  'src/planted.cpp g_signal  # the one stop signal'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
