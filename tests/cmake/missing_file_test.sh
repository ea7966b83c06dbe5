#!/usr/bin/env bash
# A file that a test or a fuzz target names stops the configure, and the error
# names it: configures copies of tiny/, each with one file taken away.
# Usage: missing_file_test.sh SOURCE_DIR
set -euo pipefail
root=${1:?source directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

# Configures a copy of tiny/ named $1 without $2 (nothing if empty); cmake's
# errors (never its warnings), their lines joined, go to $work/$1.log.
configure() {
  cp -r "$root/tests/cmake/tiny" "$work/$1"
  if [ -n "$2" ]; then rm -r "${work:?}/$1/$2"; fi
  local status=0
  cmake -S "$work/$1" -B "$work/$1/build" -DKORV_ROOT="$root" >"$work/$1.raw" 2>&1 || status=$?
  awk '/^CMake Error/ { e = 1 } e && /^$/ { e = 0 } e' "$work/$1.raw" | tr -s ' \n' ' ' >"$work/$1.log"
  return $status
}

# Without this the cases below could fail for any reason at all.
configure intact "" || { cat "$work/intact.raw"; fail "tiny/ does not configure as it stands"; }

while read -r name missing expected; do
  if configure "$name" "$missing"; then
    fail "$name: the configure passed without $missing"
  fi
  grep -qF "$expected" "$work/$name.log" || { cat "$work/$name.raw"; fail "$name: no \"$expected\""; }
  echo "$name: stops with \"$expected\""
done <<'CASES'
test_source one_test.cpp one_test.cpp is missing
fuzz_source one_fuzz.cpp one_fuzz.cpp is missing
fuzz_corpus corpus/one corpus/one is missing
fuzz_seeds corpus/one/seed corpus/one holds no seed
CASES
