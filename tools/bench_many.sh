#!/bin/sh
# Many devices in one run against one alone, whole fwload-cli runs, measured in this same run:
#  - SCSI: 32 simulated scanners (one configuration, four adapters of eight targets),
#    each storing for 10 s, loaded at once (one wave), against one alone (goal: at most
#    1.25 times); the CPU the run takes while all 32 wait for their commits, sampled from
#    /proc over 5 s (goal: at most 2 % of the wall time), and its peak memory;
#  - a plan of 300 simulated scanners (ten waves), its time and peak memory;
#  - serial: four fwsim-serial on four pseudo-terminals paced at 19200 baud, at once,
#    against one alone (goal: at most 1.1 times; about 82 s each).
# Peak memory is the kernel's high-water mark of the process's resident set (VmHWM).
# Usage: tools/bench_many.sh path/to/fwload-cli path/to/fwsim-serial
set -eu
cli=${1:?usage: bench_many.sh fwload-cli fwsim-serial}
peer=${2:?usage: bench_many.sh fwload-cli fwsim-serial}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
peers=""
cleanup() {
    for p in $peers; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

python3 "$here/make_samples.py" "$work" >/dev/null
now() { date +%s.%N; }
ratio() { echo "$1 / $2" | bc -l; }
# The resident set's high-water mark of a running process, in MB.
peak_mb() { awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null || true; }

# A configuration of ADAPTERS x 8 scanners, each storing for COMMIT ms; with a
# plan file, one line per scanner.
scanners() { # adapters, commit ms, configuration file, [plan file, count]
    {
        echo "adapters = $1"
        a=0
        while [ "$a" -lt "$1" ]; do
            for t in 0 1 2 3 4 5 6 7; do echo "device = $a:$t"; done
            a=$((a + 1))
        done
        echo "commit_delay_ms = $2"
    } >"$3"
    [ $# -lt 5 ] && return 0
    n=0
    : >"$4"
    a=0
    while [ "$n" -lt "$5" ]; do
        for t in 0 1 2 3 4 5 6 7; do
            [ "$n" -lt "$5" ] && echo "scsi $a:$t $work/kind5_mecha.mot" >>"$4"
            n=$((n + 1))
        done
        a=$((a + 1))
    done
}

scanners 4 10000 "$work/many.conf"
start=$(now)
"$cli" send "$work/kind5_mecha.mot" --scsi --device 0:1 --simulate "$work/many.conf" --record "$work/one" --yes \
    --no-history -q >/dev/null 2>"$work/one.err"
one=$(echo "$(now) - $start" | bc -l)

start=$(now)
# The program itself in the background (not a subshell), so /proc shows its CPU.
(exec "$cli" send "$work/kind5_mecha.mot" --scsi --all --simulate "$work/many.conf" --record "$work/many" --yes \
    --no-history -q >/dev/null 2>"$work/many.err") &
run=$!
# Once all 32 final requests are out, the CPU the run takes over 5 s.
finals() { grep -c 'WRITE_BUFFER(final)' "$work/many/record.txt" 2>/dev/null || true; }
i=0
while [ "$i" -lt 600 ] && [ "$(finals)" != 32 ]; do
    sleep 0.05
    i=$((i + 1))
done
if [ "$(finals)" != 32 ]; then
    echo "the 32 final requests did not go out ($(finals) did)" >&2
    exit 1
fi
ticks() { awk '{ print $14 + $15 }' "/proc/$run/stat"; }
before=$(ticks)
sleep 5
after=$(ticks)
# Every device is in its commit: no more memory is taken after this.
many_peak=$(peak_mb "$run")
wait "$run"
many=$(echo "$(now) - $start" | bc -l)
hz=$(getconf CLK_TCK)
cpu=$(echo "($after - $before) * 100 / $hz / 5" | bc -l)

echo "32 simulated SCSI scanners, a 10 s commit each:"
printf '  %-40s %8.2f s\n' "one alone" "$one"
printf '  %-40s %8.2f s\n' "32 at once" "$many"
printf '  32 at once take %.2f times the time of one (goal: at most 1.25)\n' "$(ratio "$many" "$one")"
printf '  CPU while all 32 wait for their commits: %.2f %% of the wall time (goal: at most 2 %%)\n' "$cpu"
printf '  peak memory of the 32-device run: %s MB\n' "$many_peak"

# 300 scanners from a plan: ten waves, each device storing for 200 ms.
scanners 38 200 "$work/plan.conf" "$work/plan.txt" 300
start=$(now)
(exec "$cli" send --plan "$work/plan.txt" --simulate "$work/plan.conf" --yes --no-history -q \
    >/dev/null 2>"$work/plan.err") &
run=$!
plan_peak=0
while kill -0 "$run" 2>/dev/null; do
    m=$(peak_mb "$run")
    [ -n "$m" ] && plan_peak=$m
    sleep 0.1
done
status=0
wait "$run" || status=$?
plan=$(echo "$(now) - $start" | bc -l)
echo "A plan of 300 simulated SCSI scanners (at most 32 at once), a 200 ms commit each:"
printf '  %-40s %8.2f s (exit status %s)\n' "the whole plan" "$plan" "$status"
printf '  peak memory of the 300-device plan: %s MB\n' "$plan_peak"

# Four paced serial scanners on pseudo-terminals of their own.
printf 'serial_pacing = yes\n' >"$work/paced.conf"
for n in 1 2 3 4; do
    "$peer" --config "$work/paced.conf" --link "$work/tty$n" --record "$work/peer$n" >/dev/null 2>&1 &
    peers="$peers $!"
done
for n in 1 2 3 4; do
    i=0
    while [ "$i" -lt 250 ] && [ ! -L "$work/tty$n" ]; do
        sleep 0.02
        i=$((i + 1))
    done
done
serial_send() {
    "$cli" send "$work/kind4_mecha.mot" "$@" --yes --no-history -q >/dev/null 2>>"$work/serial.err"
}
start=$(now)
serial_send --serial "$work/tty1"
one=$(echo "$(now) - $start" | bc -l)
start=$(now)
serial_send --serial "$work/tty1" --serial "$work/tty2" --serial "$work/tty3" --serial "$work/tty4"
four=$(echo "$(now) - $start" | bc -l)
stored=$(ls "$work"/peer*/serial_firmware_unit1.bin 2>/dev/null | wc -l)
echo "Four serial scanners paced at 19200 baud on pseudo-terminals ($stored of 4 stored the image):"
printf '  %-40s %8.2f s\n' "one alone" "$one"
printf '  %-40s %8.2f s\n' "four at once" "$four"
printf '  four at once take %.2f times the time of one (goal: at most 1.1)\n' "$(ratio "$four" "$one")"
