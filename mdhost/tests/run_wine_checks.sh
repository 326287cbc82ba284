#!/usr/bin/env bash
# The x64 ROMINI.dll end to end under Wine: mdhost.exe loads it beside the test-only winscard.dll,
# which carries the APDUs over loopback TCP to `vcard serve --listen` with the demo card. What
# the Windows build shows (card files, container map, public key blobs, root store certificates,
# the conformance table) must equal what the Linux build shows for the same card, and the
# logon-like sequence must pass with the signatures checked by the openssl command.
# usage: run_wine_checks.sh VCARD MDHOST MINGW_X64_BUILD_DIR
# Exit 77 (skipped) when wine or the Windows build is missing.
set -euo pipefail
vcard=$1 mdhost=$2 windows=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=testing/shell/workspace.sh
. "$root/testing/shell/workspace.sh"

app_files=("$windows/mdhost/mdhost.exe" "$windows/minidriver/ROMINI.dll"
    "$windows/mdhost/tests/winscard_tcp/winscard.dll")
for f in "${app_files[@]}"; do [ -f "$f" ] || skip "no $f (build the mingw-x64 preset)"; done

# Linux side: the native build on an in-process copy of the card.
mkdir -p "$work/app" "$work/linux" "$work/windows" "$work/sequence"
"$vcard" create --demo --ca 3 --out "$work/demo.json" >/dev/null
cp "$work/demo.json" "$work/linux.json"
linux() { "$mdhost" --image "$work/linux.json" "$@"; }

# Windows side: a private prefix, the three binaries in one folder, Wine's winscard replaced.
start_wine_prefix winscard=n
cp "${app_files[@]}" "$work/app/"
start_card_server "$vcard" "$work/demo.json"
export VAULTIX_CARD_TCP=$address
printf '#!/bin/sh\nexec wine %q "$@"\n' "$work/app/mdhost.exe" >"$work/mdhost-wine"
chmod +x "$work/mdhost-wine"
windows() { "$work/mdhost-wine" "$@" | tr -d '\r'; }

echo "== the same card through both builds"
windows readers | grep -qx "Vaultix TCP Reader 0" || fail "no TCP reader under Wine"
linux show >"$work/linux/show"
windows show >"$work/windows/show"
diff "$work/linux/show" "$work/windows/show" || fail "show differs"
cat "$work/windows/show"
for file in - cardid - cardapps - cardcf mscp cmapfile mscp ksc00 mscp kxc01 mscp msroots; do
    if [ "$file" = - ] || [ "$file" = mscp ]; then dir=$file; continue; fi
    linux read "$dir" "$file" "$work/linux/$file" >/dev/null
    (cd "$work/windows" && windows read "$dir" "$file" "$file" >/dev/null)
    [ "$file" = msroots ] && continue
    cmp "$work/linux/$file" "$work/windows/$file" || fail "$file differs"
    echo "  $file: $(stat -c %s "$work/windows/$file") bytes, equal"
done
# Wine's crypt32 writes the PKCS #7 store as a bare SignedData and in the reverse order, the
# platform layer as a ContentInfo: compare the certificates they hold, one per line, sorted.
for side in linux windows; do
    "$here/store_certificates.sh" "$work/$side/msroots" |
        awk '/BEGIN/ { line = "" } { line = line $0 } /END/ { print line }' | sort \
        >"$work/$side/roots.pem"
done
roots=$(grep -c "BEGIN CERTIFICATE" "$work/windows/roots.pem" || true)
[ "$roots" = 3 ] || fail "3 root certificates expected, found $roots"
diff "$work/linux/roots.pem" "$work/windows/roots.pem" || fail "root store certificates differ"
echo "  msroots: $roots certificates, equal"

echo "== conformance"
printf '1234\n' | linux --pin-stdin conformance >"$work/linux/conformance"
printf '1234\n' | windows --pin-stdin conformance >"$work/windows/conformance" ||
    { cat "$work/windows/conformance"; fail "conformance under Wine"; }
diff "$work/linux/conformance" "$work/windows/conformance" || fail "conformance tables differ"
tail -n 1 "$work/windows/conformance"

echo "== the logon-like sequence under Wine"
ROOT_STORE_FORM=bare-signed-data "$here/sequence.sh" "$work/mdhost-wine" "$work/sequence" |
    tr -d '\r'
