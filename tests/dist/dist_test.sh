#!/usr/bin/env bash
# The Windows release archive as a user gets it: unpacked into a fresh folder
# and run in a fresh Wine prefix. The dialog program's main dialog appears,
# the command line tells its version and reads a sample, and both programs carry their
# version, manifest and icons and import nothing but Windows' own DLLs.
# Prints one line per check and ends with "N passed, N failed".
# Usage: dist_test.sh ZIP   (starts its own X display and Wine prefix)
set -uo pipefail
zip=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
export WINEPREFIX=$work/prefix
cleanup() {
  [ -n "${program_pid:-}" ] && kill "$program_pid" 2>/dev/null
  "$root/tools/gui-env.sh" stop >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

. "$root/tests/release_checks.sh"

mkdir -p "$work/unpacked"
python3 -m zipfile -e "$zip" "$work/unpacked"
folder=$(find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d)
names=$(cd "$folder" 2>/dev/null && ls | tr '\n' ' ')
[ "$names" = "LICENSE.txt README.txt fwload-cli.exe fwload.exe " ]
check "the archive holds one folder with the two programs, README.txt and LICENSE.txt" $?

# README.txt names this release's archives, the one it came in among them.
grep -n 'fwload-[^ ]*\.zip\|VERSION\|<version>' "$folder/README.txt" >"$work/out.txt" 2>&1
grep -qF "$(basename "$zip")" "$folder/README.txt" && ! grep -q '@VERSION@\|<version>' "$folder/README.txt"
check "README.txt names the archives by their real names, $(basename "$zip") among them" $?

# Windows' own DLLs; anything else (the compiler's runtime, a thread
# library) would be missing on a user's machine.
system_dlls='^(kernel32|user32|gdi32|comdlg32|advapi32|shell32|bcrypt|crypt32|winmm|msvcrt)\.dll$'
for exe in fwload.exe fwload-cli.exe; do
  x86_64-w64-mingw32-objdump -p "$folder/$exe" | sed -n 's/^\s*DLL Name: //p' >"$work/imports.txt"
  others=$(tr 'A-Z' 'a-z' <"$work/imports.txt" | grep -Ev "$system_dlls")
  { echo "imports: $(tr '\n' ' ' <"$work/imports.txt")"; } >"$work/out.txt"
  [ -s "$work/imports.txt" ] && [ -z "$others" ]
  check "$exe imports Windows' own DLLs only" $?

  python3 - "$folder/$exe" >"$work/out.txt" 2>&1 <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
def utf16(text): return text.encode("utf-16-le")
problems = []
for needed in ('level="asInvoker"', "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
               "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "<dpiAware"):
    if needed.encode() not in data: problems.append("manifest lacks " + needed)
if b"Microsoft.Windows.Common-Controls" in data: problems.append("manifest asks for common controls 6")
for key in ("FileVersion", "ProductVersion", "FileDescription"):
    if utf16(key) not in data: problems.append("version resource lacks " + key)
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY
  check "$exe carries its manifest and version resource" $?
done

# The program's own icon is its first icon group (the one Explorer shows), in
# the five sizes; the dialog's four family icons are there as drawn.
for exe in fwload.exe fwload-cli.exe; do
  first=$(wrestool -l --type=group_icon "$folder/$exe" 2>&1 | head -1 | sed -n "s/.*--name='\([^']*\)'.*/\1/p")
  rm -f "$work/app.ico"
  wrestool -x --type=group_icon --name=APPICON -o "$work/app.ico" "$folder/$exe" 2>"$work/out.txt"
  sizes=$(icotool -l "$work/app.ico" 2>>"$work/out.txt" | sed -n 's/.*--width=\([0-9]*\) --height=\1 .*/\1/p' | tr '\n' ' ')
  echo "first icon group: $first; APPICON sizes: $sizes" >>"$work/out.txt"
  [ "$first" = APPICON ] && [ "$sizes" = "16 24 32 48 256 " ]
  check "$exe shows its own icon first, at 16, 24, 32, 48 and 256 px" $?
done
families=0
for name in zt31 zt96 z4077 z8023; do
  drawn=$root/src/res/icons/$name.ico
  upper=$(echo "$name" | tr a-z A-Z)ICON
  rm -f "$work/family.ico"
  wrestool -x --type=group_icon --name="$upper" -o "$work/family.ico" "$folder/fwload.exe" 2>>"$work/out.txt"
  # wrestool pads the file it writes; the icon is the drawn file's bytes.
  cmp -n "$(stat -c %s "$drawn")" "$drawn" "$work/family.ico" >>"$work/out.txt" 2>&1 || families=1
done
check "fwload.exe keeps the four family icons ZT31ICON, ZT96ICON, Z4077ICON, Z8023ICON as drawn" $families

version=$(basename "$zip" | sed -E 's/^fwload-(.*)-win(64|32)\.zip$/\1/')
python3 - "$folder/fwload.exe" "$version" >"$work/out.txt" 2>&1 <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
wanted = sys.argv[2].encode("utf-16-le")
print("version text", sys.argv[2], "found" if wanted in data else "missing")
sys.exit(0 if wanted in data else 1)
PY
check "the version resource names the archive's version $version" $?

# A fresh prefix and display of this test's own.
if ! eval "$("$root/tools/gui-env.sh" start 2>"$work/env.txt")"; then
  cat "$work/env.txt"; echo "FAIL the fresh Wine prefix could not be set up"; echo "$passed passed, $((failed + 1)) failed"; exit 1
fi

cd "$folder"
"$wine" fwload.exe >/dev/null 2>&1 &
program_pid=$!
found=1
for _ in $(seq 1 300); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Quorvel High Speed Scanner Download Program"'; then found=0; break; fi
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
check "fwload.exe from the archive shows its main dialog" $found
kill "$program_pid" 2>/dev/null; wait "$program_pid" 2>/dev/null; program_pid=

"$wine" fwload-cli.exe --version >"$work/out.txt" 2>&1
status=$?
grep -q "^fwload-cli $version " "$work/out.txt"
check "fwload-cli.exe --version names version $version" $(( status != 0 || $? != 0 ))

python3 "$root/tools/make_samples.py" "$work/samples" >/dev/null
cp "$work/samples/kind5_mecha.mot" .
"$wine" fwload-cli.exe info kind5_mecha.mot --json >"$work/json.txt" 2>"$work/out.txt"
status=$?
python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))["file"]; sys.exit(0 if d["kind"]==5 else 1)' "$work/json.txt" \
  2>>"$work/out.txt"
check "fwload-cli.exe info reads a kind-5 sample" $(( status != 0 || $? != 0 ))

finish_checks
