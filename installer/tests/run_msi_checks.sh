#!/usr/bin/env bash
# The x64 installation package under Wine, in a private prefix: a package of a lower version is
# installed and then replaced by the current one (msiexec /i /qn); the files, the registry values
# with their types, and what pathsetup wrote are checked; mdhost.exe --registered finds ROMINI.dll
# through the card registration and passes conformance on the virtual card (test-only WinSCard,
# `vcard serve --listen`); the installed card tool lists that card (vaultix.exe, and
# VaultixTool.exe with the platform plugin it ships, on an Xvfb display); a PKCS#11 client in a
# folder of its own signs with the opensc-pkcs11-tv.dll installfinish moved into system32, on
# that card and on a card image, checked by OpenSSL; msiexec /x then
# removes what the package wrote, the card library installfinish moved included.
# usage: run_msi_checks.sh VCARD MINGW_X64_TREE MINGW_X86_TREE
# Exit 77 (skipped) when wine, wixl or a Windows build is missing.
set -euo pipefail
vcard=$1 x64=$2 x86=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=testing/shell/workspace.sh
. "$root/testing/shell/workspace.sh"

need_tools wine wixl msibuild msiinfo
for f in "$x64/minidriver/ROMINI.dll" "$x86/minidriver/ROMINI.dll" "$x64/pathsetup/pathsetup.exe" \
    "$x64/installfinish/installfinish.exe" "$x64/mdhost/mdhost.exe" \
    "$x64/mdhost/tests/winscard_tcp/winscard.dll" "$x64/installer/VaultixCA.dll"; do
    [ -f "$f" ] || skip "no $f (build the mingw-x64 and mingw-x86 presets)"
done
# The package holds the card tool when the x64 tree has it (scripts/windows-deps.sh).
card_tool=no
[ ! -f "$x64/cardtool/gui/VaultixTool.exe" ] || card_tool=yes
[ "$card_tool" = no ] || need_tools Xvfb xdotool

# shellcheck source=installer/tests/msi_lib.sh
. "$here/msi_lib.sh"
# shellcheck source=cardtool/wine/wine_app_lib.sh
. "$root/cardtool/wine/wine_app_lib.sh"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$x64/CMakeCache.txt")
"$root/installer/build_msi.sh" x64 "$x64" "$x86" "$work/kit.msi" >/dev/null
"$root/installer/build_msi.sh" x64 "$x64" "$x86" "$work/kit-old.msi" 0.9 >/dev/null

start_wine_prefix
drive_c=$WINEPREFIX/drive_c
installdir="$drive_c/Program Files/Vaultix"
smartcards='HKLM\SOFTWARE\Microsoft\Cryptography\Calais\SmartCards'
smartcards32='HKLM\SOFTWARE\Wow6432Node\Microsoft\Cryptography\Calais\SmartCards'

echo "== a failing pathsetup rolls the installation back"
# pathsetup writes opensc.conf through opensc.conf.tmp: a folder of that name stops it.
mkdir -p "$installdir/opensc.conf.tmp"
! msi failed /i "$work/kit.msi" || fail "the installation succeeded although pathsetup failed"
grep -q '^scconf_write(): ' "$work/failed.log" || fail "pathsetup's error is not in the log"
[ -z "$(installed_versions)" ] || fail "installed after the failure: $(installed_versions)"
[ "$(ls -A "$installdir")" = opensc.conf.tmp ] || fail "left in the folder: $(ls -A "$installdir")"
for f in "$drive_c/windows/system32/ROMINI.dll" "$drive_c/windows/syswow64/ROMINI.dll"; do
    [ ! -e "$f" ] || fail "$f is still there"
done
! key_exists 'HKLM\SOFTWARE\TavroVaultix' || fail "the kit's registry key is still there"
rm -rf "$installdir"
echo "  nothing left"

echo "== version 0.9, then $version over it"
msi old /i "$work/kit-old.msi" || fail "installing version 0.9"
[ "$(installed_versions)" = "0.9" ] || fail "version 0.9 not installed: $(installed_versions)"
msi install /i "$work/kit.msi" || fail "installing version $version"
[ "$(installed_versions)" = "$version" ] ||
    fail "one product of version $version expected, found: $(installed_versions)"
echo "  installed: $(installed_versions)"
! msi downgrade /i "$work/kit-old.msi" || fail "version 0.9 installed over $version"
[ "$(installed_versions)" = "$version" ] || fail "after the refused downgrade: $(installed_versions)"
echo "  version 0.9 over it: refused"

echo "== files"
same "$x64/minidriver/ROMINI.dll" "$drive_c/windows/system32/ROMINI.dll"
same "$x86/minidriver/ROMINI.dll" "$drive_c/windows/syswow64/ROMINI.dll"
same "$x64/pathsetup/pathsetup.exe" "$installdir/pathsetup.exe"
same "$x64/installfinish/installfinish.exe" "$installdir/installfinish.exe"
same "$root/cardlib/cardos.profile" "$installdir/cardos.profile"
[ -f "$installdir/opensc.conf" ] || fail "no opensc.conf"

