# The kernel suite's second guest (sourced by run.sh): two scanners, one iSCSI
# target each, on one adapter. A send that names none is refused; about reads
# the first; --device chooses the second, and only that one stores the firmware.
if start_iscsi two "$configs/two_scanners.conf" 2; then
  boot two 300 --hba "$urls" --sg 2 --run none_named,about_first:0,chosen:0

  expect two none_named 5 "with two scanners and none named, send refuses and lists both" \
    '2 scanners answer; name one with --device' 'JQ-Z4077 nfb' 'JQ-Z4077 f +1\.10'
  # The first command to scanner 0:0 after the attach: about's ready test
  # meets the unit attention and asks again.
  expect two about_first 0 "about as the first command after the attach passes the unit attention" \
    'scsi 0:0 cdb 00 00 00 00 00 00 -> CHECK CONDITION, sense key 06 ASC 29 ASCQ 00' \
    '^Mecha-Control Unit Version *: *P200$'
  expect two chosen 0 "--device 0:1 sends to the second scanner" \
    'scanner +SCSI 0:1\b.*JQ-Z4077 f +1\.10' '^Trans File : Completed\.$'
  grep -q 'WRITE_BUFFER' <(grep -E '^scsi [0-9]+:0 ' "$work/two.rec/record.txt")
  check "chosen: the first scanner got no block" $((! $?)) \
    "$(grep -E '^scsi [0-9]+:0 .*WRITE_BUFFER' "$work/two.rec/record.txt" | head -3)"
  stored_equals "$work/two.rec" scsi_firmware_id0.bin "$work/full_kind5.bin" $((0x70000)) \
    "chosen"
fi
stop_simulators
