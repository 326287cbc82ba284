#!/usr/bin/env bash
# The demo's card-tool part under Wine: vaultix.exe, the Windows build of the command line, on
# the demo card served over loopback TCP to the test-only winscard.dll. It lists the card, shows
# a certificate and changes the PIN, and ROMINI.dll (through mdhost.exe) then takes the new one.
# usage: run_wine_tool.sh VCARD MINGW_X64_BUILD_DIR
# Exit 77 (skipped) when Wine or the Windows card tool is missing.
set -euo pipefail
vcard=$1 windows=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=testing/shell/workspace.sh
. "$root/testing/shell/workspace.sh"
# shellcheck source=cardtool/wine/wine_app_lib.sh
. "$root/cardtool/wine/wine_app_lib.sh"
vaultix_wine_setup "$windows"

"$vcard" create --demo --out "$work/demo.json" >/dev/null
start_card_server "$vcard" "$work/demo.json"
export VAULTIX_CARD_TCP=$address

echo "== The card tool: vaultix.exe under Wine"
echo "> vaultix.exe list"; windows list
echo "> vaultix.exe show 45"; windows show 45
echo "> vaultix.exe change-pin (1234 -> 2468)"
printf '1234\n2468\n2468\n' | windows --pin-stdin change-pin
echo "> mdhost.exe verify-pin with ROMINI.dll (2468)"
printf '2468\n' | romini --pin-stdin verify-pin || fail "ROMINI.dll refuses the new PIN"
