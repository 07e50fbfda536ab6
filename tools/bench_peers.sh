#!/bin/sh
# Times the decode of a full 0x70000-byte image from a ~1.3 MB .mot file:
#  - in-process: our decode, identification and sum (image_bench);
#  - whole processes, start-up included: `fwload-cli info` against objcopy and
#    srec_cat converting the same file to binary, each the median of RUNS runs
#    (default 21), measured in this same run, and the ratio of the medians.
# Usage: tools/bench_peers.sh path/to/image_bench path/to/fwload-cli path/to/process_timer
set -eu
bench=${1:?usage: bench_peers.sh image_bench fwload-cli process_timer}
cli=${2:?usage: bench_peers.sh image_bench fwload-cli process_timer}
timer=${3:?usage: bench_peers.sh image_bench fwload-cli process_timer}
runs=${RUNS:-21}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

python3 "$here/make_samples.py" "$work" >/dev/null
mot="$work/full_kind5.mot"
size=$(wc -c <"$mot")

ours=$(FW_BENCH_MOT="$mot" "$bench" --benchmark_filter=BM_DecodeIdentifySum \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median/ { printf "%.1f", $6 / 1000000 }')

objcopy=$(command -v objcopy)
srec_cat=$(command -v srec_cat)
# One untimed run each, so every program starts from a warm page cache.
"$timer" 1 "$cli" info "$mot" >/dev/null
"$timer" 1 "$objcopy" -I srec -O binary "$mot" "$work/out1.bin" >/dev/null
"$timer" 1 "$srec_cat" "$mot" -o "$work/out2.bin" -binary >/dev/null
cli_ms=$("$timer" "$runs" "$cli" info "$mot")
objcopy_ms=$("$timer" "$runs" "$objcopy" -I srec -O binary "$mot" "$work/out1.bin")
srec_ms=$("$timer" "$runs" "$srec_cat" "$mot" -o "$work/out2.bin" -binary)

echo "S-record text: $size bytes ($mot)"
printf '%-34s %10s MB/s  (in-process, median CPU time)\n' "fwload decode+identify+sum" "$ours"
echo "Whole processes, start-up included, median of $runs runs each:"
printf '  %-32s %8.2f ms\n' "fwload-cli info" "$cli_ms"
printf '  %-32s %8.2f ms\n' "objcopy -I srec -O binary" "$objcopy_ms"
printf '  %-32s %8.2f ms\n' "srec_cat -o -binary" "$srec_ms"
printf 'fwload-cli info is %.1f times as fast as objcopy and %.1f times as fast as srec_cat\n' \
    "$(echo "$objcopy_ms / $cli_ms" | bc -l)" "$(echo "$srec_ms / $cli_ms" | bc -l)"
# info hashes the whole file (SHA-256) and looks for its signature beside it:
# its time as a share of objcopy's, the figure to keep at or below 0.25.
printf 'fwload-cli info takes %.2f x objcopy'"'"'s time on the full image\n' "$(echo "$cli_ms / $objcopy_ms" | bc -l)"
