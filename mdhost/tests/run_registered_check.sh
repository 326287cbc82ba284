#!/usr/bin/env bash
# mdhost --registered on Linux: the card types of minidriver/src/card_types.h written into the
# platform layer's registry file, the minidriver copied into its system folder as ROMINI.dll;
# mdhost must find it by the demo card's ATR and pass conformance, and find nothing once the
# registration is gone.
# usage: run_registered_check.sh VCARD MDHOST LIBROMINI
set -euo pipefail
vcard=$1 mdhost=$2 library=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=testing/shell/workspace.sh
. "$root/testing/shell/workspace.sh"

"$vcard" create --demo --out "$work/demo.json" >/dev/null
mkdir -p "$VAULTIX_SYSTEM_DIR"
cp "$library" "$VAULTIX_SYSTEM_DIR/ROMINI.dll"
# "3BF2" -> "3b,f2", as the registry file writes binary values.
hex_list() { printf '%s' "$1" | tr 'A-F' 'a-f' | sed 's/../&,/g; s/,$//'; }
{
    echo "Windows Registry Editor Version 5.00"
    sed -n 's/^ *VX_CARD_TYPE("\([^"]*\)", "\([0-9A-F]*\)").*/\1\t\2/p' \
        "$root/minidriver/src/card_types.h" | while IFS=$'\t' read -r name atr; do
        echo
        echo "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\Calais\\SmartCards\\$name]"
        echo "\"ATR\"=hex:$(hex_list "$atr")"
        echo "\"ATRMask\"=hex:$(hex_list "$(printf '%s' "$atr" | tr '0-9A-F' 'F')")"
        echo '"80000001"="ROMINI.dll"'
    done
} >"$VAULTIX_REGISTRY"

printf '1234\n' | "$mdhost" --registered --image "$work/demo.json" --pin-stdin conformance \
    2>"$work/err" | tail -n 1
grep -qE "^mdhost: card type \"[^\"]+\": $VAULTIX_SYSTEM_DIR/ROMINI.dll\$" "$work/err" ||
    fail "not the registered library: $(cat "$work/err")"
cat "$work/err"

echo "Windows Registry Editor Version 5.00" >"$VAULTIX_REGISTRY"
! "$mdhost" --registered --image "$work/demo.json" show >/dev/null 2>"$work/err" ||
    fail "a library without a registration"
grep -q "no key SOFTWARE" "$work/err" || fail "unexpected: $(cat "$work/err")"
echo "without the registration: $(cat "$work/err")"
