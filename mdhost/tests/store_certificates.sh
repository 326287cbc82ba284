#!/usr/bin/env bash
# Prints, as PEM and in order, the X.509 v3 certificates inside a DER file of any PKCS #7 form:
# a ContentInfo as the platform layer writes it, or the bare SignedData that Wine's crypt32
# writes for CERT_STORE_SAVE_AS_PKCS7 (which `openssl pkcs7` cannot read).
# A certificate is found by its shape: SEQUENCE, SEQUENCE (tbsCertificate), [0] (version),
# INTEGER, each one level deeper than the one before.
# usage: store_certificates.sh FILE
set -euo pipefail
file=$1
openssl asn1parse -inform DER -in "$file" |
    awk '{
        split($1, o, ":"); offset = o[1]; depth = substr(o[2], 3)
        sub(/^hl=/, "", $2); header = $2
        line = $0; sub(/.*l= */, "", line); split(line, l, " "); length_ = l[1]
        type = line; sub(/^[0-9]+ (cons|prim): */, "", type); sub(/ *:.*$/, "", type); sub(/ +$/, "", type)
        n++; off[n] = offset; dep[n] = depth; size[n] = header + length_; typ[n] = type
    }
    END {
        for (i = 1; i + 3 <= n; i++)
            if (typ[i] == "SEQUENCE" && typ[i+1] == "SEQUENCE" && typ[i+2] == "cont [ 0 ]" &&
                typ[i+3] == "INTEGER" && dep[i+1] == dep[i] + 1 && dep[i+2] == dep[i] + 2 &&
                dep[i+3] == dep[i] + 3)
                print off[i], size[i]
    }' |
    while read -r offset size; do
        tail -c +"$((offset + 1))" "$file" | head -c "$size" | openssl x509 -inform DER
    done
