#!/usr/bin/env bash
# The test command: installs what it needs, checks the formatting, builds the Windows trees,
# the fuzz programs and the AddressSanitizer + UndefinedBehaviorSanitizer tree, and runs the
# whole CTest suite once from that tree (unit, pcsc, wine, gui and fuzz). Starts and stops pcscd
# itself. The plain native tree (preset native) is the developer's, the demo's and the
# benchmarks'; it adds no coverage here.
#
# With CI=true a pcsc, Wine, fuzz or Windows-binary test that skips fails the run: there a skip
# means a missing install step or a broken service.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh
scripts/check-format.sh
scripts/build.sh mingw-x64 mingw-x86 fuzz native-asan

. scripts/pcscd-lib.sh
trap pcscd_stop EXIT
pcscd_start "$root/build/pcscd.log"

export WINEDEBUG=-all
log=build/native-asan/ctest.log
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
status=0
ctest --preset native-asan -j "$(nproc)" 2>&1 | tee "$log" || status=$?

if [ "${CI:-}" = true ]; then
    # The tests that need an outside part fail by themselves in CI; this catches one that
    # forgot to: any skip under these labels fails the run.
    mapfile -t needy < <(ctest --preset native-asan -N -L 'pcsc|wine|fuzz' |
        sed -n 's/^ *Test *#[0-9]*: //p')
    mapfile -t skipped < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
    for test in "${skipped[@]}"; do
        for name in "${needy[@]}"; do
            if [ "$test" = "$name" ]; then
                echo "CI: $test was skipped" >&2
                status=1
            fi
        done
    done
fi
exit "$status"
