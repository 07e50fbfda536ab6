#!/usr/bin/env bash
# Processor time against wall time while the scanner stores its firmware (the
# final request pending for WAIT_SECONDS, default 20), for the command line and
# for the dialog program under Wine, both against the simulated scanner.
#
#   tools/measure-wait-cost.sh [cli|dialog|both]
#
# Needs fwload-cli (build/bench after `make bench`, else build/native) and, for
# the dialog, build/win64 (gui_tests.exe with fwload.exe and the simulated
# WNASPI32.DLL beside it). Prints one line per
# program: wall seconds, processor seconds, and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${WAIT_SECONDS:-20}
which=${1:-both}
# The release build of `make bench` when there is one: the sanitised debug
# build spends its own time on checks.
cli=${FWLOAD_CLI:-$root/build/bench/fwload-cli}
[ -x "$cli" ] || cli=$root/build/native/fwload-cli
hz=$(getconf CLK_TCK)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Processor ticks (user + system) of one process so far.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

ratio() {  # name wall_seconds cpu_seconds
    awk -v n="$1" -v w="$2" -v c="$3" 'BEGIN { printf "%-34s wall %6.2f s  processor %6.3f s  = %5.2f %% of the wall time\n", n, w, c, 100 * c / w }'
}

measure_cli() {
    python3 tools/make_samples.py "$work" >/dev/null
    printf 'commit_delay_ms = %d\n' $((seconds * 1000)) >"$work/slow.conf"
    # The whole send: loading, 56 blocks and the final request; all but a few
    # milliseconds of it is the wait for the final request. A shell of its own
    # runs it, so that `times` counts this one child and nothing else.
    local t0 t1 cpu
    t0=$(date +%s.%N)
    cpu=$(bash -c '"$@" >/dev/null 2>"$0.err" || { cat "$0.err" >&2; exit 1; }; times' "$work/send" \
        "$cli" send "$work/full_kind5.mot" --scsi --yes --simulate "$work/slow.conf" |
        awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }') ||
        { echo "fwload-cli send failed" >&2; exit 1; }
    t1=$(date +%s.%N)
    ratio "fwload-cli send (final request pending)" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "$cpu"
}

measure_dialog() {
    local out=$work/dialog.txt
    FW_MEASURE_WAIT_SECONDS=$seconds tools/gui-env.sh run -- /usr/lib/wine/wine64 \
        build/win64/tests/gui/gui_tests.exe --gtest_filter='WaitCost.*' 2>&1 |
        while IFS= read -r line; do
            case $line in
            *"MEASURE start"*)
                # fwload.exe as the host sees it: a Wine process whose command names it.
                pid=$(pgrep -n -f 'fwload\.exe' || true)
                server=$(pgrep -n -x 'wineserver(64)?' || true)
                [ -n "$pid" ] || { echo "fwload.exe not found" >&2; exit 1; }
                t0=$(date +%s.%N)
                c0=$(ticks "$pid")
                s0=$( [ -n "$server" ] && ticks "$server" || echo 0)
                ;;
            *"MEASURE end"*)
                t1=$(date +%s.%N)
                c1=$(ticks "$pid")
                s1=$( [ -n "$server" ] && ticks "$server" || echo 0)
                wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
                ratio "fwload.exe (final request pending)" "$wall" "$(awk -v a="$c0" -v b="$c1" -v h="$hz" 'BEGIN { print (b - a) / h }')"
                ratio "  wineserver meanwhile" "$wall" "$(awk -v a="$s0" -v b="$s1" -v h="$hz" 'BEGIN { print (b - a) / h }')"
                ;;
            *FAILED*) echo "$line" >&2 ;;
            esac
        done
}

case $which in
cli) measure_cli ;;
dialog) measure_dialog ;;
both)
    measure_cli
    measure_dialog
    ;;
*)
    echo "usage: $0 [cli|dialog|both]" >&2
    exit 2
    ;;
esac
