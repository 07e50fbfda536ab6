# The checks of the release test scripts (dist, signing, reproducible, deb):
# one line per check, "ok   NAME" or "FAIL NAME" followed by what the check saw
# (the last 30 lines of $work/out.txt, emptied after every check), and the
# closing "N passed, N failed". Sourced after $work is set.
passed=0
failed=0
check() {  # name, then 0 for success
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1)); echo "ok   $1"
  else
    failed=$((failed + 1)); echo "FAIL $1"
    [ -s "$work/out.txt" ] && sed 's/^/     /' "$work/out.txt" | tail -30
  fi
  : >"$work/out.txt"
}
finish_checks() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
