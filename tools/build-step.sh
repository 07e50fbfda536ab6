#!/usr/bin/env bash
# One build step of `make run` on one line (Linux host): the step's commands
# run with their output in a log; a failure shows the log's last lines.
# Usage: tools/build-step.sh LABEL LOG COMMAND [ARG...]
#   (several commands: COMMAND is `sh -c '...'`)
set -uo pipefail
[ $# -ge 3 ] || { sed -n 's/^# Usage: //p' "$0" >&2; exit 2; }
label=$1 log=$2
shift 2
mkdir -p "$(dirname "$log")"
begin=$SECONDS
printf '%s ... ' "$label"
"$@" >"$log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  echo "FAILED (exit status $status); the end of $log:"
  tail -n 40 "$log" | sed 's/^/  | /'
  exit "$status"
fi
echo "done ($((SECONDS - begin)) s)"
