#!/usr/bin/env bash
# Configures and builds the given presets (default: native): everything the preset builds, or
# only the targets named after --target, in each of them. The fuzz tree builds only the
# libFuzzer programs, which is all the fuzz tests run; the x86 tree only what the x86 package
# holds (build preset mingw-x86-package), which is all the tests take from it.
# usage: scripts/build.sh [PRESET...] [--target TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
presets=() targets=()
while [ $# -gt 0 ]; do
    if [ "$1" = --target ]; then
        shift
        targets=("$@")
        break
    fi
    presets+=("$1")
    shift
done
[ ${#presets[@]} -gt 0 ] || presets=(native)
for preset in "${presets[@]}"; do
    echo "== build $preset"
    cmake --preset "$preset" >/dev/null
    if [ ${#targets[@]} -gt 0 ]; then
        cmake --build --preset "$preset" -j "$(nproc)" --target "${targets[@]}"
        continue
    fi
    case $preset in
        fuzz)
            mapfile -t fuzz_targets < <(ninja -C build/fuzz -t targets all |
                sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p')
            cmake --build build/fuzz -j "$(nproc)" --target "${fuzz_targets[@]}"
            ;;
        mingw-x86) cmake --build --preset mingw-x86-package -j "$(nproc)" ;;
        *) cmake --build --preset "$preset" -j "$(nproc)" ;;
    esac
done
