#!/usr/bin/env bash
# Firmware signatures made here by openssl cms -sign and jcat-tool, checked by
# fwload-cli before anything is sent: the good ones send the image whole, each
# refusal exits 15 with its reason and leaves the simulated scanner's record
# without firmware. Natively, and with BUILD_WIN64 also fwload-cli.exe under
# Wine (crypt32) in place of the native program (which then only makes the
# image to compare with). Prints one line per case and ends with "N passed, N failed".
# Usage: signature_test.sh BUILD_NATIVE [BUILD_WIN64]   (with BUILD_WIN64 inside tools/gui-env.sh run)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
native=$(cd "$1" && pwd)
win64=${2:+$(cd "$2" && pwd)}
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

passed=0
failed=0
check() {  # name, then 0 for a pass
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1)); echo "ok   $1"
  else
    failed=$((failed + 1)); echo "FAIL $1"; sed 's/^/     /' out.txt err.txt | head -12
  fi
}

python3 "$root/tools/make_samples.py" . >/dev/null
cp "$root/sim/configs/default.conf" scanner.conf
"$root/tests/signing/make_signers.sh" signers
fw=kind5_mecha.mot
# The image the scanner must end up with.
"$native/fwload-cli" info "$fw" --dump image.bin >/dev/null 2>&1

# sign FILE SIGNER OUT [openssl options]: a detached signature by SIGNER, the intermediate CA carried along.
sign() {
  local file=$1 signer=$2 out=$3; shift 3
  openssl cms -sign -binary -in "$file" -signer "signers/$signer.pem" -inkey "signers/$signer.key" \
    -certfile signers/inter.pem -outform DER -out "$out" "$@" 2>/dev/null
}
mkdir sigs
sign "$fw" signer sigs/der.p7s
sign "$fw" signer sigs/pem.p7s -outform PEM
sign "$fw" signer sigs/noattr.p7s -noattr
sign "$fw" ecsigner sigs/ec.p7s
openssl cms -sign -binary -in "$fw" -signer signers/self.pem -inkey signers/self.key -outform DER \
  -out sigs/self.p7s 2>/dev/null
for who in expired future nosigning server; do sign "$fw" "$who" "sigs/$who.p7s"; done
sign kind4_mecha.mot signer sigs/other.p7s
# The last byte of the signature value turned over.
python3 -c 'import sys; b=bytearray(open(sys.argv[1],"rb").read()); b[-1]^=1; open(sys.argv[2],"wb").write(b)' \
  sigs/der.p7s sigs/badsig.p7s
# One data digit changed in the middle of the file: it still loads.
python3 -c 'import sys
lines=open(sys.argv[1],"rb").read().split(b"\n"); i=len(lines)//2; l=bytearray(lines[i])
l[12]=ord("0") if l[12]!=ord("0") else ord("1"); lines[i]=bytes(l); open(sys.argv[2],"wb").write(b"\n".join(lines))' \
  "$fw" tampered.mot
# Signed by jcat-tool, beside the file as FILE.jcat.
cp "$fw" jcat.mot
jcat-tool sign jcat.mot.jcat jcat.mot signers/signer.pem signers/signer.key >/dev/null 2>&1
cp "$fw" beside.mot
cp sigs/der.p7s beside.mot.p7s

