#!/usr/bin/env bash
# The test command: installs what it needs, builds the native, sanitizer, fuzz and both Windows
# trees, and runs the whole CTest suite natively, then under AddressSanitizer and
# UndefinedBehaviorSanitizer. Starts and stops pcscd itself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh
scripts/build.sh native mingw-x64 mingw-x86 fuzz native-asan

. scripts/pcscd-lib.sh
trap pcscd_stop EXIT
pcscd_start "$root/build/pcscd.log"

# Windows programs under Wine and anything that makes files work in throw-away folders.
export WINEDEBUG=-all
jobs=$(nproc)

# The pcsc tests share pcscd's one vpcd slot, and the driver notices a server that went away
# only after a moment: one more try absorbs that, while a real fault fails both times.
echo "== tests (native)"
ctest --preset native -j "$jobs" -LE pcsc
ctest --preset native -L pcsc --repeat until-pass:2
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
# Wine runs Windows binaries that the sanitizers do not instrument, and the fuzzers carry their
# own sanitizers: both ran above.
ctest --preset native-asan -j "$jobs" -LE 'wine|fuzz|pcsc'
ctest --preset native-asan -L pcsc --repeat until-pass:2
