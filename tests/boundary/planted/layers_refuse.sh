#!/bin/sh
# The layer check on small planted trees that use the tree's own table: each
# case is a source with one include, and whether the check must refuse it.
# Usage: layers_refuse.sh CHECK TABLE
set -u
check=$1
table=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
bad=0

# case NAME FILE INCLUDE EXPECTED: EXPECTED is a text the refusal must hold,
# or "pass".
case_of() {
    rm -rf "$dir/tree"
    mkdir -p "$dir/tree/$(dirname "$2")"
    printf '#include "%s"\n' "$3" >"$dir/tree/$2"
    out=$("$check" "$dir/tree" "$table" 2>&1)
    status=$?
    if [ "$4" = pass ]; then
        [ $status -eq 0 ] || { echo "$1: refused: $out"; bad=1; }
    elif [ $status -eq 0 ]; then
        echo "$1: let through"
        bad=1
    elif ! printf '%s\n' "$out" | grep -qF -- "$4"; then
        echo "$1: refused without \"$4\": $out"
        bad=1
    else
        echo "$1: $out"
    fi
}

case_of lower_layer_up client/core/planted.cpp client/lobby/dial.h \
    "client/core/ may not include client/lobby/"
case_of client_into_drivers client/lobby/planted.cpp drivers/common/opx_recv.h \
    "client/lobby/ may not include drivers/common/"
case_of machine_into_linebox pc/planted.cpp linebox/modem.h "pc/ may not include linebox/"
case_of linebox_into_machine linebox/planted.cpp pc/uart.h "linebox/ may not include pc/"
case_of system_into_internals tools/config/planted.cpp pc/machine.h \
    "tools/config/ may not include pc/"
case_of lib_on_the_machine lib/planted.h pc/api/dos.h "lib/ may not include pc/"
case_of host_into_system host/planted.cpp client/core/config.h "host/ may not include client/core/"
case_of tests_into_bench tests/planted.cpp bench/bench.h "tests/ may not include bench/"
case_of folder_without_row newroom/planted.cpp lib/le.h "has no row"
case_of layer_down client/app/planted.cpp client/core/config.h pass
case_of system_on_the_api drivers/ipx/planted.cpp pc/api/dos.h pass

# Two units of one client folder that include each other.
rm -rf "$dir/tree"
mkdir -p "$dir/tree/client/lobby"
printf '#include "client/lobby/b.h"\n' >"$dir/tree/client/lobby/a.h"
printf '#include "client/lobby/a.h"\n' >"$dir/tree/client/lobby/b.cpp"
out=$("$check" "$dir/tree" "$table" 2>&1) && { echo "unit cycle: let through"; bad=1; }
printf '%s\n' "$out" | grep -qF "in a cycle: client/lobby/a client/lobby/b" ||
    { echo "unit cycle: not named: $out"; bad=1; }
echo "unit cycle: $out"

# A table whose rows point at each other.
printf 'a : b\nb : a\n' >"$dir/cycle.txt"
mkdir -p "$dir/tree/a"
printf '\n' >"$dir/tree/a/x.cpp"
out=$("$check" "$dir/tree" "$dir/cycle.txt" 2>&1) &&
    { echo "cycle: let through"; bad=1; }
printf '%s\n' "$out" | grep -qF "has a cycle: a -> b -> a" ||
    { echo "cycle: not named: $out"; bad=1; }
exit $bad
