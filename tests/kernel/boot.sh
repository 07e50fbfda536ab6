#!/usr/bin/env bash
# Boots the test guest once under QEMU (TCG) and returns when it has powered
# off or its time limit has passed; the guest's console is written to CONSOLE.
#   --hba URL[,URL...]  one virtio SCSI host adapter whose targets 0, 1, ... are
#                       these iSCSI LUNs, each a generic SCSI device (/dev/sgN)
#                       in the guest; adapters are numbered in the order given
#   --lsi URL           an LSI 53C895A adapter (after the virtio ones) whose target 0
#                       is this iSCSI LUN
#   --serial PTY        the guest's /dev/ttyS1 reaches the pseudo-terminal PTY
#   --run WORDS         the scenarios (fw.run=...), --sg N the /dev/sg nodes awaited
#   --iscsi-timeout S   QEMU's limit for one iSCSI request (file.timeout)
# Exits 0 when the guest said "@@fw done", 1 when it did not (its console's end
# is printed), 124 when it passed LIMIT and was stopped.
# Usage: boot.sh KERNEL_CACHE INITRAMFS CONSOLE LIMIT [options]
set -uo pipefail
cache=$1 initramfs=$2 console=$3 limit=$4
shift 4

run= sg=0 serial= iscsi_timeout=20 lsi=
hbas=()
while [ $# -gt 0 ]; do
  case "$1" in
    --hba) hbas+=("$2"); shift 2 ;;
    --lsi) lsi=$2; shift 2 ;;
    --serial) serial=$2; shift 2 ;;
    --run) run=$2; shift 2 ;;
    --sg) sg=$2; shift 2 ;;
    --iscsi-timeout) iscsi_timeout=$2; shift 2 ;;
    *) echo "boot.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d)
relay=
cleanup() {
  [ -n "$relay" ] && kill "$relay" 2>/dev/null && wait "$relay" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

args=(-machine pc -accel tcg -m 256 -nodefaults -no-reboot -display none -monitor none
      -bios /usr/share/qemu/qboot.rom -kernel "$cache/vmlinux" -initrd "$initramfs"
      -append "console=ttyS0 quiet panic=-1 fw.run=$run fw.sg=$sg"
      -chardev "file,id=console,path=$console" -serial chardev:console)

# The guest's second UART goes through a socket, not a tty backend: a socket
# keeps CTS, DSR and DCD up as a scanner's cable does (on a tty backend the
# guest would copy a pseudo-terminal's absent modem lines: CTS low, nothing sent).
# socat listens first and relays to the host's pseudo-terminal.
if [ -n "$serial" ]; then
  socat "UNIX-LISTEN:$work/ttyS1.sock" "FILE:$serial,raw,echo=0" 2>"$work/socat.log" &
  relay=$!
  for _ in $(seq 100); do [ -S "$work/ttyS1.sock" ] && break; sleep 0.05; done
  args+=(-chardev "socket,id=ttyS1,path=$work/ttyS1.sock" -serial chardev:ttyS1)
fi

n=0
for list in "${hbas[@]}"; do
  args+=(-device "virtio-scsi-pci,id=hba$n")
  target=0
  IFS=, read -ra urls <<< "$list"
  for url in "${urls[@]}"; do
    drive=d${n}_$target
    args+=(-drive "if=none,id=$drive,format=raw,file=$url,file.timeout=$iscsi_timeout"
           -device "scsi-generic,drive=$drive,bus=hba$n.0,channel=0,scsi-id=$target,lun=0")
    target=$((target + 1))
  done
  n=$((n + 1))
done

if [ -n "$lsi" ]; then
  args+=(-device lsi53c895a,id=lsi
         -drive "if=none,id=dlsi,format=raw,file=$lsi,file.timeout=$iscsi_timeout"
         -device "scsi-generic,drive=dlsi,bus=lsi.0,scsi-id=0,lun=0")
fi

: > "$console"
timeout --kill-after=5 "$limit" qemu-system-x86_64 "${args[@]}" > "$work/qemu.log" 2>&1
status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "boot.sh: the guest passed its limit of ${limit}s and was stopped"
  status=124
elif grep -q '^@@fw done' <(tr -d '\r' < "$console"); then
  status=0
else
  echo "boot.sh: the guest ended without finishing its scenarios (QEMU exit status $status)"
  status=1
fi
if [ "$status" -ne 0 ]; then
  sed 's/^/   qemu | /' "$work/qemu.log" | tail -n 10
  tr -d '\r' < "$console" | tail -n 30 | sed 's/^/   console | /'
fi
exit "$status"