echo "== registry"
# shellcheck disable=SC1003 # the value ends with a backslash
expect_value 'HKLM\SOFTWARE\TavroVaultix' InstallDir REG_SZ 'C:\Program Files\Vaultix\'
while IFS=$'\t' read -r name atr; do
    mask=$(printf '%s' "$atr" | tr '0-9A-F' 'F')
    for key in "$smartcards\\$name" "$smartcards32\\$name"; do
        expect_value "$key" ATR REG_BINARY "$atr"
        expect_value "$key" ATRMask REG_BINARY "$mask"
        expect_value "$key" "Crypto Provider" REG_SZ "Microsoft Base Smart Card Crypto Provider"
        expect_value "$key" "Smart Card Key Storage Provider" REG_SZ \
            "Microsoft Smart Card Key Storage Provider"
        expect_value "$key" 80000001 REG_SZ ROMINI.dll
    done
    echo "  $name: $atr, both views"
done < <(card_types)

echo "== what pathsetup wrote"
expect_value 'HKLM\SOFTWARE\TavroVaultix\OpenSC' ConfigFile REG_SZ \
    'C:\Program Files\Vaultix\opensc.conf'
grep -qF 'profile_dir = "C:\Program Files\Vaultix";' "$installdir/opensc.conf" ||
    fail "profile_dir not set: $(grep profile_dir "$installdir/opensc.conf")"
echo "  ConfigFile and profile_dir point at the installation folder"
grep -q '^pathsetup finished successfully' "$work/install.log" ||
    fail "pathsetup's output is not in the installer's log"
grep -q '^OK, installation completed successfully' "$work/install.log" ||
    fail "installfinish's output is not in the installer's log"

echo "== mdhost.exe --registered on the virtual card"
mkdir -p "$work/app"
cp "$x64/mdhost/mdhost.exe" "$x64/mdhost/tests/winscard_tcp/winscard.dll" "$work/app/"
"$vcard" create --demo --out "$work/demo.json" >/dev/null
# mdhost.exe with the test-only WinSCard, on the card served at $address.
mdhost_wine() {
    WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winscard=n" VAULTIX_CARD_TCP=$address \
        wine "$work/app/mdhost.exe" --registered --pin-stdin "$@"
}
# The demo card with each registered ATR in turn: its card type is found and the installed
# ROMINI.dll passes conformance.
while IFS=$'\t' read -r name atr; do
    sed "s/\"atr\": *\"[0-9A-Fa-f]*\"/\"atr\": \"$atr\"/" "$work/demo.json" >"$work/card.json"
    grep -q "\"atr\": \"$atr\"" "$work/card.json" || fail "cannot set the card's ATR"
    start_card_server "$vcard" "$work/card.json"
    mdhost_wine conformance <<<1234 >"$work/conformance" 2>"$work/conformance.err" || {
        tr -d '\r' <"$work/conformance"
        tr -d '\r' <"$work/conformance.err"
        fail "conformance with the installed ROMINI.dll, card type $name"
    }
    tr -d '\r' <"$work/conformance.err" | grep -qxF \
        "mdhost: card type \"$name\": C:\\windows\\system32\\ROMINI.dll" ||
        fail "not the registered ROMINI.dll: $(cat "$work/conformance.err")"
    echo "  $atr: $(tr -d '\r' <"$work/conformance.err")"
    echo "    $(tr -d '\r' <"$work/conformance" | tail -n 1)"
done < <(card_types)
# A card of no registered type (a registered ATR one byte longer) finds no minidriver.
unknown="$(card_types | tail -n 1 | cut -f 2)00"
sed "s/\"atr\": *\"[0-9A-Fa-f]*\"/\"atr\": \"$unknown\"/" "$work/demo.json" >"$work/card.json"
start_card_server "$vcard" "$work/card.json"
! mdhost_wine show >/dev/null 2>"$work/unknown.err" || fail "a minidriver for an unknown ATR"
grep -q "no card type registered for this card's ATR" "$work/unknown.err" ||
    fail "unknown ATR: $(cat "$work/unknown.err")"
echo "  $unknown: no card type"

