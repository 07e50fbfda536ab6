# The commands the test guest runs, one function per scenario (busybox sh,
# sourced by /init). A function's exit status, standard output and standard
# error go back to the host; the host decides what passes. A fault scenario is
# given the adapter its scanner sits on (its --device is ADAPTER:0) and runs
# with a 5 s request limit, so that a request nobody answers ends soon.
cli=/bin/fwload-cli
kind5=/samples/full_kind5.mot
kind3=/samples/kind3_numbering.mot

scenario_list() { $cli list; }

# The first ready test after boot meets the unit attention of the attach.
scenario_ready() { $cli send $kind5 --scsi --dry-run -v; }

scenario_about() { $cli about --scsi; }

scenario_send() { $cli send $kind5 --scsi --yes --verify; }

scenario_serial() { $cli send $kind3 --serial /dev/ttyS1 --yes; }

scenario_none_named() { $cli send $kind5 --scsi --dry-run; }

# The version read as the first command a scanner gets after the attach.
scenario_about_first() { $cli about --scsi --device "$1:0" -v; }

scenario_chosen() { $cli send $kind5 --scsi --device "$1:1" --yes; }

# A fault scenario: a full send to the scanner on adapter $1.
fault_send() { $cli send $kind5 --scsi --device "$1:0" --yes --timeout 5 -v; }
scenario_block_check() { fault_send "$1"; }
scenario_commit_check() { fault_send "$1"; }
scenario_block_busy() { fault_send "$1"; }
scenario_block_hang() { fault_send "$1"; }
scenario_block_drop() { fault_send "$1"; }
scenario_commit_drop() { fault_send "$1"; }

# SIGINT once the first blocks are out (the scanner takes its time over each).
scenario_block_sigint() {
  $cli send $kind5 --scsi --device "$1:0" --yes 2> /tmp/sigint.err &
  pid=$!
  tries=0
  while ! grep -q '^Sending' /tmp/sigint.err && [ $tries -lt 400 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  kill -INT $pid
  wait $pid
  status=$?
  cat /tmp/sigint.err >&2
  return $status
}

# The generic SCSI node of target 0 on adapter $1.
sg_of() {
  for node in /sys/class/scsi_generic/*; do
    [ "$(basename "$(readlink "$node/device")")" = "$1:0:0:0" ] && echo "/dev/$(basename "$node")"
  done
}

# probe ADAPTER TIMEOUT_MS DIRECTION LENGTH CDB...: one SG_IO after a TEST UNIT
# READY that takes the attach's unit attention.
probe() {
  node=$(sg_of "$1")
  [ -n "$node" ] || { echo "no generic SCSI node on adapter $1" >&2; return 1; }
  shift
  sg_probe "$node" 5000 none 0 00 00 00 00 00 00 > /dev/null
  sg_probe "$node" "$@"
}
write_block_0x4000="3B 05 00 00 40 00 00 20 00 00"
scenario_probe_hang() { probe "$1" 3000 out 8192 $write_block_0x4000; }
# The same behind the LSI adapter, whose driver aborts a request that ran out of time.
scenario_probe_abort() { probe "$1" 3000 out 8192 $write_block_0x4000; }
scenario_probe_busy() { probe "$1" 3000 out 8192 $write_block_0x4000; }
# INQUIRY with room for 255 bytes (the scanner sends 96); an unknown operation code.
scenario_probe_short() { probe "$1" 5000 in 255 12 00 00 00 FF 00; }
scenario_probe_sense() { probe "$1" 5000 none 0 C5 00 00 00 00 00; }

# Two runs on one scanner: while the first holds it through a long final
# request, a second send, about and list are refused or mark it held, and ask
# it nothing. The host compares the target's record with the commit's span.
scenario_held_commit() {
  $cli send $kind5 --scsi --yes > /tmp/first.out 2> /tmp/first.err &
  first=$!
  tries=0
  while ! grep -q 'Now Writing' /tmp/first.out /tmp/first.err && [ $tries -lt 1200 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  $cli send $kind5 --scsi --yes
  echo "second send: exit $?"
  $cli about --scsi > /dev/null
  echo "second about: exit $?"
  $cli list
  echo "second list: exit $?"
  kill -0 $first 2> /dev/null && echo "the first run was still storing"
  wait $first
  status=$?
  cat /tmp/first.out
  cat /tmp/first.err >&2
  return $status
}

# A serial send holds its port from its first open to its last close: another
# program's open of the device node (here a second fwload-cli asking the
# scanner's versions) is refused at every moment in between.
scenario_serial_held() {
  $cli send $kind3 --serial /dev/ttyS1 --yes -v > /tmp/serial.out 2> /tmp/serial.err &
  run=$!
  took=0
  refused=0
  tries=0
  while ! grep -q '^serial: open' /tmp/serial.err && [ $tries -lt 400 ]; do
    sleep 0.02
    tries=$((tries + 1))
  done
  while kill -0 $run 2> /dev/null && ! grep -q '^serial: closed' /tmp/serial.err; do
    $cli about --serial /dev/ttyS1 > /tmp/other.txt 2>&1
    # A try that ended after the run closed the port tells nothing of the run.
    grep -q '^serial: closed' /tmp/serial.err && break
    if grep -q 'Serial Open Error' /tmp/other.txt; then
      refused=$((refused + 1))
    else
      took=$((took + 1))
    fi
    sleep 0.05
  done
  wait $run
  status=$?
  echo "other opens during the run: $took got the port, $refused were refused"
  echo "opens of the port: $(grep -c '^serial: open' /tmp/serial.err)"
  grep -v '^serial [<-]' /tmp/serial.err >&2
  cat /tmp/serial.out
  return $status
}
