# shellcheck shell=bash
# Sourced by the scripts that need the real PC/SC stack: starts pcscd (with the virtual reader
# driver that vsmartcard-vpcd installs) as a child in the foreground, and stops it on exit.
# A pcscd that is already running is used as it is.
VAULTIX_PCSCD_PID=""

pcscd_start() {
    if pidof pcscd >/dev/null 2>&1; then
        return 0
    fi
    mkdir -p /run/pcscd
    pcscd --foreground >"${1:-/dev/null}" 2>&1 &
    VAULTIX_PCSCD_PID=$!
    for _ in $(seq 50); do
        [ -S /run/pcscd/pcscd.comm ] && return 0
        sleep 0.1
    done
    echo "pcscd did not start" >&2
    return 1
}

pcscd_stop() {
    if [ -n "$VAULTIX_PCSCD_PID" ]; then
        kill "$VAULTIX_PCSCD_PID" 2>/dev/null || true
        wait "$VAULTIX_PCSCD_PID" 2>/dev/null || true
        VAULTIX_PCSCD_PID=""
    fi
}
