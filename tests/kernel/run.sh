#!/usr/bin/env bash
# fwload-cli through a real Linux kernel: Debian's 6.1 kernel boots under QEMU
# (TCG) with the static release fwload-cli in its initramfs; the simulated
# scanner is attached as iSCSI targets (QEMU's initiator, virtio-scsi, the
# guest's sg driver: /dev/sgN) and as a serial peer behind the guest's
# /dev/ttyS1 (its 8250 UART). The guest runs the scenarios and reports on its
# console; the host checks each scenario's exit status and messages together
# with what the simulator recorded. Prints one line per check and ends with
# "N passed, N failed". Every boot and every wait is bounded.
# Usage: run.sh NATIVE_BUILD RELEASE_BUILD [BOOT...]   (BOOT: one, two, faults, held)
# With KERNEL_KEEP=1 the consoles and records are kept (the folder is named).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
native=$(cd "$1" 2>/dev/null && pwd) || native=$1
release=$(cd "$2" 2>/dev/null && pwd) || release=$2
shift 2
boots=("$@")
[ ${#boots[@]} -eq 0 ] && boots=(one two faults held)

cache=$root/build/kernel-cache
configs=$here/configs
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do timeout 5 tail --pid="$pid" -f /dev/null 2>/dev/null; done
  if [ -n "${KERNEL_KEEP:-}" ]; then echo "consoles and records kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

passed=0
failed=0
check() {  # name, then 0 for a pass; a failure shows the lines given after it
  local name=$1 status=$2
  shift 2
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1)); echo "ok   $name"
  else
    failed=$((failed + 1)); echo "FAIL $name"
    [ $# -gt 0 ] && printf '%s\n' "$@" | tail -n 40 | sed 's/^/   | /'
  fi
}

# --- the guest: kernel, initramfs, the images the host compares against -----
started=$SECONDS
for program in "$release/fwload-cli" "$native/fwsim-serial" "$native/fwsim-iscsi"; do
  if [ ! -x "$program" ]; then
    check "$program is built" 1
    echo "$passed passed, $failed failed"; exit 1
  fi
done
if ! timeout 600 "$here/fetch_kernel.sh" "$cache"; then
  check "the kernel package is fetched and unpacked" 1
  echo "$passed passed, $failed failed"; exit 1
fi
cli=$release/fwload-cli
python3 "$root/tools/make_samples.py" "$work/samples" >/dev/null
if ! "$here/make_initramfs.sh" "$work/initramfs.cpio" "$cache" "$cli" "$work/samples"; then
  check "the initramfs is built" 1
  echo "$passed passed, $failed failed"; exit 1
fi
for sample in full_kind5 kind3_numbering; do
  "$cli" info "$work/samples/$sample.mot" --dump "$work/$sample.bin" >/dev/null
done
echo "kernel $(cat "$cache/kernel-version"), initramfs $(($(stat -c %s "$work/initramfs.cpio") / 1024)) KiB," \
     "ready after $((SECONDS - started))s"

# --- the simulated scanner's faces -------------------------------------------
# wait_lines FILE PATTERN COUNT: true once FILE has COUNT lines matching (10 s at most).
wait_lines() {
  local i
  for i in $(seq 200); do
    [ "$(grep -c "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
    sleep 0.05
  done
  return 1
}

# start_iscsi NAME CONFIG COUNT: an iSCSI target per scanner of CONFIG, recording
# into $work/NAME.rec; sets urls to its COUNT iSCSI addresses, comma-separated.
start_iscsi() {
  local name=$1 config=$2 count=$3
  "$native/fwsim-iscsi" --config "$config" --listen 127.0.0.1:0 --record "$work/$name.rec" \
    > "$work/$name.out" 2> "$work/$name.err" &
  pids+=($!)
  if ! wait_lines "$work/$name.out" '^fwsim-iscsi: serving iscsi://' "$count"; then
    check "fwsim-iscsi serves $name" 1 "$(cat "$work/$name.out" "$work/$name.err")"
    return 1
  fi
  urls=$(sed -n 's/^fwsim-iscsi: serving //p' "$work/$name.out" | head -n "$count" | paste -sd,)
}

# start_serial NAME: the serial peer on a pseudo-terminal whose host side is $work/NAME.tty.
start_serial() {
  local name=$1
  "$native/fwsim-serial" --link "$work/$name.tty" --record "$work/$name.rec" \
    > "$work/$name.out" 2> "$work/$name.err" &
  pids+=($!)
  wait_lines "$work/$name.out" '^fwsim-serial: serving' 1 ||
    { check "fwsim-serial serves $name" 1 "$(cat "$work/$name.out" "$work/$name.err")"; return 1; }
}

stop_simulators() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do timeout 10 tail --pid="$pid" -f /dev/null 2>/dev/null; done
  pids=()
}

# boot NAME LIMIT [boot.sh options]: one guest cycle; its console in $work/NAME.console.
boot() {
  local name=$1 limit=$2 begin=$SECONDS output
  shift 2
  output=$("$here/boot.sh" "$cache" "$work/initramfs.cpio" "$work/$name.raw" "$limit" "$@")
  local status=$?
  tr -d '\r' < "$work/$name.raw" > "$work/$name.console"
  stop_simulators
  check "guest '$name' boots, runs its scenarios and powers off ($((SECONDS - begin))s)" "$status" "$output"
  local ready
  ready=$(sed -n 's/^@@fw ready [0-9]* //p' "$work/$name.console")
  echo "   guest '$name': ${ready:-?}s from power-on to init's scenarios, $((SECONDS - begin))s in all"
}

# --- reading a scenario's results ------------------------------------------------
# The lines of a scenario (standard output and error), its kernel messages, its status.
text_of() { sed -n "s/^@@fw \(out\|err\) $2| //p" "$work/$1.console"; }
kmsg_of() { sed -n "s/^@@fw kmsg $2| //p" "$work/$1.console"; }
status_of() { awk -v n="$2" '$1 == "@@fw" && $2 == "exit" && $3 == n { print $4 }' "$work/$1.console"; }
seconds_of() { awk -v n="$2" '$1 == "@@fw" && $2 == "exit" && $3 == n { print $5 }' "$work/$1.console"; }

# expect BOOT NAME STATUS WHAT [REGEX...]: the scenario ended with STATUS and
# its output has a line matching each REGEX (grep -E).
expect() {
  local boot=$1 name=$2 want=$3 what=$4
  shift 4
  local got text missing=()
  got=$(status_of "$boot" "$name")
  text=$(text_of "$boot" "$name")
  local re
  for re in "$@"; do grep -Eq -- "$re" <<< "$text" || missing+=("missing: $re"); done
  local ok=1 took
  [ "$got" = "$want" ] && [ ${#missing[@]} -eq 0 ] && ok=0
  took=$(seconds_of "$boot" "$name")
  check "$name: $what (exit $want; ${got:+exit $got after ${took}s})" "$ok" \
    "${missing[@]}" "exit status: ${got:-none}" "$text" "$(kmsg_of "$boot" "$name" | sed 's/^/kernel: /')"
}

# refuse BOOT NAME REGEX: no line of the scenario's output matches.
refuse() {
  ! text_of "$1" "$2" | grep -Eq -- "$3"
  check "$2: nothing says '$3'" $? "$(text_of "$1" "$2" | grep -E -- "$3")"
}

# stored_equals RECORD FILE IMAGE LENGTH WHAT: the simulator stored exactly the
# image's first LENGTH bytes (the same size and SHA-256).
stored_equals() {
  local record=$1 file=$2 image=$3 length=$4 what=$5 got want
  got=$(sha256sum < "$record/$file" 2>/dev/null | cut -d' ' -f1)
  want=$(head -c "$length" "$image" | sha256sum | cut -d' ' -f1)
  [ -n "$got" ] && [ "$(stat -c %s "$record/$file")" -eq "$length" ] && [ "$got" = "$want" ]
  check "$what: the stored bytes' SHA-256 equals the image's" $? \
    "stored: ${got:-nothing} ($(stat -c %s "$record/$file" 2>/dev/null || echo 0) bytes)" \
    "image:  $want ($length bytes)" "$(tail -n 5 "$record/record.txt" 2>/dev/null)"
}

# stored_nothing RECORD WHAT: the simulator stored no firmware.
stored_nothing() {
  ! grep -q '^stored' "$1/record.txt" 2>/dev/null && ! ls "$1"/*firmware* >/dev/null 2>&1
  check "$2: the scanner stored nothing" $? "$(grep '^stored' "$1/record.txt")"
}

record_has() {  # RECORD REGEX WHAT
  grep -Eq -- "$2" "$1/record.txt" 2>/dev/null
  check "$3" $? "missing in the record: $2" "$(tail -n 8 "$1/record.txt" 2>/dev/null)"
}

for b in "${boots[@]}"; do
  case "$b" in one | two | faults | held) . "$here/boot_$b.sh" ;;
    *) echo "unknown boot $b" >&2; exit 2 ;;
  esac
done

echo "the kernel suite took $((SECONDS - started))s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