if [ "$card_tool" = yes ]; then
    echo "== the card tool"
    tool_files=(VaultixTool.exe vaultix.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libcrypto-3-x64.dll
        libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll vaultix_scard.dll platforms/qwindows.dll
        styles/qwindowsvistastyle.dll)
    for f in "${tool_files[@]}"; do [ -f "$installdir/$f" ] || fail "no $f in the installation folder"; done
    same "$x64/cardtool/gui/VaultixTool.exe" "$installdir/VaultixTool.exe"
    same "$x64/cardtool/cli/vaultix.exe" "$installdir/vaultix.exe"
    for dll in opensc-tv.dll pkcs15init-tv.dll; do
        same "$x64/windows-runtime/$dll" "$drive_c/windows/system32/$dll"
        [ ! -e "$installdir/install/$dll" ] || fail "installfinish did not move $dll"
    done
    same "$x64/pkcs11/opensc-pkcs11-tv.dll" "$drive_c/windows/system32/opensc-pkcs11-tv.dll"
    [ ! -e "$installdir/install/opensc-pkcs11-tv.dll" ] ||
        fail "installfinish did not move opensc-pkcs11-tv.dll"
    shortcut=$(find "$drive_c" -name 'Vaultix Tool.lnk' | head -n 1)
    [ -n "$shortcut" ] || fail "no Start-menu shortcut"
    echo "  ${#tool_files[@]} files, the card library in system32, shortcut ${shortcut#"$drive_c"/}"
    # The installed programs with the test-only WinSCard beside them, on the demo card.
    cp "$x64/mdhost/tests/winscard_tcp/winscard.dll" "$installdir/"
    sed "s/\"atr\": *\"[0-9A-Fa-f]*\"/\"atr\": \"$(card_types | head -n 1 | cut -f 2)\"/" \
        "$work/demo.json" >"$work/card.json"
    start_card_server "$vcard" "$work/card.json" --trace "$work/trace"
    tool_env=(env WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winscard=n" VAULTIX_CARD_TCP="$address")
    "${tool_env[@]}" wine "$installdir/vaultix.exe" list | tr -d '\r' >"$work/tool-list" ||
        fail "the installed vaultix.exe: $(cat "$work/tool-list")"
    grep -q 'certificates were found on the card' "$work/tool-list" ||
        fail "the installed vaultix.exe lists no certificates: $(cat "$work/tool-list")"
    echo "  vaultix.exe: $(grep 'certificates were found' "$work/tool-list")"
    # A PKCS#11 client in a folder of its own loads the installed module by name (from system32);
    # on the served card (the test-only WinSCard beside the client), then on a card image. The
    # signature is checked by OpenSSL with the certificate the client read.
    p11=$work/p11client
    mkdir -p "$p11"
    cp "$x64/pkcs11/pkcs11_sign_client.exe" "$x64/mdhost/tests/winscard_tcp/winscard.dll" "$p11/"
    p11_sign() {
        rm -f "$p11/signature.bin" "$p11/cert.der"
        "$@" wine "$p11/pkcs11_sign_client.exe" opensc-pkcs11-tv.dll 1234 "$(winepath -w "$p11")" |
            tr -d '\r' >"$p11/out" || fail "the PKCS#11 client: $(cat "$p11/out")"
        openssl x509 -inform DER -in "$p11/cert.der" -pubkey -noout >"$p11/key.pem"
        printf message | openssl dgst -sha256 -verify "$p11/key.pem" \
            -signature "$p11/signature.bin" >/dev/null || fail "the module's signature does not verify"
    }
    p11_sign "${tool_env[@]}"
    rm "$p11/winscard.dll"
    p11_sign env VAULTIX_CARD_IMAGE="$(winepath -w "$work/demo.json")"
    echo "  opensc-pkcs11-tv.dll signed on the served card and on a card image"
    start_display
    WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winscard=n" VAULTIX_CARD_TCP=$address DISPLAY=$display \
        vaultixtool_start "$installdir/VaultixTool.exe"
    [ "$(trace_reads)" -ge 2 ] || fail "the installed VaultixTool.exe read no certificate"
    vaultixtool_stop
    kill "$display_pid" 2>/dev/null || true
    rm "$installdir/winscard.dll"
    echo "  VaultixTool.exe (windows platform plugin): the card read, $(trace_reads) READ BINARY"
fi

echo "== removal"
# The earlier provider registration that installfinish w withdraws; not the package's own.
legacy="$smartcards\\CardOS 43B"
wine reg add "$legacy" /v "Crypto Provider" /d TavroCSP /f >/dev/null 2>&1 ||
    fail "cannot add $legacy"
msi remove /x "$work/kit.msi" || fail "removing the package"
grep -q '^\* Unregistering the CardOS card' "$work/remove.log" ||
    fail "installfinish w did not run on removal"
[ -z "$(installed_versions)" ] || fail "still installed: $(installed_versions)"
for f in "$drive_c/windows/system32/ROMINI.dll" "$drive_c/windows/syswow64/ROMINI.dll" \
    "$drive_c/windows/system32/opensc-tv.dll" "$drive_c/windows/system32/pkcs15init-tv.dll" \
    "$drive_c/windows/system32/opensc-pkcs11-tv.dll" \
    "$installdir"; do
    [ ! -e "$f" ] || fail "$f is still there"
done
left=$(find "$drive_c" -name 'Vaultix Tool.lnk' -o -path '*/Start Menu/Programs/Vaultix')
[ -z "$left" ] || fail "still there: $left"
while IFS=$'\t' read -r name atr; do
    for key in "$smartcards\\$name" "$smartcards32\\$name"; do
        ! key_exists "$key" || fail "$key is still there"
    done
done < <(card_types)
for key in 'HKLM\SOFTWARE\TavroVaultix\OpenSC' 'HKLM\SOFTWARE\TavroVaultix'; do
    ! key_exists "$key" || fail "$key is still there: $(wine reg query "$key" /s | tr -d '\r')"
done
echo "  files, card types, InstallDir and ConfigFile removed"
expect_value "$legacy" "Crypto Provider" REG_SZ ""
echo "  left: \"Crypto Provider\" of CardOS 43B, emptied by installfinish w"
