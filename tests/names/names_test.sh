#!/usr/bin/env bash
# CTest pads every line of its output to the longest test name: names longer
# than a wide terminal's line make the whole output unreadable.
set -euo pipefail
limit=100
long=$(cd "$1" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p' | awk -v n=$limit 'length($0) > n')
if [ -n "$long" ]; then
  echo "FAILED: test names longer than $limit characters:"
  echo "$long"
  exit 1
fi
echo "1 passed, 0 failed"
