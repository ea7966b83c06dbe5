#!/usr/bin/env bash
# The server's built-in data against its data files where `cmake --install`
# puts them.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --component korv_server_data --prefix "$work" >"$work/install.txt" 2>&1 ||
  { cat "$work/install.txt"; echo "cmake --install failed"; exit 1; }
found=$(find "$work" -name catalogue.txt)
[ -n "$found" ] || { cat "$work/install.txt"; echo "no catalogue.txt installed"; exit 1; }
KORV_SERVER_DATA_DIR=$(dirname "$found") exec "$build/tests/server_builtin_files_test"
