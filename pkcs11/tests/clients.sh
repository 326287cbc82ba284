# shellcheck shell=bash
# Shell helpers the client table's scripts share (sourced by bash). The scripts set $M (the
# module), $W (the case's work folder), $SIGN_PEM, $DEC_PEM and $CA_PEM (the card's signing and
# decryption certificates and its CA).

# An NSS database in $W/nss with the module added, and the card's PIN in $W/pin.
nss_db() {
    mkdir -p "$W/nss"
    certutil -N -d "sql:$W/nss" --empty-password
    modutil -dbdir "sql:$W/nss" -add vaultix -libfile "$M" -force >/dev/null
    echo 1234 >"$W/pin"
}

# NSS's tstclnt, with the card's signing key, against openssl s_server on the loopback, which
# requires a client certificate and verifies it against the card's CA (a failed verification
# ends the handshake). The server answers one connection with its status page, which shows what
# it saw: the protocol, the client's signature type, the verification result and the client
# certificate, compared here with the card's. The tests' card has 1024-bit keys (quick to make),
# below the 2048 bits Debian's OpenSSL asks for by default: the server's verification level is 1.
# The server's own certificate is a throwaway the client accepts unverified (-o).
#   tls_client_auth VERSION SIGNATURE_TYPE [TSTCLNT_OPTION...]
#   VERSION tls1.2 or tls1.3; SIGNATURE_TYPE as s_server names it (RSA, RSA-PSS)
tls_client_auth() {
    local version=$1 signature=$2
    shift 2
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$W/server.key" -out "$W/server.pem" \
        -subj /CN=127.0.0.1 -days 1 2>/dev/null
    printf 'GET / HTTP/1.0\r\n\r\n' >"$W/request"
    # Port 0: the system gives a free port, which s_server prints on its ACCEPT line.
    openssl s_server -accept 127.0.0.1:0 -naccept 1 -www -cert "$W/server.pem" \
        -key "$W/server.key" -Verify 1 -verify_return_error -CAfile "$CA_PEM" -auth_level 1 \
        >"$W/server.out" 2>&1 </dev/null &
    local server=$!
    # shellcheck disable=SC2064 # the server's process ID, known now
    trap "kill $server 2>/dev/null || true" EXIT
    local port="" tries=0
    while [ -z "$port" ] && [ $tries -lt 600 ] && kill -0 $server 2>/dev/null; do
        sleep 0.1
        tries=$((tries + 1))
        port=$(sed -n 's/^ACCEPT .*:\([0-9][0-9]*\)$/\1/p' "$W/server.out")
    done
    [ -n "$port" ] || { echo "s_server did not start:"; cat "$W/server.out"; return 1; }
    tstclnt -h 127.0.0.1 -p "$port" -V "$version:$version" -o -d "sql:$W/nss" \
        -n "Vaultix card:Signature key" -W "$W/pin" -A "$W/request" "$@" >"$W/page" ||
        { cat "$W/page" "$W/server.out"; return 1; }
    wait $server # its one connection is over
    grep -q "^ *Protocol *: TLSv${version#tls}\$" "$W/page"
    grep -q "^Peer signature type: $signature\$" "$W/page"
    grep -q "^ *Verify return code: 0 (ok)" "$W/page"
    sed -n '/BEGIN CERTIFICATE/,/END CERTIFICATE/p' "$W/page" >"$W/client.pem"
    test "$(openssl x509 -in "$W/client.pem" -noout -fingerprint -sha256)" = \
        "$(openssl x509 -in "$SIGN_PEM" -noout -fingerprint -sha256)"
}
