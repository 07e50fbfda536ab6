#!/usr/bin/env bash
# Makes the signers of the signature tests in folder DIR with openssl, at test
# time (test keys only, never kept): a root CA, an intermediate CA, a
# code-signing signer under it (RSA and ECDSA), a self-signed signer, an expired
# and a not-yet-valid signer, one without the digital-signature key usage, one
# for server authentication only, and an unrelated self-signed certificate.
# Usage: make_signers.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
quiet() { "$@" >/dev/null 2>&1; }

ca_ext='basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign'
signer_ext='basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning'
printf '%s\n' "$ca_ext" >ca.ext
printf '%s\n' "$signer_ext" >signer.ext
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,keyEncipherment\n' >no_signing.ext
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' >server.ext

quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 3650 \
  -subj "/CN=Test Firmware Root CA/O=Test Maker" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"

# issue NAME SUBJECT EXTFILE ISSUER [KEYTYPE] [FAKETIME]: NAME.key and NAME.pem signed by ISSUER.
issue() {
  local name=$1 subject=$2 ext=$3 issuer=$4 keytype=${5:-rsa} when=${6:-}
  if [ "$keytype" = ec ]; then
    quiet openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$name.key"
  else
    quiet openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$name.key"
  fi
  quiet openssl req -new -key "$name.key" -subj "$subject" -out "$name.csr"
  local faked=()
  [ -n "$when" ] && faked=(faketime -f "$when")
  quiet "${faked[@]}" openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" \
    -CAcreateserial -days 30 -extfile "$ext" -out "$name.pem"
}
issue inter "/CN=Test Firmware Intermediate CA/O=Test Maker" ca.ext root
issue signer "/CN=Test Firmware Signer/O=Test Maker" signer.ext inter
issue ecsigner "/CN=Test Firmware ECDSA Signer/O=Test Maker" signer.ext inter ec
issue expired "/CN=Test Expired Signer/O=Test Maker" signer.ext inter rsa "-400d"
issue future "/CN=Test Future Signer/O=Test Maker" signer.ext inter rsa "+400d"
issue nosigning "/CN=Test Encipherment Only/O=Test Maker" no_signing.ext inter
issue server "/CN=Test Server Only/O=Test Maker" server.ext inter
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 30 \
  -subj "/CN=Test Self-Signed Signer/O=Test Maker" -addext "keyUsage=critical,digitalSignature"
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger.key -out stranger.pem -days 30 \
  -subj "/CN=Test Stranger/O=Elsewhere"
