#!/bin/sh
# Many devices in one run against one alone, whole fwload-cli runs, measured in this same run:
#  - SCSI: four simulated scanners (one configuration, four faces), each storing for 10 s,
#    loaded at once, against one alone (goal: at most 1.2 times); and the CPU the run
#    takes while all four wait for their commits, sampled from /proc over 5 s (goal: at
#    most 2 % of the wall time);
#  - serial: four fwsim-serial on four pseudo-terminals paced at 19200 baud, at once,
#    against one alone (goal: at most 1.1 times; about 82 s each).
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

printf 'device = 0:1\ndevice = 0:2\ndevice = 0:3\ndevice = 0:4\ncommit_delay_ms = 10000\n' >"$work/four.conf"
scsi_send() { # record folder, then the --device words
    rec=$1
    shift
    "$cli" send "$work/kind5_mecha.mot" --scsi "$@" --simulate "$work/four.conf" --record "$rec" --yes \
        --no-history -q >/dev/null 2>"$rec.err"
}

start=$(now)
scsi_send "$work/one" --device 0:1
one=$(echo "$(now) - $start" | bc -l)

start=$(now)
# The program itself in the background (not a subshell), so /proc shows its CPU.
(exec "$cli" send "$work/kind5_mecha.mot" --scsi --device 0:1 --device 0:2 --device 0:3 --device 0:4 \
    --simulate "$work/four.conf" --record "$work/four" --yes --no-history -q >/dev/null 2>"$work/four.err") &
run=$!
# Once all four final requests are out, the CPU the run takes over 5 s.
finals() { grep -c 'WRITE_BUFFER(final)' "$work/four/record.txt" 2>/dev/null || true; }
i=0
while [ "$i" -lt 600 ] && [ "$(finals)" != 4 ]; do
    sleep 0.05
    i=$((i + 1))
done
if [ "$(finals)" != 4 ]; then
    echo "the four final requests did not go out" >&2
    exit 1
fi
ticks() { awk '{ print $14 + $15 }' "/proc/$run/stat"; }
before=$(ticks)
sleep 5
after=$(ticks)
wait "$run"
four=$(echo "$(now) - $start" | bc -l)
hz=$(getconf CLK_TCK)
cpu=$(echo "($after - $before) * 100 / $hz / 5" | bc -l)

echo "Four simulated SCSI scanners, a 10 s commit each:"
printf '  %-40s %8.2f s\n' "one alone" "$one"
printf '  %-40s %8.2f s\n' "four at once" "$four"
printf '  four at once take %.2f times the time of one (goal: at most 1.2)\n' "$(ratio "$four" "$one")"
printf '  CPU while all four wait for their commits: %.2f %% of the wall time (goal: at most 2 %%)\n' "$cpu"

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
