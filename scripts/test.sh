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

echo "== tests (native)"
ctest --preset native -j "$jobs"
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
# Wine runs Windows binaries that the sanitizers do not instrument, and the fuzzers carry their
# own sanitizers: both ran above.
ctest --preset native-asan -j "$jobs" -LE 'wine|fuzz'
