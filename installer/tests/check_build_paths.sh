#!/usr/bin/env bash
# No build machine in the shipped files: no DLL or EXE in either package names the source tree
# (our own builds, which live below it) or the folder scripts/windows-deps.sh built Qt and
# OpenSSL in (the Qt DLLs' warnings name their source files).
# usage: check_build_paths.sh MINGW_X64_TREE MINGW_X86_TREE
# Exit 77 (skipped) when wixl or a Windows build is missing.
set -euo pipefail
x64=$1 x86=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=testing/shell/workspace.sh
. "$root/testing/shell/workspace.sh"

need_tools wixl msibuild msiinfo msiextract
for tree in "$x64" "$x86"; do
    [ -f "$tree/minidriver/ROMINI.dll" ] || skip "no $tree/minidriver/ROMINI.dll (build the Windows presets)"
done
# The dependency build's folder is work/ beside the cache folders (scripts/windows-deps.sh).
paths=("$root")
deps=$(sed -n 's/^VAULTIX_WINDOWS_DEPS:PATH=//p' "$x64/CMakeCache.txt")
[ -z "$deps" ] || paths+=("$(dirname "$deps")/work")

for arch in x64 x86; do
    "$root/installer/build_msi.sh" "$arch" "$x64" "$x86" "$work/$arch.msi" >/dev/null
    mkdir "$work/$arch"
    msiextract -C "$work/$arch" "$work/$arch.msi" >/dev/null
    mapfile -t binaries < <(find "$work/$arch" -type f \( -iname '*.dll' -o -iname '*.exe' \) | sort)
    [ ${#binaries[@]} -gt 0 ] || fail "no DLL or EXE in the $arch package"
    # The custom action library is a stored stream, not a file.
    msiinfo extract "$work/$arch.msi" Binary.VaultixCA >"$work/$arch-VaultixCA.dll"
    binaries+=("$work/$arch-VaultixCA.dll")
    for path in "${paths[@]}"; do
        for binary in "${binaries[@]}"; do
            ! grep -qaF "$path" "$binary" || fail "${binary#"$work/"} names $path"
        done
    done
    echo "  $arch: ${#binaries[@]} DLLs and EXEs, none names ${paths[*]}"
done
