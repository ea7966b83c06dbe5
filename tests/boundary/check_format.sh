#!/bin/sh
# Every C++ file of the tree is as clang-format writes it with the root
# .clang-format. Prints the files that differ and fails on any.
# Usage: check_format.sh SOURCE_DIR
set -u
root=${1:?source directory}
cd "$root" || exit 2
command -v clang-format >/dev/null || { echo "clang-format is not installed (scripts/deps.sh)"; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files '*.cpp' '*.h')
else
    files=$(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
[ -n "$files" ] || { echo "no C++ file found under $root"; exit 1; }
bad=$(printf '%s\n' $files | xargs -P 4 -n 64 clang-format --dry-run --Werror 2>&1 |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
[ -z "$bad" ] && exit 0
printf 'not formatted: %s\n' $bad
echo "format them with: clang-format -i FILE..."
exit 1
