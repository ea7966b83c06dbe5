#!/usr/bin/env bash
# The server's built-in data against its data files where `cmake --install`
# puts them, and an installed server reading those files.
set -euo pipefail
build=$1
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cmake --install "$build" --component korv_server_data --prefix "$work" >"$work/install.txt" 2>&1 ||
  { cat "$work/install.txt"; echo "cmake --install failed"; exit 1; }
found=$(find "$work" -name catalogue.txt)
[ -n "$found" ] || { cat "$work/install.txt"; echo "no catalogue.txt installed"; exit 1; }
data=$(cd "$(dirname "$found")" && pwd -P)
KORV_SERVER_DATA_DIR=$data "$build/tests/server_builtin_files_test"

# The server where the installation puts it reads the installed files.
mkdir -p "$work/bin"
cp "$build/bin/korvane-server" "$work/bin/"
server=("$work/bin/korvane-server" --db "$work/korvane.db" --hash-cost min --listen 127.0.0.1:0)
"${server[@]}" --log "$work/server.log" &
pid=$!
for _ in $(seq 300); do grep -q listening "$work/server.log" 2>/dev/null && break; sleep 0.1; done
for f in pages catalogue launch; do
  grep -q "data file $data/$f.txt" "$work/server.log" ||
    { cat "$work/server.log"; echo "the installed server does not read $f.txt"; exit 1; }
done
kill "$pid"
wait "$pid" || true
pid=
# An operator's mistake in the installed file is the one named.
echo 'not a game line' >>"$data/catalogue.txt"
status=0
timeout 60 "${server[@]}" --log "$work/second.log" 2>"$work/error.txt" || status=$?
[ "$status" = 1 ] && grep -q "$data/catalogue.txt" "$work/error.txt" ||
  { cat "$work/error.txt"; echo "a bad installed catalogue stopped nothing (status $status)"; exit 1; }
echo "PASS installed data"
