#!/usr/bin/env bash
# The main job: builds what is needed and shows the kit at work. The minidriver host (mdhost)
# loads the native ROMINI and runs the logon-like sequence on the built-in demo card: the card
# and its containers, signatures verified with openssl, a decryption, the root store, a PIN
# change. Then the card tool's command line (vaultix) lists a demo card, shows a certificate,
# changes the PIN, registers the certificates and checks the card. The card is served in
# process; with --pcsc the minidriver part goes through pcscd and the vpcd driver.
# With --wine the Windows build (mdhost.exe and ROMINI.dll, x64) runs the same under Wine and
# its results are compared with the Linux build's; then vaultix.exe (when built) lists the card,
# shows a certificate and changes the PIN. With --gui the card tool VaultixTool opens on
# the demo card (in process, or with --gui --pcsc through pcscd) when there is a display.
# usage: scripts/demo.sh [--pcsc | --wine | --gui [--pcsc]] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
mode=sequence
case "${1:-}" in
--pcsc) mode=pcsc; shift ;;
--wine) mode=wine; shift ;;
--gui)
    mode=gui gui_via=image
    shift
    if [ "${1:-}" = --pcsc ]; then gui_via=--pcsc; shift; fi
    ;;
esac
build=${1:-}
if [ -z "$build" ]; then
    # Incremental: quick when the tree is up to date. The plain demo installs and builds only
    # its own programs; the other modes add what they need to the developer's tree.
    case $mode in
    sequence) groups=(demo) presets=(demo) ;;
    pcsc) groups=(demo gtest pcsc) presets=(native) ;;
    gui) groups=(demo gtest gui pcsc) presets=(native) ;;
    wine) groups=(demo gtest wine) presets=(native mingw-x64) ;;
    esac
    scripts/install-deps.sh "${groups[@]}" >/dev/null
    echo "Building (${presets[*]})..."
    scripts/build.sh "${presets[@]}" >/dev/null
    build=build/${presets[0]}
fi
build=$(cd "$build" && pwd)
vcard=$build/simcard/vcard mdhost=$build/mdhost/mdhost vaultix=$build/cardtool/cli/vaultix

# vaultix on a demo card image of its own, with a registry and drives of its own.
card_tool() {
    local work
    work=$(mktemp -d)
    trap 'rm -rf "$work"' RETURN
    export VAULTIX_REGISTRY=$work/registry.reg VAULTIX_DRIVES=$work/drives VAULTIX_PCSCLITE=none
    "$vcard" create --demo --out "$work/demo.json" >/dev/null
    local v=("$vaultix" --image "$work/demo.json")
    echo
    echo "== The card tool: vaultix on a demo card"
    echo "\$ vaultix list"; "${v[@]}" list
    echo "\$ vaultix show 45"; "${v[@]}" show 45
    echo "\$ vaultix change-pin (1234 -> 2468)"
    printf '1234\n2468\n2468\n' | "${v[@]}" --pin-stdin change-pin
    echo "\$ vaultix register"; "${v[@]}" register
    echo "\$ vaultix check"; "${v[@]}" check
}

case $mode in
sequence)
    echo "Vaultix demo: ROMINI driven by mdhost on the demo card (virtual card in process)"
    mdhost/tests/run_card_checks.sh "$vcard" "$mdhost" sequence
    card_tool
    ;;
pcsc)
    # shellcheck source=scripts/pcscd-lib.sh
    . scripts/pcscd-lib.sh
    trap pcscd_stop EXIT
    pcscd_start
    echo "Vaultix demo: ROMINI driven by mdhost on the demo card (through pcscd and vpcd)"
    status=0
    mdhost/tests/run_card_checks.sh "$vcard" "$mdhost" pcsc "$build/testing/vpcd_run" ||
        status=$?
    [ "$status" != 77 ] || { echo "demo: pcscd has no vpcd reader (package vsmartcard-vpcd)" >&2; exit 1; }
    exit "$status"
    ;;
gui)
    exec cardtool/gui/demo_gui.sh "$build" "$gui_via"
    ;;
wine)
    echo "Vaultix demo: ROMINI.dll driven by mdhost.exe under Wine, beside the Linux build"
    status=0
    mdhost/tests/run_wine_checks.sh "$vcard" "$mdhost" "$(pwd)/build/mingw-x64" || status=$?
    [ "$status" != 77 ] || { echo "demo: Wine or the Windows build is missing" >&2; exit 1; }
    [ "$status" = 0 ] || exit "$status"
    # The Windows card tool is built only where its Qt and OpenSSL are (scripts/windows-deps.sh,
    # once per machine; it takes a while, so the demo does not start it by itself).
    scripts/demo/run_wine_tool.sh "$vcard" "$(pwd)/build/mingw-x64" || status=$?
    [ "$status" != 77 ] || echo "demo: vaultix.exe is not built; run scripts/windows-deps.sh," \
        "then this demo again" >&2
    [ "$status" = 77 ] || exit "$status"
    ;;
esac
