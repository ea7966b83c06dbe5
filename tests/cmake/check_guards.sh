#!/usr/bin/env bash
# Fails on a CMake guard that lets a missing file or target drop part of the
# build: an if() on EXISTS or TARGET must stop the configure (its next line a
# FATAL_ERROR), and no include() is OPTIONAL. Build trees inside the source
# directory (those holding a CMakeCache.txt) are no part of it.
# Usage: check_guards.sh SOURCE_DIR
set -euo pipefail
root=${1:?source directory}
files=$(find "$root" -name .git -prune -o -type d -exec test -e '{}/CMakeCache.txt' \; -prune \
  -o -type f \( -name CMakeLists.txt -o -name '*.cmake' \) -print | sort)
[ -n "$files" ] || { echo "no CMake file under $root"; exit 1; }
# shellcheck disable=SC2086
awk -v root="$root/" '
  function where() { return substr(FILENAME, length(root) + 1) ":" FNR }
  function open_guard() { if (guard != "") { print guard ": " text; bad = 1 } guard = "" }
  FNR == 1 { open_guard() }
  guard != "" && /^[ \t]*(#.*)?$/ { next }
  guard != "" { if ($0 ~ /FATAL_ERROR/) guard = ""; else open_guard() }
  /^[ \t]*(else)?if[ \t]*\([ \t]*(NOT[ \t]+)?(EXISTS|TARGET)[ \t]/ { guard = where(); text = $0; next }
  /^[ \t]*include[ \t]*\(.*OPTIONAL/ { print where() ": " $0; bad = 1 }
  END {
    open_guard()
    if (bad) { print "a missing file must stop the configure: make these a FATAL_ERROR"; exit 1 }
    print "no guard drops a target"
  }' $files
