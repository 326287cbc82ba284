#!/usr/bin/env bash
# The main job: builds what is needed and shows the kit at work. The minidriver host (mdhost)
# loads the native ROMINI and runs the logon-like sequence on the built-in demo card: the card
# and its containers, signatures verified with openssl, a decryption, the root store, a PIN
# change. The card is served in process; with --pcsc it goes through pcscd and the vpcd driver.
# With --wine the Windows build (mdhost.exe and ROMINI.dll, x64) runs the same under Wine and
# its results are compared with the Linux build's.
# usage: scripts/demo.sh [--pcsc | --wine] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
pcsc=0
if [ "${1:-}" = --pcsc ]; then
    pcsc=1
    shift
fi
if [ "${1:-}" = --wine ]; then
    shift
    scripts/install-deps.sh >/dev/null
    echo "Building (build/native, build/mingw-x64)..."
    scripts/build.sh native mingw-x64 >/dev/null
    echo "Vaultix demo: ROMINI.dll driven by mdhost.exe under Wine, beside the Linux build"
    exec mdhost/tests/run_wine_checks.sh build/native/simcard/vcard build/native/mdhost/mdhost \
        "$(pwd)/build/mingw-x64"
fi
# shellcheck source=scripts/pcscd-lib.sh
. scripts/pcscd-lib.sh
build=${1:-}
if [ -z "$build" ]; then
    # Incremental: quick when the tree is up to date.
    scripts/install-deps.sh >/dev/null
    echo "Building (build/native)..."
    scripts/build.sh native >/dev/null
    build=build/native
fi
build=$(cd "$build" && pwd)
work=$(mktemp -d)
server=""
cleanup() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    [ "$pcsc" = 1 ] && pcscd_stop
    rm -rf "$work"
}
trap cleanup EXIT
export VAULTIX_REGISTRY=$work/registry VAULTIX_DRIVES=$work/drives VAULTIX_SYSTEM_DIR=$work/system
mkdir -p "$VAULTIX_DRIVES"

echo "Vaultix demo: ROMINI driven by mdhost on the demo card"
"$build/simcard/vcard" create --demo --out "$work/demo.json" >/dev/null
if [ "$pcsc" = 0 ]; then
    echo "(virtual card in process)"
    mdhost/tests/sequence.sh "$build/mdhost/mdhost" "$work" --image "$work/demo.json"
    exit 0
fi

pcscd_start
reader="Virtual PCD 00 00"
"$build/simcard/vcard" serve --image "$work/demo.json" --vpcd 2>"$work/serve.log" &
server=$!
for _ in $(seq 100); do
    "$build/mdhost/mdhost" --reader "$reader" show >/dev/null 2>&1 && break
    sleep 0.1
done
echo "(through pcscd, reader \"$reader\")"
mdhost/tests/sequence.sh "$build/mdhost/mdhost" "$work" --reader "$reader"
