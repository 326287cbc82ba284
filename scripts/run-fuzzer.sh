#!/usr/bin/env bash
# Runs one libFuzzer program for a bounded time with a fresh corpus folder.
# Usage: run-fuzzer.sh PROGRAM SECONDS
set -eu
prog=$1 seconds=$2
if [ ! -x "$prog" ]; then
    echo "fuzz program $prog not built (scripts/test.sh builds the fuzz preset); skipping"
    exit 77
fi
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
export ASAN_OPTIONS=detect_leaks=1
"$prog" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "$corpus"
