#!/usr/bin/env bash
# Installs the Debian packages a job needs. Idempotent; run as root (or through sudo) on
# Debian 12.
# usage: scripts/install-deps.sh [GROUP...]   (default: all)
#   demo   the main demo: compilers, OpenSSL, pcsclite headers, the card image's JSON library
#   pcsc   pcscd with the virtual reader driver
#   gui    Qt 6 for VaultixTool
#   wine   the Windows cross compilers and Wine
#   gtest  GoogleTest, which every tree with tests needs
#   pkcs11 the PKCS#11 header (p11-kit) and the clients the module is tested with: GnuTLS
#          p11tool, NSS tools, OpenSSH, OpenSSL's pkcs11 engine
#   tools  what the test suite adds: Xvfb and ImageMagick (pictures of windows), the package
#          builder, clang for the fuzzers, git
#   windows-deps  what scripts/windows-deps.sh needs to cross-build Qt and OpenSSL
#   all    every group
set -euo pipefail

# Words split on purpose: each group is a list of package names.
declare -A groups=(
    [demo]="build-essential cmake ninja-build pkg-config libssl-dev openssl libpcsclite-dev
            nlohmann-json3-dev"
    [pcsc]="pcscd vsmartcard-vpcd"
    [gui]="qt6-base-dev"
    [wine]="g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64 wine wine64
            fonts-dejavu-core"
    [gtest]="libgtest-dev libgmock-dev"
    [pkcs11]="libp11-kit-dev p11-kit gnutls-bin libnss3-tools openssh-client
              libengine-pkcs11-openssl"
    [tools]="git python3 xvfb imagemagick xdotool wixl msitools clang libclang-rt-14-dev
             clang-format ccache"
    [windows-deps]="dpkg-dev perl make cmake ninja-build qt6-base-dev libssl-dev
                    g++-mingw-w64-x86-64-posix binutils-mingw-w64"
)
[ $# -gt 0 ] || set -- all
wanted=()
for group in "$@"; do
    if [ "$group" = all ]; then
        for g in "${!groups[@]}"; do wanted+=(${groups[$g]}); done
    elif [ -n "${groups[$group]:-}" ]; then
        wanted+=(${groups[$group]})
    else
        echo "install-deps: unknown group $group (${!groups[*]} all)" >&2
        exit 2
    fi
done

# apt allows one package operation at a time: the dependency build, which the test command runs
# in the background, fetches its sources while this may still install; both take this lock (a
# read-only open is enough for flock, so another user's lock file does too).
: >>/tmp/vaultix-apt.lock 2>/dev/null || true
exec {apt_lock}</tmp/vaultix-apt.lock
flock "$apt_lock"
missing=()
for p in "${wanted[@]}"; do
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
