#!/usr/bin/env bash
# Runs one libFuzzer program for a bounded time, starting from the corpus kept in the
# repository: every input there is replayed first, then the program searches from where the
# last campaign ended; afterwards the corpus is minimised over both (the fewest inputs that reach
# the same code), so the next run starts further on and the corpus stays small. Commit the corpus changes a campaign finds.
# Usage: run-fuzzer.sh PROGRAM SECONDS CORPUS_DIR
set -eu
prog=$1 seconds=$2 corpus=$3
if [ ! -x "$prog" ]; then
    echo "fuzz program $prog not built (scripts/test.sh builds the fuzz preset); skipping"
    # In CI a fuzz program that was not built is a failure, not a skip.
    [ "${CI:-}" != true ] || exit 1
    exit 77
fi
mkdir -p "$corpus"
found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT
export ASAN_OPTIONS=detect_leaks=1
# New inputs go to $found; the kept corpus is read only, so a crash leaves it as it was.
"$prog" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    "$found" "$corpus"
# Keep the smallest set of inputs that covers what the kept corpus and this run reached, so the
# corpus stays small however many runs add to it. The kept corpus changes only once that worked.
minimal=$(mktemp -d)
trap 'rm -rf "$found" "$minimal"' EXIT
if "$prog" -merge=1 -rss_limit_mb=2048 -timeout=10 "$minimal" "$corpus" "$found" 2>/dev/null; then
    find "$corpus" -type f -delete
    cp "$minimal"/* "$corpus"/ 2>/dev/null || true
fi
