#!/usr/bin/env bash
# Runs mdhost on fresh virtual cards in a temporary folder.
# usage: run_card_checks.sh VCARD MDHOST sequence|conformance|pcsc|probe [VPCD_RUN|PROBE]
# sequence: the logon-like sequence on the demo card, in process.
# conformance: `mdhost conformance` on the demo card and on a card with a signature-only, a
#   decryption-only and a dual-use key.
# probe: `mdhost conformance` with the library PROBE, whose CardQueryFreeSpace fills its answer
#   but reports a failure: the run must fail on that check and on nothing else.
# pcsc: the sequence through pcscd and `vcard serve --vpcd` (started by VPCD_RUN); exit 77
#   (skipped) without pcscd.
set -euo pipefail
vcard=$1 mdhost=$2 mode=$3 vpcd_run=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=mdhost/tests/workspace.sh
. "$here/workspace.sh"
"$vcard" create --demo --out "$work/demo.json" >/dev/null
case $mode in
sequence)
    "$here/sequence.sh" "$mdhost" "$work" --image "$work/demo.json"
    ;;
conformance)
    printf '1234\n' | "$mdhost" --image "$work/demo.json" --pin-stdin conformance
    "$vcard" create --key bits=1024,use=sign --key bits=1024,use=decrypt --key bits=1024,use=both \
        --ca-bits 1024 --out "$work/three.json" >/dev/null
    printf '1234\n' | "$mdhost" --image "$work/three.json" --pin-stdin conformance
    ;;
probe)
    status=0
    printf '1234\n' | "$mdhost" --library "$4" --image "$work/demo.json" --pin-stdin conformance \
        >"$work/probe.txt" || status=$?
    cat "$work/probe.txt"
    [ "$status" -eq 1 ] || { echo "conformance exited with $status, not 1"; exit 1; }
    grep -q '^CardQueryFreeSpace: version 1, nothing available *FAIL  0x8010001F$' "$work/probe.txt" ||
        { echo "the failing CardQueryFreeSpace was not reported"; exit 1; }
    grep -q '^map records = containers (2) *FAIL$' "$work/probe.txt" ||
        { echo "the container count of a failed call was trusted"; exit 1; }
    [ "$(grep -c ' FAIL' "$work/probe.txt")" -eq 2 ] || { echo "other checks failed"; exit 1; }
    ;;
pcsc)
    # vpcd_run serves the card into vpcd's slot with the waits every pcsc test uses; it exits
    # 77 (skipped) without pcscd or its vpcd reader.
    "$vpcd_run" "$vcard" "$work/demo.json" \
        "$here/sequence.sh" "$mdhost" "$work" --reader "Virtual PCD 00 00"
    ;;
esac
