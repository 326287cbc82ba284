#!/usr/bin/env bash
# Runs mdhost on fresh virtual cards in a temporary folder.
# usage: run_card_checks.sh VCARD MDHOST sequence|conformance|command-line|pcsc|probe [VPCD_RUN|PROBE]
# sequence: the logon-like sequence on the demo card, in process.
# conformance: `mdhost conformance` on the demo card and on a card with a signature-only, a
#   decryption-only and a dual-use key.
# command-line: command lines that do not fit are refused before the card is touched, so a
#   wrong PIN given with them costs no try.
# probe: `mdhost conformance` with the library PROBE, whose CardQueryFreeSpace fills its answer
#   but reports a failure: the run must fail on that check and on nothing else.
# pcsc: the sequence through pcscd and `vcard serve --vpcd` (started by VPCD_RUN); exit 77
#   (skipped) without pcscd.
set -euo pipefail
vcard=$1 mdhost=$2 mode=$3 vpcd_run=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=testing/shell/workspace.sh
. "$root/testing/shell/workspace.sh"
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
command-line)
    tries() { "$vcard" show --image "$work/demo.json" | grep -m1 'PIN reference 1:'; }
    fail() { echo "FAIL: $*" >&2; exit 1; }
    before=$(tries)
    cd "$work"
    printf 'hash' >in.bin
    # Each: the exit code, a text the message holds, the command line.
    while IFS='|' read -r code text args; do
        rc=0
        # shellcheck disable=SC2086 # the arguments are split on purpose
        printf '9999\n' | "$mdhost" --image demo.json --pin-stdin $args >out 2>&1 || rc=$?
        [ "$rc" = "$code" ] || fail "$args: exit code $rc, not $code"
        grep -qF -- "$text" out || fail "$args: no \"$text\" in: $(cat out)"
        [ "$(tries)" = "$before" ] || fail "$args: a PIN try was spent"
        echo "  refused before the card: $args"
    done <<'CASES'
2|unknown verb: verfy-pin|verfy-pin
2|no verb given|
2|unexpected argument: extra|verify-pin extra
2|missing arguments|sign 0 sig sha256 in.bin
2|not a container number: x|sign x sig sha256 in.bin out.bin
2|not a container number: 256|decrypt 256 in.bin out.bin
2|not sig or kx: sgi|sign 0 sgi sha256 in.bin out.bin
2|unknown hash sha257|sign 0 sig sha257 in.bin out.bin
1|cannot read absent.bin|sign 0 sig sha256 absent.bin out.bin
CASES
    # A card image nested far too deep is refused as damaged (it once overflowed the stack).
    head -c 40000 /dev/zero | tr '\0' '[' >deep.json
    rc=0
    "$mdhost" --image deep.json show >out 2>&1 || rc=$?
    [ "$rc" = 1 ] && grep -qF "is damaged: nested deeper than 64 levels" out ||
        fail "deep image: exit code $rc: $(cat out)"
    # The same wrong PIN with a command line that fits does cost a try.
    if printf '9999\n' | "$mdhost" --image demo.json --pin-stdin verify-pin >/dev/null; then
        fail "wrong PIN accepted"
    fi
    [ "$(tries)" != "$before" ] || fail "the wrong PIN was not counted"
    ;;
pcsc)
    # vpcd_run serves the card into vpcd's slot with the waits every pcsc test uses; it exits
    # 77 (skipped) without pcscd or its vpcd reader.
    "$vpcd_run" "$vcard" "$work/demo.json" \
        "$here/sequence.sh" "$mdhost" "$work" --reader "Virtual PCD 00 00"
    ;;
esac
