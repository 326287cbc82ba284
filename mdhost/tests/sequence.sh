#!/usr/bin/env bash
# The logon-like sequence on a card through mdhost and the native ROMINI: the card files, the
# containers, signatures for every hash and padding mode checked by the openssl command against
# the certificate read through CardReadFile, a decryption, the root store, a PIN change.
# usage: sequence.sh MDHOST WORKDIR READER-OPTIONS...   (e.g. --image card.json, --reader NAME)
# ROOT_STORE_FORM=bare-signed-data reads the root store as Wine's crypt32 writes it.
# The card must have the demo layout: container 0 signs, container 1 decrypts; PIN 1234.
set -euo pipefail
mdhost=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
shift 2
host() { "$mdhost" "$@" ; }
pin() { printf '%s\n' "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
hex() { od -An -v -tx1 | tr -d ' \n'; }
cd "$work"

echo "== card"
host "$@" show
host "$@" read mscp ksc00 sign.der >/dev/null
host "$@" read mscp kxc01 decrypt.der >/dev/null
openssl x509 -inform DER -in sign.der -out sign.pem
openssl x509 -inform DER -in decrypt.der -out decrypt.pem
echo "signing certificate: $(openssl x509 -in sign.pem -noout -subject)"

echo "== signatures (container 0), checked with openssl"
printf 'Vaultix demo document\n' >doc.txt
for hash in md5 sha1 sha256 sha384 sha512; do
    openssl dgst -"$hash" -binary doc.txt >"doc.$hash"
    for mode in "$hash" "pkcs1:$(echo "$hash" | tr a-z A-Z)"; do
        pin 1234 | host "$@" --pin-stdin sign 0 sig "$mode" "doc.$hash" doc.sig >/dev/null
        openssl pkeyutl -verify -certin -inkey sign.pem -in "doc.$hash" -sigfile doc.sig \
            -pkeyopt "digest:$hash" >/dev/null || fail "signature $mode"
        echo "  $mode: verified"
    done
done
# MD2 and MD4 have no digest in OpenSSL 3's default provider: check the recovered DigestInfo.
for hash in md2 md4; do
    head -c 16 /dev/urandom >"doc.$hash"
    pin 1234 | host "$@" --pin-stdin sign 0 sig "$hash" "doc.$hash" doc.sig >/dev/null
    openssl pkeyutl -verifyrecover -certin -inkey sign.pem -in doc.sig -out recovered
    [ "$(tail -c 16 recovered | hex)" = "$(hex <"doc.$hash")" ] || fail "signature $hash"
    [ "$(head -c 18 recovered | hex)" = "3020300c06082a864886f70d02$([ $hash = md2 ] && echo 02 || echo 04)05000410" ] \
        || fail "DigestInfo $hash"
    echo "  $hash: verified (DigestInfo recovered)"
done
head -c 36 /dev/urandom >doc.ssl3
for mode in ssl3 pkcs1:null; do
    pin 1234 | host "$@" --pin-stdin sign 0 sig "$mode" doc.ssl3 doc.sig >/dev/null
    openssl pkeyutl -verifyrecover -certin -inkey sign.pem -in doc.sig -out recovered
    cmp -s recovered doc.ssl3 || fail "signature $mode"
    echo "  $mode: verified"
done
# CARD_PADDING_NONE: a block of the modulus length, signed as it is.
{ printf '\x00\x01'; head -c 254 /dev/zero | tr '\0' '\377'; } >block
pin 1234 | host "$@" --pin-stdin sign 0 sig none block doc.sig >/dev/null
openssl pkeyutl -verifyrecover -certin -inkey sign.pem -in doc.sig -pkeyopt rsa_padding_mode:none \
    -out recovered
cmp -s recovered block || fail "signature none"
echo "  none: verified"

echo "== decryption (container 1)"
printf 'session key 0123456789' >secret
openssl pkeyutl -encrypt -certin -inkey decrypt.pem -in secret -out secret.enc
pin 1234 | host "$@" --pin-stdin decrypt 1 secret.enc block.dec >/dev/null
[ "$(tail -c "$(stat -c %s secret)" block.dec)" = "$(cat secret)" ] || fail "decryption"
echo "  decrypted: $(tail -c "$(stat -c %s secret)" block.dec)"

echo "== root store"
host "$@" read mscp msroots msroots.p7b >/dev/null
if [ "${ROOT_STORE_FORM:-pkcs7}" = pkcs7 ]; then
    openssl pkcs7 -inform DER -in msroots.p7b -print_certs -noout | grep subject
else
    # Wine's crypt32 saves a bare SignedData: its certificates are read by their shape.
    "$here/store_certificates.sh" msroots.p7b >roots.pem
    grep -q "BEGIN CERTIFICATE" roots.pem || fail "no root certificates"
    openssl crl2pkcs7 -nocrl -certfile roots.pem | openssl pkcs7 -print_certs -noout | grep subject
fi

echo "== PIN change"
pin 1234 24680 | host "$@" --pin-stdin change-pin
pin 24680 | host "$@" --pin-stdin verify-pin
out=$(pin 1234 | host "$@" --pin-stdin verify-pin || true)
echo "$out"
echo "$out" | grep -q "0x8010006B attempts left 2" || fail "old PIN not refused"
pin 24680 1234 | host "$@" --pin-stdin change-pin >/dev/null
echo "sequence passed"
