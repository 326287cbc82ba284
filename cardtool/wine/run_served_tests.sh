#!/usr/bin/env bash
# The Windows build's Qt Test program for VaultixTool (test_served_card.exe) under Wine with
# Qt's offscreen platform, on the demo card that `vcard serve` gives the test-only winscard.dll
# over loopback TCP: start and list, the certificate details, the PIN change with the card's
# answers.
# usage: run_served_tests.sh VCARD MINGW_X64_BUILD_DIR
# Exit 77 (skipped) when wine or the Windows build is missing; a failure in CI.
set -euo pipefail
vcard=$1 windows=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=scripts/demo/workspace.sh
. "$root/scripts/demo/workspace.sh"
# shellcheck source=cardtool/wine/wine_app_lib.sh
. "$here/wine_app_lib.sh"
wine_app_setup "$windows" cardtool/gui/tests/served/test_served_card.exe

"$vcard" create --demo --ca 3 --out "$work/demo.json" >/dev/null
start_card_server "$vcard" "$work/demo.json"
export VAULTIX_CARD_TCP=$address
# Qt Test's log goes to a file: Wine's console output of a program can come too late or not at
# all when it ends.
status=0
wine "$app/test_served_card.exe" -platform offscreen -o "$(winepath -w "$work/qtest.log"),txt" \
    >"$work/qtest.out" 2>&1 || status=$?
tr -d '\r' <"$work/qtest.log" || cat "$work/qtest.out"
grep -q '^Totals: [1-9][0-9]* passed, 0 failed' "$work/qtest.log" || fail "the Qt tests failed"
exit "$status"
