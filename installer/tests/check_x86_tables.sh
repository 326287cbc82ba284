#!/usr/bin/env bash
# The x86 package, checked by its tables (32-bit programs cannot run here): files with their
# folders and contents, components without the 64-bit flag, the registry rows (binary ATR and
# mask, one view), the custom actions with their library and where they run, the 64-bit
# Windows refusal.
# usage: check_x86_tables.sh MINGW_X64_TREE MINGW_X86_TREE
# Exit 77 (skipped) when wixl or the x86 build is missing.
set -euo pipefail
x64=$1 x86=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=testing/shell/workspace.sh
. "$root/testing/shell/workspace.sh"

need_tools wixl msibuild msiinfo msiextract
for f in minidriver/ROMINI.dll pathsetup/pathsetup.exe installfinish/installfinish.exe \
    installer/VaultixCA.dll; do
    [ -f "$x86/$f" ] || skip "no $x86/$f (build the mingw-x86 preset)"
done
"$root/installer/build_msi.sh" x86 "$x64" "$x86" "$work/kit.msi" 2.3.4 >/dev/null

# A table's rows without the three header lines, CR removed.
rows() { msiinfo export "$work/kit.msi" "$1" | tr -d '\r' | tail -n +4; }
# The rows' columns joined by "|", sorted, for comparing with a list.
table() { rows "$1" | awk -F '\t' -v cols="$2" 'BEGIN { OFS = "|"; n = split(cols, c, ",") }
    { line = $c[1]; for (i = 2; i <= n; i++) line = line "|" $c[i]; print line }' | sort; }
expect() {
    local what=$1 expected=$2 actual=$3
    [ "$actual" = "$expected" ] ||
        fail "$what:"$'\n'"expected:"$'\n'"$expected"$'\n'"found:"$'\n'"$actual"
    echo "  $what: ok"
}

echo "== summary"
msiinfo suminfo "$work/kit.msi" | grep -qx 'Template: Intel;1033' ||
    fail "not an x86 package: $(msiinfo suminfo "$work/kit.msi" | grep Template)"
expect "version" "2.3.4" "$(rows Property | awk -F '\t' '$1 == "ProductVersion" { print $2 }')"
expect "upgrade code" "{AF8ACABD-30D9-4704-9440-D2F7AF539668}" \
    "$(rows Property | awk -F '\t' '$1 == "UpgradeCode" { print $2 }')"

echo "== files and components"
# File name, its component's folder and attributes (no 256: 32-bit components only).
files=$(rows File | awk -F '\t' '{ print $2 "\t" $3 }' | sort >"$work/files"
    rows Component | awk -F '\t' '{ print $1 "\t" $3 "|" $4 }' | sort >"$work/components"
    join -t $'\t' "$work/files" "$work/components" | awk -F '\t' '{ print $2 "|" $3 }' | sort)
expect "files" "$(printf '%s\n' 'ROMINI.dll|SystemFolder|0' 'cardos.profile|INSTALLDIR|0' \
    'installfinish.exe|INSTALLDIR|0' 'opensc.conf|INSTALLDIR|0' 'pathsetup.exe|INSTALLDIR|0' |
    sort)" "$files"
expect "64-bit components" "" "$(rows Component | awk -F '\t' 'int($4 / 256) % 2 == 1 { print $1 }')"
expect "installation folder" "INSTALLDIR|ProgramFilesFolder|Vaultix" \
    "$(table Directory 1,2,3 | grep '^INSTALLDIR|' || true)"
rows Directory | grep -q 64 && fail "a 64-bit folder in the x86 package"
mkdir "$work/files.out"
msiextract -C "$work/files.out" "$work/kit.msi" >/dev/null
# Source (in the x86 tree, else in the repository) and where msiextract puts it.
while IFS=: read -r src dest; do
    if [ -f "$x86/$src" ]; then src="$x86/$src"; else src="$root/$src"; fi
    cmp -s "$src" "$work/files.out/$dest" || fail "$dest is not $src"
