#!/usr/bin/env bash
# Builds one installation package of the kit from Windows build trees that are already built.
# usage: build_msi.sh x64|x86 X64_TREE X86_TREE OUT.msi [VERSION]
# VERSION defaults to the CMake project version of the package's build tree.
#
# wixl writes Type="binary" registry values as strings; Windows Installer writes a value of the
# form #x<hex> as REG_BINARY, so the ATR and ATRMask rows are rewritten that way with msibuild.
set -euo pipefail
arch=$1 version=${5:-}
x64_tree=$(realpath -m "$2") x86_tree=$(realpath -m "$3") out=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
case $arch in
    x64) tree=$x64_tree ;;
    x86) tree=$x86_tree ;;
    *) echo "build_msi.sh: architecture x64 or x86, not '$arch'" >&2; exit 2 ;;
esac
if [ -z "$version" ]; then
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
    [ -n "$version" ] || { echo "build_msi.sh: no project version in $tree" >&2; exit 1; }
fi

# The x64 package holds the card tool when the tree has it (built against scripts/windows-deps.sh).
card_tool=no
if [ "$arch" = x64 ] && [ -f "$tree/cardtool/gui/VaultixTool.exe" ]; then card_tool=yes; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -DARCH="$arch" -DOUT="$work/card_types.wxi" -DREFS="$work/card_type_refs.wxi" \
    -P "$here/card_types.cmake"
# wixl takes file sources relative to the folder it runs in, not absolute.
ln -s "$root" "$work/source"
ln -s "$tree" "$work/build"
ln -s "$x86_tree" "$work/build-x86"
(cd "$work" && wixl -a "$arch" -I "$work" -o "$out" \
    -D Version="$version" -D Arch="$arch" -D SourceDir=source -D BuildDir=build \
    -D X86BuildDir=build-x86 -D CardTool="$card_tool" "$here/VaultixKit.wxs")

# The Registry table as text: a header of three lines, then one row per value, tab-separated
# (Registry, Root, Key, Name, Value, Component_). Added: the name "-" with no value removes
# pathsetup's key (its "ConfigFile") when opensc.conf goes, which wixl cannot express.
(cd "$work" && msiinfo export "$out" Registry >Registry.idt)
{
    awk -F '\t' 'BEGIN { OFS = "\t" }
        NR > 3 && ($4 == "ATR" || $4 == "ATRMask") && $5 !~ /^#x/ { $5 = "#x" $5 }
        { print }' "$work/Registry.idt"
    printf 'OpenscConfigKey\t2\tSOFTWARE\\TavroVaultix\\OpenSC\t-\t\tOpenscConf\r\n'
} >"$work/Registry.fixed"
mv "$work/Registry.fixed" "$work/Registry.idt"
msibuild "$out" -i "$work/Registry.idt"
# The card library that installfinish moves into System64Folder goes with the CardLibrary
# component on removal (InstallMode 2).
if [ "$card_tool" = yes ]; then
    # wixl's own rows (the Start-menu folder's RemoveFolder) stay.
    (cd "$work" && msiinfo export "$out" RemoveFile >RemoveFile.idt 2>/dev/null) || {
        printf 'FileKey\tComponent_\tFileName\tDirProperty\tInstallMode\r\n'
        printf 's72\ts72\tL255\ts72\ti2\r\n'
        printf 'RemoveFile\tFileKey\r\n'
    } >"$work/RemoveFile.idt"
    {
        printf 'MovedOpensc\tCardLibrary\topensc-tv.dll\tSystem64Folder\t2\r\n'
        printf 'MovedPkcs15init\tCardLibrary\tpkcs15init-tv.dll\tSystem64Folder\t2\r\n'
        printf 'MovedPkcs11\tCardLibrary\topensc-pkcs11-tv.dll\tSystem64Folder\t2\r\n'
    } >>"$work/RemoveFile.idt"
    msibuild "$out" -i "$work/RemoveFile.idt"
fi
echo "build_msi.sh: $out (version $version, card tool: $card_tool)"
