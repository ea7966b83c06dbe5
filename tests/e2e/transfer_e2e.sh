#!/usr/bin/env bash
# End to end, headless: the reference server pushes a file to the client after
# its login through a line box modem; the file must arrive whole in the
# client's current directory, and the server must log the push as done.
#   transfer_e2e.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$build/e2e/transfer
rm -rf "$work"
mkdir -p "$work/C/KORVANE" "$work/lb" "$work/out"
chmod 700 "$work/lb"
cp "$build"/dist/* "$work/C/KORVANE/"
printf '@ECHO OFF\r\nPATH C:\\KORVANE\r\n' > "$work/C/AUTOEXEC.BAT"

server_pid=
stop() {
  set +e
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; }
  return 0
}
trap 'stop; echo "output in $work"' EXIT

# Three blocks and a bit, with every byte value.
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 7 + i // 256) & 255 for i in range(3500)))" \
  > "$work/out/PUSHED.BIN"

db=$work/korvane.db
printf 'e2epass1\n' | "$build/bin/korvane-server" --db "$db" --hash-cost min adduser alice --credit 10 >/dev/null
"$build/bin/korvane-server" --db "$db" --hash-cost min --listen "127.0.0.1:0" \
  --log "$work/server.log" --push-file "$work/out/PUSHED.BIN" &
server_pid=$!
for _ in $(seq 600); do grep -q listening "$work/server.log" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$work/server.log" | head -1)
[ -n "$port" ] || { echo "FAIL: the server did not start"; cat "$work/server.log"; exit 1; }

. "$(dirname "$0")/modem_client.sh"
modem_client

printf '%s\n' "wait-text \"  LOCAL  \" 60000
key F9
wait-text \" ON LINE \" 60000
wait-text octets 60000
screenshot $work/transfer.png
key Shift+F9
wait-text \"  LOCAL  \" 60000
key Escape" > "$work/script.txt"
status=0
PC_INPUT=$work/script.txt PC_SCREENSHOT=$work/end.png "$build/bin/pc" 'C:\KORVANE\KORVANE' \
  >"$work/client.out" 2>&1 || status=$?
if [ "$status" != 100 ] && [ "$status" != 0 ]; then
  echo "FAIL: pc ended with $status"; cat "$work/client.out"; cat "$work/server.log"; exit 1
fi
for _ in $(seq 300); do grep -q 'push done' "$work/server.log" && break; sleep 0.1; done
grep -q 'push done bytes=3500' "$work/server.log" || { echo "FAIL: the push did not end"; cat "$work/server.log"; exit 1; }
got=$(find "$work/C" -maxdepth 2 -iname PUSHED.BIN | head -1)
[ -n "$got" ] || { echo "FAIL: no file on the client's disk"; exit 1; }
cmp "$got" "$work/out/PUSHED.BIN" || { echo "FAIL: the file differs"; exit 1; }
echo "PASS transfer"
