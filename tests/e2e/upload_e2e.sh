#!/usr/bin/env bash
# End to end, headless: after the login of KORVANE through a line box modem,
# the reference server asks for a report on one of the client's files and
# for the file itself; the report must name its size and check, and the file
# must land whole in the player's upload directory.
#   upload_e2e.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$build/e2e/upload
. "$(dirname "$0")/one_player.sh"
install_one_player
mkdir -p "$work/uploads"
fail_word=FAIL
fail_logs="$work/server.log"
. "$(dirname "$0")/lib.sh"

# Three blocks and a bit, with every byte value.
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 11 + i // 256) & 255 for i in range(3500)))" \
  > "$work/C/KORVANE/UPLOAD.BIN"
# The client's check: the CRC-32 register without its final complement.
crc=$(python3 -c "import zlib,sys; print('%08X' % (~zlib.crc32(open(sys.argv[1],'rb').read()) & 0xFFFFFFFF))" \
  "$work/C/KORVANE/UPLOAD.BIN")

start_one_player_server --upload-dir "$work/uploads" \
  --query-file 'program:UPLOAD.BIN' --request-file 'C:\KORVANE\UPLOAD.BIN'

. "$(dirname "$0")/modem_client.sh"
modem_client

# Keys are not read while the file goes: the hang-up waits until it has gone.
printf '%s\n' "wait-text \"  LOCAL  \" 60000
key F9
wait-text \" ON LINE \" 60000
wait-text Emission 60000
wait-text \"100 %\" 60000
wait 3000
screenshot $work/upload.png
key Shift+F9
wait-text \"  LOCAL  \" 60000
key Escape" > "$work/script.txt"
status=0
PC_INPUT=$work/script.txt PC_SCREENSHOT=$work/end.png "$build/bin/pc" 'C:\KORVANE\KORVANE' \
  >"$work/client.out" 2>&1 || status=$?
if [ "$status" != 100 ] && [ "$status" != 0 ]; then
  cat "$work/client.out"; fail "pc ended with $status"
fi
grep -q "file report kind=1 path=\"C:\\\\\\\\KORVANE\\\\\\\\UPLOAD.BIN\" size=3500 crc=$crc" "$work/server.log" ||
  fail "no report of UPLOAD.BIN with size 3500 and check $crc"
wait_until 10 grep -q 'upload done' "$work/server.log" || true
grep -q 'upload done files=1' "$work/server.log" || fail "the upload did not end"
cmp "$work/uploads/alice/UPLOAD.BIN" "$work/C/KORVANE/UPLOAD.BIN" || fail "the file differs"
leftover=$(find "$work/uploads" -type f ! -path "$work/uploads/alice/UPLOAD.BIN")
[ -z "$leftover" ] || fail "files left beside it: $leftover"
echo "PASS upload"