done <<'LIST'
minidriver/ROMINI.dll:ROMINI.dll
pathsetup/pathsetup.exe:Program Files/Vaultix/pathsetup.exe
installfinish/installfinish.exe:Program Files/Vaultix/installfinish.exe
pathsetup/opensc.conf:Program Files/Vaultix/opensc.conf
cardlib/cardos.profile:Program Files/Vaultix/cardos.profile
LIST
echo "  contents: the x86 build's"

echo "== registry rows"
expected=$(
    echo '2|SOFTWARE\TavroVaultix|InstallDir|[INSTALLDIR]'
    echo '2|SOFTWARE\TavroVaultix\OpenSC|-|'
    sed -n 's/^ *VX_CARD_TYPE("\([^"]*\)", "\([0-9A-F]*\)").*/\1\t\2/p' \
        "$root/minidriver/src/card_types.h" | while IFS=$'\t' read -r name atr; do
        key="2|SOFTWARE\\Microsoft\\Cryptography\\Calais\\SmartCards\\$name\\"
        echo "${key}|ATR|#x$atr"
        echo "${key}|ATRMask|#x$(printf '%s' "$atr" | tr '0-9A-F' 'F')"
        echo "${key}|Crypto Provider|Microsoft Base Smart Card Crypto Provider"
        echo "${key}|Smart Card Key Storage Provider|Microsoft Smart Card Key Storage Provider"
        echo "${key}|80000001|ROMINI.dll"
    done | sort
)
expect "registry" "$(echo "$expected" | sort)" "$(table Registry 2,3,4,5)"

echo "== custom actions"
# Types: 3073 runs RunLogged of a stored library (1) deferred (0x400) as the system (0x800);
# 3137 also ignores its result (64); 51 sets the property that hands the deferred action
# of that name its command line.
expect "custom actions" "$(printf '%s\n' \
    'RunInstallfinish|3137|VaultixCA|RunLogged' \
    'RunInstallfinishWithdraw|3137|VaultixCA|RunLogged' \
    'RunPathsetup|3073|VaultixCA|RunLogged' \
    'SetRunInstallfinish|51|RunInstallfinish|"[#installfinish.exe]"' \
    'SetRunInstallfinishWithdraw|51|RunInstallfinishWithdraw|"[#installfinish.exe]" w' \
    'SetRunPathsetup|51|RunPathsetup|"[#pathsetup.exe]" "[INSTALLDIR]\"' | sort)" \
    "$(table CustomAction 1,2,3,4)"
msiinfo extract "$work/kit.msi" Binary.VaultixCA >"$work/VaultixCA.dll"
cmp -s "$x86/installer/VaultixCA.dll" "$work/VaultixCA.dll" ||
    fail "the custom action library is not the x86 build's"
order=$(rows InstallExecuteSequence | sort -t $'\t' -k3,3n | awk -F '\t' '{ print $1 }' |
    grep -xE 'InstallValidate|RemoveExistingProducts|InstallInitialize|(Set)?Run[A-Za-z]*|RemoveRegistryValues|RemoveFiles|InstallFiles|WriteRegistryValues|InstallFinalize' |
    paste -sd ' ')
expect "sequence" "InstallValidate RemoveExistingProducts InstallInitialize SetRunInstallfinishWithdraw RunInstallfinishWithdraw RemoveRegistryValues RemoveFiles InstallFiles WriteRegistryValues SetRunPathsetup RunPathsetup SetRunInstallfinish RunInstallfinish InstallFinalize" "$order"
expect "conditions" "$(printf '%s\n' 'RunInstallfinish|NOT REMOVE~="ALL"' \
    'RunInstallfinishWithdraw|REMOVE~="ALL"' 'RunPathsetup|NOT REMOVE~="ALL"' \
    'SetRunInstallfinish|NOT REMOVE~="ALL"' 'SetRunInstallfinishWithdraw|REMOVE~="ALL"' \
    'SetRunPathsetup|NOT REMOVE~="ALL"' | sort)" \
    "$(table InstallExecuteSequence 1,2 | grep -E '^(Set)?Run')"
expect "launch conditions" "$(printf '%s\n' 'NOT VersionNT64' 'NOT WIX_DOWNGRADE_DETECTED' | sort)" \
    "$(rows LaunchCondition | awk -F '\t' '{ print $1 }' | sort)"
