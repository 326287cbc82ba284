#!/usr/bin/env bash
# A longer fuzzing campaign whose finds are merged into the corpora kept in the repository, on
# purpose (the test suite only replays them, scripts/run-fuzzer.sh). For each fuzz program of
# the fuzz tree (or those named): search SECONDS from the kept corpus, then keep the smallest
# set of inputs that covers what the kept corpus and the campaign reached. The kept corpus
# changes only when the campaign found no crash and the merge worked; review and commit it.
# Usage: scripts/fuzz-merge.sh [-s SECONDS] [PROGRAM_NAME...]   (default 300 s each)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=300
if [ "${1:-}" = -s ]; then
    seconds=$2
    shift 2
fi
tree=build/fuzz
[ -d "$tree" ] || scripts/build.sh fuzz
mapfile -t programs < <(find "$tree" -type f -executable -name 'fuzz_*' | sort)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1
status=0
for prog in "${programs[@]}"; do
    name=$(basename "$prog")
    if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then
        continue
    fi
    # The corpus lives beside the program's source: the same relative folder as in the tree.
    rel=$(dirname "${prog#"$tree"/}")
    corpus=$root/$rel/fuzz/corpus/$name
    if [ ! -d "$corpus" ]; then
        echo "== $name: no corpus at $corpus, skipped" >&2
        continue
    fi
    echo "== $name: $seconds s"
    found=$work/$name/found minimal=$work/$name/minimal
    mkdir -p "$found" "$minimal"
    if ! "$prog" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
            -print_final_stats=1 -error_exitcode=1 -timeout_exitcode=1 -artifact_prefix="$root/$tree/$rel/" "$found" "$corpus"; then
        echo "== $name: failed, corpus left as it was (the failing input is in $tree/$rel)" >&2
        status=1
        continue
    fi
    if "$prog" -merge=1 -rss_limit_mb=2048 -timeout=10 "$minimal" "$corpus" "$found"; then
        find "$corpus" -type f -delete
        cp "$minimal"/* "$corpus"/ 2>/dev/null || true
        echo "== $name: corpus now $(find "$corpus" -type f | wc -l) inputs"
    fi
done
exit "$status"
