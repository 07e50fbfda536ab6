# The kernel suite's guest of held devices (sourced by run.sh): two fwload-cli
# processes on one scanner, and a serial run whose port nobody else may take.
if start_iscsi held "$configs/held.conf" 1 && start_serial held-serial; then
  boot held 300 --hba "$urls" --serial "$work/held-serial.tty" --sg 1 --run held_commit,serial_held

  expect held held_commit 0 "a second run during the first's commit is refused (14); about and list ask nothing" \
    '^second send: exit 14$' 'the scanner is in use by process [0-9]+; nothing was sent' \
    '^second about: exit 14$' '^\* 0:0 .*held: in use by process [0-9]+$' '^second list: exit 0$' \
    '^the first run was still storing$' '^Trans File : Completed\.$'
  # From the final request's arrival to its end the target is sent nothing.
  during=$(sed -n '/WRITE_BUFFER.* length=0 /,/^stored scsi firmware/p' "$work/held.rec/record.txt")
  [ -n "$during" ] && ! grep -vE 'WRITE_BUFFER.* length=0 |^stored scsi firmware' <<< "$during" | grep -q .
  check "held_commit: no command reached the target during the commit" $? "$during"
  echo "   the target's record during the commit:"
  sed 's/^/   | /' <<< "$during"
  stored_equals "$work/held.rec" scsi_firmware_id0.bin "$work/full_kind5.bin" $((0x70000)) "held_commit"

  expect held serial_held 0 "a serial run holds its port from the version read to the check after" \
    '^other opens during the run: 0 got the port, [1-9][0-9]* were refused$' '^opens of the port: 1$' '^Trans File : Completed\.$'
fi
stop_simulators
