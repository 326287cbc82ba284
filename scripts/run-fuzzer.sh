#!/usr/bin/env bash
# Runs one libFuzzer program for a bounded time, starting from the corpus kept in the
# repository: every input there is replayed first, then the program searches from where the
# last campaign ended, and inputs that reach new code are merged back (small, minimised), so the
# next run starts further on. Commit the corpus changes a campaign finds.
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
# Keep only what adds coverage to the kept corpus.
"$prog" -merge=1 -rss_limit_mb=2048 -timeout=10 "$corpus" "$found" 2>/dev/null
