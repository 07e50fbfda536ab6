#!/usr/bin/env bash
# The bash completion of fwload-cli in a plain `bash --norc` (no extglob, no
# bash-completion package): COMP_WORDS set as bash sets them, the function
# called, COMPREPLY checked, in a temporary folder whose file names have blanks.
# Devices after --device come from `fwload-cli list` run on the simulated
# scanner. Prints one line per case and ends with "N passed, N failed".
# Usage: completion_test.sh BUILD_DIR
set -uo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
completion=$(cd "$(dirname "$0")/../.." && pwd)/docs/completion/fwload-cli.bash
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
check() {  # name, what came, what was wanted
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1)); echo "ok   $1"
  else
    failed=$((failed + 1)); echo "FAIL $1"; echo "     got:    [${2//$'\n'/|}]"; echo "     wanted: [${3//$'\n'/|}]"
  fi
}

mkdir -p "$work/files/sub dir" "$work/bin" "$work/slow"
touch "$work/files/my firmware.mot" "$work/files/other.SUM" "$work/files/notes.txt" "$work/files/plain.mot"
# fwload-cli on the PATH: the real program talking to a simulated bus of two devices.
printf 'adapters = 2\ndevice = 0:1 type=0 vendor=DISKCO product=BIGDISK\ndevice = 1:3 product="JQ-Z4077 b"\n' \
  >"$work/two.conf"
printf '#!/bin/sh\nexec "%s/fwload-cli" "$@" --simulate "%s/two.conf"\n' "$build" "$work" >"$work/bin/fwload-cli"
# One that never answers: the completion must not wait for it.
printf '#!/bin/sh\nexec sleep 30\n' >"$work/slow/fwload-cli"
chmod +x "$work/bin/fwload-cli" "$work/slow/fwload-cli"

# The completions of the words given (the last one being completed), one a line, sorted.
complete_in() {  # PATH_FOLDER WORDS...
  local path=$1; shift
  (cd "$work/files" && PATH="$path:$PATH" timeout 20 bash --norc --noprofile -c '
     shopt -u extglob
     source "$1"; shift
     COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
     complete -p fwload-cli | grep -q -- "-F _fwload_cli fwload-cli$" || echo "not registered"
     _fwload_cli
     printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" | sort)
}
complete_words() { complete_in "$work/bin" "$@"; }
lines() { printf '%s\n' "$@"; }

check "the commands" "$(complete_words fwload-cli h)" "$(lines help history)"
check "the program's own options" "$(complete_words fwload-cli --v)" "--version"
check "firmware files and folders after info, blanks kept" "$(complete_words fwload-cli info '')" \
  "$(lines 'my firmware.mot' other.SUM plain.mot 'sub dir')"
check "a name with a blank, typed with a backslash" "$(complete_words fwload-cli send 'my\ f')" "my firmware.mot"
check "a name with a blank, typed in quotes" "$(complete_words fwload-cli verify '"my')" "my firmware.mot"
check "every file after --dump" "$(complete_words fwload-cli info plain.mot --dump '')" \
  "$(lines 'my firmware.mot' notes.txt other.SUM plain.mot 'sub dir')"
check "folders only after --record" "$(complete_words fwload-cli list --simulate x --record '')" "sub dir"
check "an option's values" "$(complete_words fwload-cli send f.mot --scsi --imprinter '')" "$(lines post pre)"
check "nothing after an option that takes seconds" "$(complete_words fwload-cli send f.mot --scsi --timeout '')" ""
check "a command's options" "$(complete_words fwload-cli list --sim)" "--simulate"
check "about has no --wait-ready" "$(complete_words fwload-cli about --scsi --w)" ""
check "send over SCSI offers --wait-ready" "$(complete_words fwload-cli send f.mot --scsi --w)" "--wait-ready"
check "over the serial link no SCSI-only option" \
  "$(complete_words fwload-cli send f.mot --serial /dev/ttyS0 --)" \
  "$(lines --dry-run --force --help --history --json --no-history --plan --quiet --record --reinstall --require-signature \
       --scsi --serial --signature --simulate --trust --verbose --verify --yes)"
check "the commands after help" "$(complete_words fwload-cli help s)" "send"
check "devices after --device from fwload-cli list" "$(complete_words fwload-cli about --scsi --device '')" \
  "$(lines 0:1 1:3)"
start=$SECONDS
slow=$(complete_in "$work/slow" fwload-cli send f.mot --scsi --device 9)
check "a list that does not answer is given up within seconds" \
  "$(( SECONDS - start <= 8 )):$slow" "1:"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
