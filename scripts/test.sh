#!/usr/bin/env bash
# The test command: installs what it needs, checks the formatting, cross-builds the card tool's
# Qt and OpenSSL for Windows once per machine (scripts/windows-deps.sh), builds the Windows trees,
# the fuzz programs and the AddressSanitizer + UndefinedBehaviorSanitizer tree, and runs the
# whole CTest suite once from that tree (unit, pcsc, wine, gui and fuzz). Starts and stops pcscd
# itself. The plain native tree (preset native) is the developer's, the demo's and the
# benchmarks'; it adds no coverage here.
#
# The dependency build is the longest step of a first run and needs only its own packages, so it
# starts first, in the background and at a lower priority (its output in
# build/windows-deps.log, printed when it fails), while the other packages install, the
# formatting is checked, the Linux trees and the x86 tree build and the tests that need no
# Windows build run. The x64 tree, which links the cross-built Qt, and the unit and wine tests,
# which take the Windows binaries, come after it. Each phase prints its wall time as it ends;
# the tests' time by label and a table of the phases close the run.
#
# With CI=true a pcsc, Wine, fuzz or Windows-binary test that skips fails the run: there a skip
# means a missing install step or a broken service.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
mkdir -p build

# Phases: name and wall seconds, in the order they ended.
phase_names=() phase_seconds=() current_phase=""
clock() { date +%s; }
record() {
    phase_names+=("$1")
    phase_seconds+=("$2")
    printf '== %s: %d:%02d\n' "$1" $(($2 / 60)) $(($2 % 60))
}
phase() { # phase NAME COMMAND...: runs the command as one timed phase
    local name=$1 t0
    shift
    t0=$(clock)
    current_phase=$name
    "$@"
    current_phase=""
    record "$name" $(($(clock) - t0))
}
print_phases() {
    local i total=$(($(clock) - run_started))
    echo
    printf '%-44s %8s\n' phase "m:ss"
    for i in "${!phase_names[@]}"; do
        printf '%-44s %5d:%02d\n' "${phase_names[$i]}" $((phase_seconds[i] / 60)) \
            $((phase_seconds[i] % 60))
    done
    [ -z "$current_phase" ] || printf '%-44s %8s\n' "$current_phase" failed
    printf '%-44s %5d:%02d\n' "whole run (background overlaps the rest)" $((total / 60)) \
        $((total % 60))
}

deps_pid=""
. scripts/pcscd-lib.sh
cleanup() {
    local status=$?
    pcscd_stop
    # The background build runs in its own process group: a failed run stops all of it.
    [ -z "$deps_pid" ] || kill -- -"$deps_pid" 2>/dev/null || true
    print_phases
    exit "$status"
}
run_started=$(clock)
trap cleanup EXIT

phase "packages (Windows dependencies)" scripts/install-deps.sh windows-deps
deps_log=build/windows-deps.log
deps_started=$(clock)
rm -f build/windows-deps.end
# setsid: the build and its compilers form one process group that cleanup can stop.
setsid bash -c 'nice -n 10 scripts/windows-deps.sh; s=$?; date +%s >build/windows-deps.end; exit $s' \
    >"$deps_log" 2>&1 &
deps_pid=$!
echo "== Windows dependencies: in the background, log in $deps_log"
wait_for_deps() {
    local status=0
    wait "$deps_pid" || status=$?
    deps_pid=""
    if [ "$status" != 0 ]; then
        echo "windows-deps failed (exit $status); its log:" >&2
        cat "$deps_log" >&2
        return 1
    fi
    cat "$deps_log"
    record "Windows dependencies (background)" $(($(cat build/windows-deps.end) - deps_started))
}

phase "packages (all groups)" scripts/install-deps.sh
phase "format" scripts/check-format.sh
# The trees through ccache: a later run on the same machine (CI runs on the developer's)
# compiles only what changed. Paths below the tree are hashed relative to it, so another clone
# of the same sources hits too.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
for preset in native-asan fuzz mingw-x86; do
    phase "build $preset" scripts/build.sh "$preset"
done

pcscd_start "$root/build/pcscd.log"
export WINEDEBUG=-all
ctest --preset native-asan --show-only=json-v1 >build/native-asan/ctest-tests.json
status=0
# tests NAME CTEST_ARGS...: one ctest run of the selected tests, its own JUnit file; in CI a skip
# under the labels that must not skip fails the run.
junits=()
tests() {
    local junit=$root/build/native-asan/ctest-junit-$1.xml
    shift
    junits+=("$junit")
    ctest --preset native-asan -j "$(nproc)" "$@" --output-junit "$junit" || status=1
    if [ "${CI:-}" = true ]; then
        # The tests that need an outside part fail by themselves in CI; this catches one that
        # forgot to.
        if ! scripts/ci-skips.py "$junit" build/native-asan/ctest-tests.json '^(pcsc|wine|fuzz)$' |
            sed 's/^/CI: skipped: /' >&2; then
            status=1
        fi
    fi
}
# Two ctest runs, not one a label, so that the pcsc tests (one at a time: a single reader) share
# the cores with others. The first takes only the Linux trees and runs while the dependency
# build may still go on; the rest (unit tests take the Windows binaries too: their PE headers,
# the packages' tables) follows the x64 tree.
echo "== tests fuzz, pcsc, gui (AddressSanitizer + UndefinedBehaviorSanitizer)"
phase "tests fuzz, pcsc, gui" tests linux -L '^(fuzz|pcsc|gui)$'
phase "waiting for the Windows dependencies" wait_for_deps
phase "build mingw-x64" scripts/build.sh mingw-x64
echo "== tests unit, wine and the rest (AddressSanitizer + UndefinedBehaviorSanitizer)"
phase "tests unit, wine" tests windows -LE '^(fuzz|pcsc|gui)$'
scripts/test-times.py build/native-asan/ctest-tests.json "${junits[@]}" || true
exit "$status"
