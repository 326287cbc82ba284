#!/usr/bin/env bash
# The Windows build's Qt Test program for VaultixTool (test_windows_card.exe) under Wine with
# Qt's offscreen platform, twice on the demo card: as `vcard serve` gives it to the test-only
# winscard.dll over loopback TCP, then as a card image in process (VAULTIX_TEST_IMAGE). Start
# and list, the certificate details, the PIN change with the card's answers.
# usage: run_windows_qtests.sh VCARD MINGW_X64_BUILD_DIR
# Exit 77 (skipped) when wine or the Windows build is missing; a failure in CI.
set -euo pipefail
vcard=$1 windows=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=testing/shell/workspace.sh
. "$root/testing/shell/workspace.sh"
# shellcheck source=cardtool/wine/wine_app_lib.sh
. "$here/wine_app_lib.sh"
wine_app_setup "$windows" cardtool/gui/tests/windows/test_windows_card.exe

# Qt Test's log goes to a file: Wine's console output of a program can come too late or not at
# all when it ends.
run_qtests() {  # NAME
    local log=$work/qtest-$1.log status=0
    wine "$app/test_windows_card.exe" -platform offscreen -o "$(winepath -w "$log"),txt" \
        >"$work/qtest-$1.out" 2>&1 || status=$?
    tr -d '\r' <"$log" || cat "$work/qtest-$1.out"
    grep -q '^Totals: [1-9][0-9]* passed, 0 failed' "$log" || fail "the Qt tests failed ($1)"
    [ "$status" = 0 ] || fail "test_windows_card.exe ended with $status ($1)"
}

"$vcard" create --demo --ca 3 --out "$work/demo.json" >/dev/null
cp "$work/demo.json" "$work/image.json"
start_card_server "$vcard" "$work/demo.json"
echo "== the served card"
export VAULTIX_CARD_TCP=$address
run_qtests served
echo "== the card image in process"
unset VAULTIX_CARD_TCP
VAULTIX_TEST_IMAGE=$(winepath -w "$work/image.json" 2>/dev/null)
export VAULTIX_TEST_IMAGE
run_qtests image
