# The kernel suite's third guest (sourced by run.sh): faults through the real
# path. Each faulty scanner is an iSCSI target of its own behind an adapter of
# its own (so one's error handling cannot reach another's), and each send has a
# 5 s request limit; QEMU gives up an iSCSI request after 10 s. Each ends
# bounded with its exit code and message, and nothing is called a success that
# the scanner did not store. The probes send one SG_IO of their own with a 3 s
# limit and show what the kernel hands back (FINDINGS.md); one of them sits
# behind an emulated LSI 53C895A adapter, whose driver aborts on a time-out.
# SCENARIO:CONFIG
faults=(block_check:block_check commit_check:commit_check block_busy:block_busy block_hang:block_hang
        block_drop:block_drop commit_drop:commit_drop block_sigint:block_slow
        probe_hang:block_hang probe_busy:block_busy probe_short:scanner probe_sense:scanner)
hbas=()
run_words=()
ok=1
for pair in "${faults[@]}"; do
  f=${pair%%:*}
  start_iscsi "$f" "$configs/${pair#*:}.conf" 1 || { ok=0; break; }
  run_words+=("$f:${#run_words[@]}")
  hbas+=(--hba "$urls")
done
# How often the target answered a request like REGEX (a repeated line is
# followed by "  (N more times)").
answers() {
  awk -v re="$2" '$0 ~ re { n++; hit = 1; next } hit && /^  \([0-9]+ more times\)$/ { n += substr($1, 2) }
                  { hit = 0 } END { print n + 0 }' "$1/record.txt"
}
# The LSI adapter's host comes after the virtio ones.
if [ "$ok" -eq 1 ] && start_iscsi probe_abort "$configs/block_hang.conf" 1; then
  run_words+=("probe_abort:${#run_words[@]}")
  boot faults 400 "${hbas[@]}" --lsi "$urls" --iscsi-timeout 10 --sg "${#run_words[@]}" \
    --run "$(IFS=,; echo "${run_words[*]}")"

  # CHECK CONDITION on one block, in each of the three passes.
  expect faults block_check 8 "CHECK CONDITION on a block: transfer failed with the scanner's message" \
    'cdb 3B 05 00 00 40 00 00 20 00 00 -> CHECK CONDITION, sense key 0B ASC 80 ASCQ 01' \
    '^Scanner Message: Image transfer error occured\.$' '^Trans File : Failed\.$'
  [ "$(answers "$work/block_check.rec" 'offset=0x004000 .*CHECK 0B/80/01')" -eq 3 ]
  check "block_check: the block was tried in three passes" $? "$(grep 'offset=0x004000' "$work/block_check.rec/record.txt")"
  stored_nothing "$work/block_check.rec" block_check

  expect faults commit_check 10 "CHECK CONDITION on the final request: commit failed with the scanner's message" \
    'cdb 3B 05 00 00 00 00 00 00 00 00 -> CHECK CONDITION, sense key 04 ASC 0C ASCQ 80' \
    '^Scanner Message: Microcode downloading and saveing was failed' '^Trans File : Failed\.$'
  stored_nothing "$work/commit_check.rec" commit_check

  # The midlayer retries a BUSY block by itself (the program never sees BUSY)
  # until the program's own limit ends the wait.
  expect faults block_busy 9 "BUSY on a block: the midlayer retries it, the program ends at its limit with no answer in time" \
    '^Source Message: Scanner did not answer in time !!$' '^Trans File : Failed\.$'
  refuse faults block_busy 'busy'
  busy=$(answers "$work/block_busy.rec" 'offset=0x004000 .*target=0x08')
  [ "$busy" -gt 3 ]
  check "block_busy: the target answered BUSY $busy times (more than the program's three passes)" $?
  stored_nothing "$work/block_busy.rec" block_busy

  expect faults block_hang 9 "a block never answered: the program's limit ends the wait" \
    '^Source Message: Scanner did not answer in time !!$' '^Trans File : Failed\.$'
  record_has "$work/block_hang.rec" 'offset=0x004000 .*pending until aborted' "block_hang: the target held the block"
  stored_nothing "$work/block_hang.rec" block_hang

  expect faults block_sigint 130 "SIGINT during the blocks stops the send" '^fwload-cli: stopped by SIGINT'
  refuse faults block_sigint 'Completed'
  stored_nothing "$work/block_sigint.rec" block_sigint

  # A dropped connection: QEMU's initiator logs in again and sends the request
  # again; the target reports the new login's unit attention, which fails the
  # block (the next pass sends the whole image again) or the final request.
  record_has "$work/block_drop.rec" 'offset=0x004000 .*connection dropped' "block_drop: the target dropped the connection at the block"
  expect faults block_drop 0 "connection dropped at a block: the unit attention fails the pass, the next pass completes" \
    'cdb 3B 05 00 00 40 00 00 20 00 00 -> CHECK CONDITION, sense key 06 ASC 29 ASCQ 00' \
    '^pass 2 over the image$' '^Trans File : Completed\.$'
  stored_equals "$work/block_drop.rec" scsi_firmware_id0.bin "$work/full_kind5.bin" $((0x70000)) block_drop
  record_has "$work/commit_drop.rec" 'WRITE_BUFFER\(final\).*connection dropped' "commit_drop: the target dropped the connection at the final request"
  expect faults commit_drop 10 "connection dropped at the final request: commit failed with the unit attention" \
    '^Scanner Message: Unit attention !$' '^Trans File : Failed\.$'
  refuse faults commit_drop 'Completed'
  stored_nothing "$work/commit_drop.rec" commit_drop

  # The probes: what the kernel itself returns (the evidence of FINDINGS.md).
  probe_line() { text_of faults "$1" | grep '^result='; }
  probe_field() { probe_line "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
  expect faults probe_hang 0 "a request never answered comes back when QEMU gives it up, not GOOD" \
    '^result=0 .*status=0x02 host=0x0000 driver=0x0008'
  # Behind the LSI adapter the kernel does abort at the SG_IO limit (and then
  # resets the device); the request still ends only when QEMU gives it up.
  expect faults probe_abort 0 "a request never answered behind the LSI adapter ends bounded, not GOOD" \
    '^result=0 .*host=0x00(0[1-9A-F]|[1-9A-F].)'
  kmsg_of faults probe_abort | grep -q 'ABORT operation started'
  check "probe_abort: the kernel aborted the request at its limit" $? "$(kmsg_of faults probe_abort)"
  expect faults probe_busy 0 "BUSY retried by the midlayer comes back as BUSY at the request's limit" \
    '^result=0 .*status=0x08 host=0x0000 driver=0x0000'
  busy=$(answers "$work/probe_busy.rec" 'offset=0x004000 .*target=0x08')
  [ "$busy" -gt 10 ]
  check "probe_busy: the target answered BUSY $busy times in $(probe_field probe_busy duration_ms) ms" $?
  expect faults probe_short 0 "an INQUIRY shorter than its allocation completes GOOD" '^result=0 .*status=0x00 '
  expect faults probe_sense 0 "an unknown operation code: CHECK CONDITION with fixed-format sense 05/20/00" \
    '^result=0 .*status=0x02 host=0x0000 driver=0x0008 .*sense=70..05.{18}20'
  echo "   probes: $(probe_line probe_hang)"
  echo "           $(probe_line probe_abort)"
  echo "           $(probe_line probe_busy)"
  echo "           $(probe_line probe_short)"
  echo "           $(probe_line probe_sense)"
  echo "           $(text_of faults probe_short | grep '^limits')"
fi
stop_simulators
