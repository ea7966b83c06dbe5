#!/bin/sh
# The client's folders form layers, each including only itself and the ones
# below it; lib/ and pc/ are below them all, drivers/ and tools/ are no part of
# the client. Prints every include that points the wrong way and fails on any.
# Usage: check_includes.sh SOURCE_DIR
set -u
root=${1:?source directory}
cd "$root" || exit 2

# Bottom first: a folder may include the folders before it in this list.
layers="core gui terminal serial lobby app"

rank() {
    i=0
    for l in $layers; do
        [ "$l" = "$1" ] && { echo $i; return; }
        i=$((i + 1))
    done
    echo ""
}

files=$(find client -name '*.cpp' -o -name '*.h' | sort)
[ -n "$files" ] || { echo "$root/client holds no source"; exit 2; }
bad=0
for f in $files; do
    dir=${f#client/}
    case $dir in
    */*) folder=${dir%%/*} ;;
    *) folder=app ;;  # client/main.cpp sits on top
    esac
    own=$(rank "$folder")
    if [ -z "$own" ]; then
        echo "$f: folder client/$folder is in no layer of check_includes.sh"
        bad=1
        continue
    fi
    for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f"); do
        case $inc in
        drivers/* | tools/*)
            echo "$f: includes $inc (the client shares code through lib/)"
            bad=1
            ;;
        client/*)
            rest=${inc#client/}
            target=${rest%%/*}
            r=$(rank "$target")
            if [ -z "$r" ] || [ "$r" -gt "$own" ]; then
                echo "$f: includes $inc, above client/$folder"
                bad=1
            fi
            ;;
        esac
    done
done
exit $bad
