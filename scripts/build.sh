#!/usr/bin/env bash
# Configures and builds the given presets (default: native). The fuzz tree builds only the
# libFuzzer programs, which is all the fuzz tests run; the x86 tree only what the x86 package
# holds (build preset mingw-x86-package), which is all the tests take from it.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- native
for preset in "$@"; do
    echo "== build $preset"
    cmake --preset "$preset" >/dev/null
    case $preset in
        fuzz)
            mapfile -t targets < <(ninja -C build/fuzz -t targets all |
                sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p')
            cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]}"
            ;;
        mingw-x86) cmake --build --preset mingw-x86-package -j "$(nproc)" ;;
        *) cmake --build --preset "$preset" -j "$(nproc)" ;;
    esac
done
