# The kernel suite's first guest (sourced by run.sh): one healthy scanner as an
# iSCSI target, the serial peer behind the guest's /dev/ttyS1. Lists it, passes
# the ready test through the attach's unit attention, reads the unit versions,
# sends a full image over SCSI and a kind 3 image over the guest's UART.
if start_iscsi one "$configs/scanner.conf" 1 && start_serial one-serial; then
  boot one 300 --hba "$urls" --serial "$work/one-serial.tty" --sg 1 \
    --run list,ready,about,send,serial

  expect one list 0 "list finds the scanner on /dev/sgN with its type, vendor, product and revision" \
    '^\* 0:0 +/dev/sg[0-9]+ +6 +Q\.L\.Z\. +JQ-Z4077 nfb +1\.00$'

  # The first command after the attach meets a unit attention (06/29/00);
  # the ready test asks again and gets GOOD.
  expect one ready 0 "the ready test passes the unit attention after the attach" \
    'cdb 00 00 00 00 00 00 .*sense key 06 ASC 29 ASCQ 00' 'cdb 00 00 00 00 00 00 .*GOOD' \
    '^dry run: nothing was written$'
  expect one about 0 "about reads the unit versions" \
    'Mecha-Control Unit Version *: *P200' 'Pre-Imprinter Unit Version *: *F600' \
    'Post-Imprinter Unit Version *: *I500'
  expect one send 0 "send stores the image, counts down, and the versions after the download changed" \
    '^Sending 100%$' '^Now Writing\.\.\. 1[0-9] SEC$' '^Trans File : Completed\.$' 'Mecha-Control Unit Version.*P200 -> 9\.99 +\(changed\)' \
    '^verified: a unit version changed'
  stored_equals "$work/one.rec" scsi_firmware_id0.bin "$work/full_kind5.bin" $((0x70000)) \
    "send over SCSI"
  # 56 blocks and one final request in all: the dry run before wrote none.
  [ "$(grep -c 'WRITE_BUFFER.* length=8192 ' "$work/one.rec/record.txt")" -eq 56 ] &&
    [ "$(grep -c 'WRITE_BUFFER.* length=0 ' "$work/one.rec/record.txt")" -eq 1 ]
  check "send: the target got 56 blocks of 8 KiB and one final request, the dry run nothing" $? \
    "$(grep WRITE_BUFFER "$work/one.rec/record.txt" | tail -n 5)"

  expect one serial 0 "send over the guest's /dev/ttyS1 (8250 UART) completes" '^Trans File : Completed\.$'
  stored_equals "$work/one-serial.rec" serial_firmware_unit2.bin "$work/kind3_numbering.bin" $((0x20000)) \
    "send over the guest's UART"
fi
stop_simulators
