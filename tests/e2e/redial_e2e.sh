#!/usr/bin/env bash
# End to end, headless: the call ends under a logged-in client, then F9 dials
# again. While it dials, the players and arenas panels are as empty as at
# start (the old call's lobby is gone), and the new call logs in.
#   redial_e2e.sh dropped|linebox BUILD_DIR SOURCE_DIR
#   dropped: the server goes away (the call drops) and comes back on its port;
#   linebox: the client's line box is killed, and the machine must start another.
set -euo pipefail
scenario=$1
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
work=$build/e2e/redial-$scenario
. "$(dirname "$0")/one_player.sh"
install_one_player
trap 'stop_server; [ -n "${client_pid:-}" ] && kill "$client_pid" 2>/dev/null; echo "output in $work"' EXIT

fail_word="FAIL $scenario"
fail_logs="$work/client.out $work/server.log $work/lb/*.log"
. "$(dirname "$0")/lib.sh"

db=$work/korvane.db
printf 'e2epass1\n' | "$build/bin/korvane-server" --db "$db" --hash-cost min adduser alice --credit 10 >/dev/null
printf 'bobpass1\n' | "$build/bin/korvane-server" --db "$db" --hash-cost min adduser bob --credit 10 >/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
serve() {
  : >"$work/server.log"
  "$build/bin/korvane-server" --db "$db" --hash-cost min --listen "127.0.0.1:$port" \
    --log "$work/server.log" --pages "$src/server/pages.txt" &
  server_pid=$!
  wait_until 60 grep -q listening "$work/server.log" || fail "the server did not start"
  rm -f "$work/peer-ready"
  python3 "$src/tests/e2e/lobby_peer.py" "$port" bob bobpass1 3 "$work/peer-ready" &
  peer_pid=$!
  wait_until 60 test -e "$work/peer-ready" || fail "the second player did not log in"
}
serve

. "$(dirname "$0")/modem_client.sh"
modem_client

printf '%s\n' "wait-text \"  LOCAL  \" 60000
wait 500
screenshot $work/empty.png
key F9
wait-text \" ON LINE \" 60000
wait-text Bienvenue 60000
wait-text \"bob            \" 60000
wait-text \" 1/4\" 60000
screenshot $work/full.png
wait-text \"  LOCAL  \" 120000
key F9
wait-text \"Appel du\" 60000
screenshot $work/dialling.png
wait-text \" ON LINE \" 60000
wait-text Bienvenue 60000
wait-text \"bob            \" 60000
screenshot $work/again.png
key Shift+F9
wait-text \"  LOCAL  \" 60000
key Escape" > "$work/script.txt"
PC_INPUT=$work/script.txt PC_SCREENSHOT=$work/end.png timeout 200 "$build/bin/pc" 'C:\KORVANE\KORVANE' \
  >"$work/client.out" 2>&1 &
client_pid=$!

wait_until 120 test -e "$work/full.png" || fail "the lobby never filled"
case $scenario in
dropped)
  stop_server
  peer_pid= server_pid=
  serve ;;
linebox)
  box=$(sed -n 's/.*linebox\[\([0-9]*\)\].*/\1/p' "$work"/lb/*.log | head -1)
  [ -n "$box" ] || fail "no line box in the logs"
  kill -9 "$box" ;;
*)
  echo "unknown scenario $scenario"; exit 2 ;;
esac

status=0
wait "$client_pid" || status=$?
client_pid=
if [ "$status" != 100 ] && [ "$status" != 0 ]; then fail "pc ended with $status"; fi
for f in dialling again; do [ -e "$work/$f.png" ] || fail "no $f.png: the client did not get that far"; done
# The text areas of the players and arenas lists (the busy panel stays right of x 320).
players=12,46,291,245
arenas=12,340,319,409
python3 "$src/tests/e2e/png_region.py" "$work/empty.png" "$work/full.png" "$players" >/dev/null &&
  fail "the players panel looked empty with bob in it"
python3 "$src/tests/e2e/png_region.py" "$work/empty.png" "$work/dialling.png" "$players" "$arenas" ||
  fail "the old call's lobby was still shown while dialling"
echo "PASS redial $scenario"
