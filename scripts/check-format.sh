#!/usr/bin/env bash
# Fails, showing the difference, when a C++ file of the repository is not formatted with its
# .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
status=0
for f in "${files[@]}"; do
    diff -u --label "$f" --label "$f (formatted)" "$f" <(clang-format --style=file "$f") || status=1
done
[ "$status" = 0 ] || echo "check-format: run clang-format -i on the files above" >&2
exit "$status"
