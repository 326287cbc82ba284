#!/usr/bin/env bash
# Builds the kit's Windows installation packages: both Windows presets (only what the packages
# hold, build presets mingw-x64-package and mingw-x86-package; the x64 package also holds the
# card tool, built against Qt and OpenSSL from scripts/windows-deps.sh), then
# build/package/VaultixKit-<version>-x64.msi and VaultixKit-<version>-x86.msi, the version being
# the CMake project version. Needs wixl and msitools (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/windows-deps.sh
kit_targets=(ROMINI pathsetup installfinish VaultixCA)
scripts/build.sh mingw-x64 --target "${kit_targets[@]}" vaultix VaultixTool windows_runtime
scripts/build.sh mingw-x86 --target "${kit_targets[@]}"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/mingw-x64/CMakeCache.txt)
mkdir -p build/package
for arch in x64 x86; do
    installer/build_msi.sh "$arch" build/mingw-x64 build/mingw-x86 \
        "build/package/VaultixKit-$version-$arch.msi" "$version"
done
