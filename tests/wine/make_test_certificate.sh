#!/usr/bin/env bash
# Makes a throw-away certificate authority and a code-signing certificate it issued, for the test
# command to build the Windows packages signed and check every signature: the authority's
# certificate (ca.pem), and the publisher's certificate with its key in publisher.pfx, whose
# password, random for each run, is in the file password.
#   tests/wine/make_test_certificate.sh FOLDER
set -euo pipefail
folder=$1
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"
umask 077
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Kestrava test certificate authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout publisher.key -out publisher.csr \
  -subj "/CN=Kestrava test publisher" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
  >publisher.ext
openssl x509 -req -in publisher.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile publisher.ext -out publisher.pem 2>/dev/null
openssl rand -hex 24 | tr -d '\n' >password
openssl pkcs12 -export -inkey publisher.key -in publisher.pem -certfile ca.pem -out publisher.pfx \
  -passout file:password
rm -f publisher.key publisher.csr publisher.ext ca.srl
