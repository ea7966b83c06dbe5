#!/bin/sh
# Runs check_symbols.sh on one planted file and passes only when the check
# refuses it with a line that matches the expected text (the advice included).
# Usage: expect_refusal.sh CHECK FILE EXPECTED
set -u
out=$("$1" "$2" 2>&1)
status=$?
printf '%s\n' "$out"
[ $status -ne 0 ] || { echo "the check let $2 through"; exit 1; }
printf '%s\n' "$out" | grep -qE -- "$3" || { echo "no refusal matching: $3"; exit 1; }
