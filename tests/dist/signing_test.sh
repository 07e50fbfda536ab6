#!/usr/bin/env bash
# make dist with a code-signing certificate: a throwaway self-signed one made
# here with openssl. Both programs in both archives carry an Authenticode
# signature over their exact bytes that osslsigncode verifies (refusing the
# self-signed chain by default, accepting it when told to trust the
# certificate); signing twice gives the same bytes; SHA256SUMS matches; the
# key never shows in the output; half a key pair is refused; and the archives
# made without a certificate (UNSIGNED_DIR) carry no signature.
# Prints one line per check and ends with "N passed, N failed".
# Usage: signing_test.sh UNSIGNED_DIR   (e.g. build/dist; the Windows builds made)
set -uo pipefail
unsigned=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$root/tests/release_checks.sh"

subject="fwload release test signer"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=$subject" -addext "extendedKeyUsage=codeSigning" >"$work/out.txt" 2>&1
check "openssl makes a throwaway code-signing certificate" $?

# make dist DIST=... with the certificate, from the Windows builds already made.
signed_dist() {  # out dir, then extra make variables
  local out=$1; shift
  make -C "$root" dist DIST="$out" "$@" >"$work/make.txt" 2>&1
}
signed_dist "$work/signed" FW_SIGN_CERT="$work/cert.pem" FW_SIGN_KEY="$work/key.pem"
status=$?
cp "$work/make.txt" "$work/out.txt"
zips=$(cd "$work/signed" 2>/dev/null && ls fwload-*.zip)
[ "$status" -eq 0 ] && [ "$(echo "$zips" | wc -w)" -eq 2 ]
check "make dist with FW_SIGN_CERT and FW_SIGN_KEY makes both archives" $?

# Not one line of the key's body, nor its armour, in what make dist printed.
leaked=0
grep -q 'PRIVATE KEY' "$work/make.txt" && leaked=1
while read -r line; do
  [ ${#line} -ge 16 ] && grep -qF "$line" "$work/make.txt" && leaked=1
done < <(grep -v '^-----' "$work/key.pem")
check "the key's contents never show in make dist's output" $leaked

(cd "$work/signed" && sha256sum -c SHA256SUMS) >"$work/out.txt" 2>&1
check "SHA256SUMS matches the signed archives" $?

commit_time=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
signing_time=$(LC_ALL=C date -u -d "@$commit_time" '+%b %e %H:%M:%S %Y GMT')
for zip in $zips; do
  mkdir -p "$work/unpacked/$zip"
  python3 -m zipfile -e "$work/signed/$zip" "$work/unpacked/$zip"
  for exe in fwload.exe fwload-cli.exe; do
    file=$(find "$work/unpacked/$zip" -name "$exe")
    # Without trusting the certificate: the signature matches the bytes, the
    # self-signed chain is refused.
    osslsigncode verify -in "$file" >"$work/verify.txt" 2>&1
    status=$?
    cp "$work/verify.txt" "$work/out.txt"
    current=$(sed -n 's/^Current message digest *: *//p' "$work/verify.txt" | tr -d ' ')
    calculated=$(sed -n 's/^Calculated message digest *: *//p' "$work/verify.txt" | tr -d ' ')
    [ "$status" -ne 0 ] && [ -n "$current" ] && [ "$current" = "$calculated" ] &&
      grep -q "Subject: /CN=$subject" "$work/verify.txt" &&
      grep -q 'Error: self-signed certificate' "$work/verify.txt" &&
      grep -q '^Signature verification: failed' "$work/verify.txt" &&
      grep -qF "Signing time: $signing_time" "$work/verify.txt"
    check "$zip $exe: signed over its bytes at the commit's time; the self-signed chain is untrusted" $?

    osslsigncode verify -CAfile "$work/cert.pem" -in "$file" >"$work/out.txt" 2>&1
    status=$?
    [ "$status" -eq 0 ] && grep -q '^Signature verification: ok' "$work/out.txt" && grep -q '^Succeeded' "$work/out.txt"
    check "$zip $exe: the signature verifies when the certificate is trusted" $?
  done
done

signed_dist "$work/again" FW_SIGN_CERT="$work/cert.pem" FW_SIGN_KEY="$work/key.pem"
cp "$work/make.txt" "$work/out.txt"
cmp "$work/signed/SHA256SUMS" "$work/again/SHA256SUMS" >>"$work/out.txt" 2>&1
check "signing again gives the same bytes" $?

signed_dist "$work/half" FW_SIGN_CERT="$work/cert.pem" FW_SIGN_KEY=
status=$?
cp "$work/make.txt" "$work/out.txt"
[ "$status" -ne 0 ] && grep -q 'FW_SIGN_CERT and FW_SIGN_KEY' "$work/make.txt" && ! ls "$work/half"/*.zip >/dev/null 2>&1
check "a certificate without its key is refused and no archive is made" $?

unsigned_ok=0
for zip in "$unsigned"/fwload-*.zip; do
  mkdir -p "$work/plain"
  python3 -m zipfile -e "$zip" "$work/plain"
  for file in $(find "$work/plain" -name '*.exe'); do
    if osslsigncode verify -in "$file" >"$work/verify.txt" 2>&1 || ! grep -q 'No signature found' "$work/verify.txt"; then
      unsigned_ok=1; { echo "$file:"; cat "$work/verify.txt"; } >>"$work/out.txt"
    fi
  done
  rm -rf "$work/plain"
done
[ -n "$(ls "$unsigned"/fwload-*.zip 2>/dev/null)" ] || unsigned_ok=1
check "without a certificate the programs carry no signature" $unsigned_ok

finish_checks
