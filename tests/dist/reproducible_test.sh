#!/usr/bin/env bash
# The same commit gives the same release bytes on any day: make dist again, in
# build folders of its own (compiled from nothing), with the clock faked more
# than a year ahead (faketime) and another time zone, gives the same SHA256SUMS
# as REFERENCE_DIR (make dist of today). The time stamps in the archives and the
# build date in fwload-cli.exe are the last commit's (SOURCE_DATE_EPOCH's when
# set), not the day of the build.
# Prints one line per check and ends with "N passed, N failed".
# Usage: reproducible_test.sh REFERENCE_DIR   (e.g. build/dist, made by make dist of this commit)
set -uo pipefail
reference=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$root/tests/release_checks.sh"

(cd "$reference" && sha256sum -c SHA256SUMS) >"$work/out.txt" 2>&1
check "the reference SHA256SUMS matches its archives" $?

# The other day: 400 days ahead, in a time zone 14 hours ahead of UTC.
shift_days=400
other_day() { TZ=Pacific/Kiritimati faketime -f "+${shift_days}d" "$@"; }
today=$(date -u +%s)
faked=$(other_day date -u +%s)
echo "today $today, faked $faked" >"$work/out.txt"
[ $((faked - today)) -ge $(((shift_days - 1) * 86400)) ]
check "the faked clock is $shift_days days ahead" $?

# Unsigned, and with SOURCE_DATE_EPOCH as the reference had it (normally unset:
# then every time comes from the commit).
other_day env -u FW_SIGN_CERT -u FW_SIGN_KEY CCACHE_DISABLE=1 \
  make -C "$root" dist WIN64="$work/win64" WIN32="$work/win32" DIST="$work/dist" WIN_TESTS=OFF \
  >"$work/make.txt" 2>&1
status=$?
tail -20 "$work/make.txt" >"$work/out.txt"
[ "$status" -eq 0 ] && [ -s "$work/dist/SHA256SUMS" ]
check "make dist on the faked day builds the archives from nothing" $?

{ echo "reference:"; cat "$reference/SHA256SUMS"; echo "faked day:"; cat "$work/dist/SHA256SUMS"; } >"$work/out.txt"
cmp -s "$reference/SHA256SUMS" "$work/dist/SHA256SUMS"
check "the faked day's archives are byte for byte the reference's (same SHA256SUMS)" $?

commit_time=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
python3 - "$commit_time" "$work/dist"/fwload-*.zip >"$work/out.txt" 2>&1 <<'PY'
import sys, time, zipfile
commit = time.gmtime(int(sys.argv[1]))
wanted = commit[:5] + (commit.tm_sec - commit.tm_sec % 2,)  # zip times go in two-second steps
problems = [f"{path}: {info.filename} {info.date_time}" for path in sys.argv[2:]
            for info in zipfile.ZipFile(path).infolist() if info.date_time != wanted]
print("\n".join(problems) or f"every entry at {wanted}")
sys.exit(1 if problems else 0)
PY
check "every archive entry carries the last commit's time" $?

commit_day=$(date -u -d "@$commit_time" +%F)
fake_day=$(other_day date -u +%F)
python3 -m zipfile -e "$(ls "$work/dist"/fwload-*-win64.zip)" "$work/unpacked"
cli=$(find "$work/unpacked" -name fwload-cli.exe)
grep -ao "built [0-9-]* with GCC" "$cli" >"$work/out.txt"
grep -q "^built $commit_day with GCC" "$work/out.txt" && ! grep -qa "built $fake_day" "$cli"
check "fwload-cli.exe's build date is the commit's day ($commit_day), not the build day's" $?

finish_checks
