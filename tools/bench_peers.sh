#!/bin/sh
# Times the decode of a full 0x70000-byte image from a ~1.3 MB .mot file: our
# in-process figure (image_bench) beside objcopy and srec_cat converting the same
# file to binary (each run as a whole program, start-up included).
# Usage: tools/bench_peers.sh path/to/image_bench
set -eu
bench=${1:?usage: bench_peers.sh path/to/image_bench}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

python3 "$here/make_samples.py" "$work" >/dev/null
mot="$work/full_kind5.mot"
size=$(wc -c <"$mot")

# Best of five wall-clock runs of a command, in seconds.
best_of_five() {
    best=""
    for _ in 1 2 3 4 5; do
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}

ours=$(FW_BENCH_MOT="$mot" "$bench" --benchmark_filter=BM_DecodeIdentifySum \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median/ { printf "%.1f", $6 / 1000000 }')
objcopy_s=$(best_of_five objcopy -I srec -O binary "$mot" "$work/out1.bin")
srec_s=$(best_of_five srec_cat "$mot" -o "$work/out2.bin" -binary)

mbps() { echo "scale=1; $size / $1 / 1000000" | bc -l; }
echo "S-record text: $size bytes ($mot)"
printf '%-34s %10s MB/s  (in-process, median CPU time)\n' "fwload decode+identify+sum" "$ours"
printf '%-34s %10s MB/s  (whole program, best of 5: %s s)\n' "objcopy -I srec -O binary" "$(mbps "$objcopy_s")" "$objcopy_s"
printf '%-34s %10s MB/s  (whole program, best of 5: %s s)\n' "srec_cat -o -binary" "$(mbps "$srec_s")" "$srec_s"
