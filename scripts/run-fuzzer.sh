#!/usr/bin/env bash
# Runs one libFuzzer program for a bounded time, starting from the corpus kept in the
# repository: every input there is replayed first, then the program searches on. The kept
# corpus is only read: new inputs, and a crash, timeout or leak input, go to FINDS_DIR (under
# the build tree), so running the tests never changes the repository. scripts/fuzz-merge.sh
# runs a longer campaign and merges its finds into the corpus on purpose.
# Usage: run-fuzzer.sh PROGRAM SECONDS CORPUS_DIR FINDS_DIR
set -eu
prog=$1 seconds=$2 corpus=$3 finds=$4
if [ ! -x "$prog" ]; then
    echo "fuzz program $prog not built (scripts/test.sh builds the fuzz preset); skipping"
    # In CI a fuzz program that was not built is a failure, not a skip.
    [ "${CI:-}" != true ] || exit 1
    exit 77
fi
if [ ! -d "$corpus" ]; then
    echo "no corpus at $corpus" >&2
    exit 1
fi
# Each run searches afresh from the kept corpus: the finds of an earlier run are not mixed in.
rm -rf "$finds"
mkdir -p "$finds/inputs" "$finds/artifacts"
export ASAN_OPTIONS=detect_leaks=1
echo "new inputs: $finds/inputs; a failing input: $finds/artifacts"
# libFuzzer reports a crash with exit code 77 by default, the code CTest takes for a skip: a
# failure exits with 1.
exec "$prog" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -error_exitcode=1 -timeout_exitcode=1 -artifact_prefix="$finds/artifacts/" \
    "$finds/inputs" "$corpus"
