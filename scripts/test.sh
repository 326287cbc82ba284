#!/usr/bin/env bash
# The test command: installs what it needs, checks the formatting, cross-builds the card tool's
# Qt and OpenSSL for Windows once per machine (scripts/windows-deps.sh), builds the Windows trees,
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
scripts/windows-deps.sh
# The four trees through ccache: a later run on the same machine (CI runs on the developer's)
# compiles only what changed. Paths below the tree are hashed relative to it, so another clone
# of the same sources hits too.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
scripts/build.sh mingw-x64 mingw-x86 fuzz native-asan

. scripts/pcscd-lib.sh
trap pcscd_stop EXIT
pcscd_start "$root/build/pcscd.log"

export WINEDEBUG=-all
junit=build/native-asan/ctest-junit.xml
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
status=0
ctest --preset native-asan -j "$(nproc)" --output-junit "$(pwd)/$junit" || status=$?

if [ "${CI:-}" = true ]; then
    # The tests that need an outside part fail by themselves in CI; this catches one that
    # forgot to: any skip under these labels fails the run.
    ctest --preset native-asan --show-only=json-v1 >build/native-asan/ctest-tests.json
    if ! scripts/ci-skips.py "$junit" build/native-asan/ctest-tests.json '^(pcsc|wine|fuzz)$' |
        sed 's/^/CI: skipped: /' >&2; then
        status=1
    fi
fi
exit "$status"
