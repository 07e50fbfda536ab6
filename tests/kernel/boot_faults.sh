# The kernel suite's third guest (sourced by run.sh): faults through the real
# path. Each faulty scanner is an iSCSI target of its own behind an adapter of
# its own (so one's error handling cannot reach another's), and each send has a
# 5 s request limit. Each ends bounded with its exit code and message, and
# nothing is called a success that the scanner did not store.
# SCENARIO:CONFIG; the probes send one SG_IO of their own with a short limit.
faults=(block_check:block_check commit_check:commit_check block_busy:block_busy block_hang:block_hang
        block_drop:block_drop commit_drop:commit_drop block_sigint:block_slow
        probe_hang:block_hang probe_busy:block_busy probe_short:scanner probe_sense:scanner)
hbas=()
run_words=()
ok=1
for pair in "${faults[@]}"; do
  f=${pair%%:*}
  start_iscsi "$f" "$configs/${pair#*:}.conf" 1 || { ok=0; break; }
  run_words+=("$f:${#hbas[@]}")
  hbas+=(--hba "$urls")
done
if [ "$ok" -eq 1 ]; then
  boot faults 400 "${hbas[@]}" --sg "${#faults[@]}" --run "$(IFS=,; echo "${run_words[*]}")"

  # CHECK CONDITION on one block, in each of the three passes.
  expect faults block_check 8 "CHECK CONDITION on a block: transfer failed with the scanner's message" \
    'Image transfer error occured\.' '^Trans File : Failed\.$'
  [ "$(grep -c 'offset=0x004000 .*CHECK 0B/80/01' "$work/block_check.rec/record.txt")" -eq 3 ]
  check "block_check: the block was tried in three passes" $? "$(grep 'offset=0x004000' "$work/block_check.rec/record.txt")"
  stored_nothing "$work/block_check.rec" block_check

  expect faults commit_check 10 "CHECK CONDITION on the final request: commit failed with the scanner's message" \
    'Microcode downloading and saveing was failed' '^Trans File : Failed\.$'
  stored_nothing "$work/commit_check.rec" commit_check

  # The midlayer retries a BUSY block itself until the request's limit.
  expect faults block_busy 9 "BUSY on a block: the midlayer retries it until the limit, the program says no answer in time" \
    'Scanner did not answer in time !!' '^Trans File : Failed\.$'
  stored_nothing "$work/block_busy.rec" block_busy

  expect faults block_hang 9 "a block never answered: SG_IO time-out, no answer in time" \
    'Scanner did not answer in time !!' '^Trans File : Failed\.$'
  stored_nothing "$work/block_hang.rec" block_hang

  expect faults block_sigint 130 "SIGINT during the blocks stops the send" 'stopped by SIGINT'
  refuse faults block_sigint 'Completed'
  stored_nothing "$work/block_sigint.rec" block_sigint

  # A dropped connection: QEMU's initiator logs in again and sends the request
  # again, so the send may complete; whatever it says must be true.
  for f in block_drop commit_drop; do
    record_has "$work/$f.rec" 'drop' "$f: the target dropped the connection"
    if [ "$(status_of faults "$f")" = 0 ]; then
      stored_equals "$work/$f.rec" scsi_firmware_id0.bin "$work/full_kind5.bin" $((0x70000)) \
        "$f (completed after the initiator's new login)"
    else
      refuse faults "$f" 'Completed'
      stored_nothing "$work/$f.rec" "$f"
    fi
  done
fi
stop_simulators
