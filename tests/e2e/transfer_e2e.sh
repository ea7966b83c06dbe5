#!/usr/bin/env bash
# End to end, headless: the reference server pushes a file to the client after
# its login through a line box modem; the file must arrive whole in the
# client's current directory, and the server must log the push as done.
#   transfer_e2e.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$build/e2e/transfer
. "$(dirname "$0")/one_player.sh"
install_one_player
fail_word=FAIL
fail_logs="$work/client.out $work/server.log"
mkdir -p "$work/out"

# Three blocks and a bit, with every byte value.
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 7 + i // 256) & 255 for i in range(3500)))" \
  > "$work/out/PUSHED.BIN"

start_one_player_server --push-file "$work/out/PUSHED.BIN"

. "$(dirname "$0")/modem_client.sh"
modem_client

# The transfer reads the line until the server's last packet, a moment after
# the file's line, and takes no keys but Escape meanwhile: the hang-up waits.
printf '%s\n' "wait-text \"  LOCAL  \" 60000
key F9
wait-text \" ON LINE \" 60000
wait-text octets 60000
screenshot $work/transfer.png
wait 5000
key Shift+F9
wait-text \"  LOCAL  \" 60000
key Escape" > "$work/script.txt"
status=0
PC_INPUT=$work/script.txt PC_SCREENSHOT=$work/end.png "$build/bin/pc" 'C:\KORVANE\KORVANE' \
  >"$work/client.out" 2>&1 || status=$?
[ "$status" = 100 ] || [ "$status" = 0 ] || fail "pc ended with $status"
wait_until 30 grep -q 'push done' "$work/server.log" || true
grep -q 'push done bytes=3500' "$work/server.log" || fail "the push did not end"
got=$(find "$work/C" -maxdepth 2 -iname PUSHED.BIN | head -1)
[ -n "$got" ] || fail "no file on the client's disk"
cmp "$got" "$work/out/PUSHED.BIN" || fail "the file differs"
echo "PASS transfer"
