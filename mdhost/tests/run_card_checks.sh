#!/usr/bin/env bash
# Runs mdhost on fresh virtual cards in a temporary folder.
# usage: run_card_checks.sh VCARD MDHOST sequence|conformance|pcsc [VPCD_RUN]
# sequence: the logon-like sequence on the demo card, in process.
# conformance: `mdhost conformance` on the demo card and on a card with a signature-only, a
#   decryption-only and a dual-use key.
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
pcsc)
    # vpcd_run serves the card into vpcd's slot with the waits every pcsc test uses; it exits
    # 77 (skipped) without pcscd or its vpcd reader.
    "$vpcd_run" "$vcard" "$work/demo.json" \
        "$here/sequence.sh" "$mdhost" "$work" --reader "Virtual PCD 00 00"
    ;;
esac