# send_case PROGRAM NAME WANT PATTERN FILE ARGS...: sends FILE to the simulated
# scanner; exit status WANT; PATTERN in what it printed; the firmware stored
# whole for a 0, nothing stored otherwise.
send_case() {
  local program=$1 name=$2 want=$3 pattern=$4 file=$5; shift 5
  rm -rf record; mkdir record
  if [ "$program" = native ]; then
    "$native/fwload-cli" send "$file" --scsi --simulate scanner.conf --record record --yes --no-history "$@" \
      </dev/null >out.txt 2>err.txt
  else
    FWSIM_CONFIG="Z:$work/scanner.conf" FWSIM_RECORD="Z:$work/record" WINEDLLOVERRIDES=wnaspi32=n \
      "$wine" wine/fwload-cli.exe send "$file" --scsi --yes --no-history "$@" </dev/null >out.txt 2>err.txt
  fi
  local status=$? ok=0
  [ "$status" -eq "$want" ] || { ok=1; echo "     exit status $status, not $want" >>err.txt; }
  grep -qF -- "$pattern" out.txt err.txt || { ok=1; echo "     no '$pattern'" >>err.txt; }
  if [ "$want" -eq 0 ]; then
    cmp -s record/scsi_firmware_id0.bin image.bin || { ok=1; echo "     the image was not stored whole" >>err.txt; }
  elif ls record/*firmware* >/dev/null 2>&1; then
    ok=1; echo "     firmware reached the scanner" >>err.txt
  fi
  check "$program: $name" "$ok"
}

verified="signed by CN=Test Firmware Signer, O=Test Maker"
mismatch="the signature does not match the file's bytes"
# name | want | pattern | file | options
cases=(
  "DER, intermediate CA carried, root trusted|0|$verified|$fw|--signature sigs/der.p7s --trust signers/root.pem"
  "PEM, the intermediate CA trusted|0|$verified|$fw|--signature sigs/pem.p7s --trust signers/inter.pem"
  "without signed attributes|0|$verified|$fw|--signature sigs/noattr.p7s --trust signers/root.pem"
  "self-signed signer trusted itself|0|signed by CN=Test Self-Signed Signer|$fw|--signature sigs/self.p7s --trust signers/self.pem"
  "FILE.p7s found beside the file|0|$verified|beside.mot|--trust signers/root.pem"
  "tampered file|15|$mismatch|tampered.mot|--signature sigs/der.p7s --trust signers/root.pem"
  "tampered file, no signed attributes|15|$mismatch|tampered.mot|--signature sigs/noattr.p7s --trust signers/root.pem"
  "tampered file with --force|15|$mismatch|tampered.mot|--signature sigs/der.p7s --trust signers/root.pem --force"
  "tampered signature|15|$mismatch|$fw|--signature sigs/badsig.p7s --trust signers/root.pem"
  "a signature over another file|15|$mismatch|$fw|--signature sigs/other.p7s --trust signers/root.pem"
  "signer not trusted|15|is not trusted|$fw|--signature sigs/der.p7s --trust signers/stranger.pem"
  "no trusted signer at all|15|no trusted signers|$fw|--signature sigs/der.p7s"
  "expired certificate|15|CN=Test Expired Signer, O=Test Maker expired on|$fw|--signature sigs/expired.p7s --trust signers/root.pem"
  "certificate not yet valid|15|is not valid before|$fw|--signature sigs/future.p7s --trust signers/root.pem"
  "no digital-signature usage|15|key usage does not include digital signatures|$fw|--signature sigs/nosigning.p7s --trust signers/root.pem"
  "server authentication only|15|extended key usage does not include code signing|$fw|--signature sigs/server.p7s --trust signers/root.pem"
  "unsigned under --require-signature|15|a signature is required|kind4_mecha.mot|--require-signature"
  "unsigned without the policy: sent, with a note|0|not signed|$fw|"
)
run_cases() {  # PROGRAM
  local entry name want pattern file options
  for entry in "${cases[@]}"; do
    IFS='|' read -r name want pattern file options <<<"$entry"
    # shellcheck disable=SC2086  # the options are words
    send_case "$1" "$name" "$want" "$pattern" "$file" $options
  done
}

export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
if [ -z "$win64" ]; then
run_cases native
send_case native "ECDSA signer" 0 "signed by CN=Test Firmware ECDSA Signer" "$fw" --signature sigs/ec.p7s --trust signers/root.pem
send_case native "jcat-tool's .jcat beside the file" 0 "$verified" jcat.mot --trust signers/inter.pem
# The trust folder and the settings file of the command line.
mkdir -p "$XDG_CONFIG_HOME/fwload/trusted"
cp signers/root.pem "$XDG_CONFIG_HOME/fwload/trusted/"
send_case native "a CA in the trust folder" 0 "$verified" beside.mot
printf '[Security]\nRequireSignature=ON\n' >"$XDG_CONFIG_HOME/fwload/fwload.ini"
send_case native "unsigned under RequireSignature=ON in fwload.ini" 15 "a signature is required" "$fw"
send_case native "signed under RequireSignature=ON in fwload.ini" 0 "$verified" beside.mot
rm -rf "$XDG_CONFIG_HOME/fwload"

# The JSON of a signed send, and of a refusal.
"$native/fwload-cli" send beside.mot --scsi --simulate scanner.conf --yes --no-history --json \
  --trust signers/root.pem </dev/null >out.txt 2>err.txt
status=$?
python3 "$here/json_lines_check.py" "$root/docs/json.schema.json" out.txt summaryLine resultLine >>err.txt &&
  python3 -c 'import json,sys
s=json.loads(open(sys.argv[1]).readline())["summary"]["file"]["signature"]
ok=s["status"]=="verified" and s["format"]=="cms" and s["subject"].startswith("CN=Test Firmware Signer") \
   and len(s["fingerprint"])==64 and s["signingTime"] and s["reason"] is None
sys.exit(0 if ok else 1)' out.txt
check "native: --json names the signer in the summary" $((status != 0 || $? != 0))
"$native/fwload-cli" send tampered.mot --scsi --simulate scanner.conf --yes --no-history --json \
  --signature sigs/der.p7s --trust signers/root.pem </dev/null >out.txt 2>err.txt
status=$?
python3 "$here/json_lines_check.py" "$root/docs/json.schema.json" out.txt errorLine >>err.txt &&
  grep -q '"code":15' out.txt && grep -qF "$mismatch" out.txt
check "native: --json of a tampered file ends with its error, code 15" $((status != 15 || $? != 0))
"$native/fwload-cli" info "$fw" --json --signature sigs/der.p7s --trust signers/root.pem >out.txt 2>err.txt
status=$?
python3 "$here/json_lines_check.py" "$root/docs/json.schema.json" out.txt infoLine >>err.txt &&
  grep -q '"status":"verified"' out.txt
check "native: info --json shows the signature" $((status != 0 || $? != 0))
# The history keeps the signer and shows it.
"$native/fwload-cli" send beside.mot --scsi --simulate scanner.conf --yes --history history.jsonl \
  --trust signers/root.pem </dev/null >out.txt 2>err.txt
status=$?
"$native/fwload-cli" history --history history.jsonl >out.txt 2>>err.txt &&
  grep -qF "signed by CN=Test Firmware Signer, O=Test Maker" out.txt &&
  "$native/fwload-cli" history --history history.jsonl --json >out.txt 2>>err.txt &&
  python3 "$here/json_lines_check.py" "$root/docs/json.schema.json" out.txt historyLine >>err.txt &&
  grep -q '"fingerprint":"[0-9a-f]\{64\}"' out.txt
check "native: the history names the signer" $((status != 0 || $? != 0))
else
  # fwload-cli.exe in a folder of its own, the ASPI manager DLL beside it.
  mkdir wine
  cp "$win64/fwload-cli.exe" wine/
  cp "$win64"/sim/WNASPI32.[dD][lL][lL] wine/WNASPI32.DLL
  run_cases wine
  # Wine's crypt32 reads no ECDSA signer (CRYPT_E_ASN1_BADTAG): it is refused, never let through.
  send_case wine "ECDSA signer (Wine's crypt32 cannot read it): refused" 15 "" "$fw" \
    --signature sigs/ec.p7s --trust signers/root.pem
  send_case wine ".jcat: the Windows build reads none, and says so" 15 "reads no .jcat files" jcat.mot \
    --trust signers/inter.pem
  mkdir wine/trusted
  cp signers/root.pem wine/trusted/
  send_case wine "a CA in the 'trusted' folder beside the program" 0 "$verified" beside.mot
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
