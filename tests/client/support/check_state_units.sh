#!/bin/sh
# Fails when a unit of the client has mutable file-scope state and is in
# neither list of client_reset.h ("reset:" and "kept:"): a unit that gains state
# must say how the next fixture starts from it.
# Usage: check_state_units.sh CLIENT_RESET_H OBJECT...
set -u
header=$1
shift
# CMake hands a target's objects as one ";"-separated argument.
set -- $(printf '%s\n' "$@" | tr ';' '\n')
[ $# -gt 0 ] || { echo "no object to read"; exit 2; }
# The words of the two lists: the comment lines from "reset:" to the header's end
# of comment, each unit a word.
listed=$(sed -n '/^\/\/ reset:/,/^[^/]/p' "$header" | sed 's/([^)]*)//g; s/^\/\/ *//; s/^ *\(reset\|kept\)://' |
    tr -s ' \t' '\n' | grep -E '^[a-z_0-9]+$' | sort -u)
[ -n "$listed" ] || { echo "$header lists no unit"; exit 2; }
bad=0
for o in "$@"; do
    [ -f "$o" ] || { echo "$o is missing"; exit 2; }
    # Writable data: .data, .bss and what the loader relocates, not .data.rel.ro.
    vars=$(objdump -t "$o" | grep -P '\s\.(bss|data)(\.rel(\.local)?)?(\.\S+)?\s' | grep -v '\.data\.rel\.ro' |
        awk '{print $NF}' | grep -v '^\.\|^DW\.ref\|^_ZGV' | c++filt | tr '\n' ' ')
    [ -z "$vars" ] && continue
    unit=$(basename "$o" .cpp.o)
    if ! printf '%s\n' "$listed" | grep -qxF "$unit"; then
        echo "$unit has state ($vars) and is in no list of $(basename "$header")"
        bad=1
    fi
done
[ $bad -eq 0 ] && echo "every unit with state is listed"
exit $bad
