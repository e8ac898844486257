#!/bin/sh
# A test authority and two server certificates it signs, made with the build
# machine's openssl: one for "localhost", one for another name.
# Usage: make_tls_fixture.sh OPENSSL OUT_DIR
set -eu
openssl=$1
out=$2
mkdir -p "$out"
cd "$out"
key="-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
$openssl req -x509 $key -keyout ca.key -out ca.pem -days 3650 -subj /CN=zvk-test-authority \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
for name in localhost other.example; do
  $openssl req $key -keyout "$name.key" -out "$name.csr" -subj "/CN=$name" 2>/dev/null
  printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\n' "$name" > "$name.ext"
  $openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" \
    -days 3650 -extfile "$name.ext" -out "$name.pem" 2>/dev/null
done
