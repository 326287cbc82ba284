#!/usr/bin/env bash
# Fails, showing the difference, when a C++ file of the repository is not formatted with its
# .clang-format. clang-format checks the files in batches on every core; only the files it
# finds wrong are formatted again for the difference.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
[ ${#files[@]} -gt 0 ] || exit 0
mapfile -t wrong < <(printf '%s\0' "${files[@]}" |
    xargs -0 -n 40 -P "$(nproc)" clang-format --style=file --dry-run 2>&1 |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: \(warning\|error\): code should be clang-formatted.*/\1/p' |
    sort -u)
status=0
for f in "${wrong[@]}"; do
    diff -u --label "$f" --label "$f (formatted)" "$f" <(clang-format --style=file "$f") || status=1
done
[ "$status" = 0 ] || echo "check-format: run clang-format -i on the files above" >&2
exit "$status"
