#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Idempotent; run as root
# (or through sudo) on Debian 12.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    libssl-dev openssl
    libpcsclite-dev pcscd vsmartcard-vpcd
    libgtest-dev libgmock-dev
    qt6-base-dev
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
    wine wine64 xvfb
    wixl msitools
    clang libclang-rt-14-dev
    clang-format
    nlohmann-json3-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: everything is installed"
    exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "install-deps: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
