#!/usr/bin/env bash
# End to end, headless: a second player is in the lobby with an arena when the
# client logs in through a line box modem; both players and the arena must
# show in the client's lists, the client's own line with the games that its
# identification reported. The screen is left in lobby.png. With "unpaced" the
# line carries bytes as fast as they come: the server's first frames reach the
# client in the same burst as its "Bon fun".
#   lobby_e2e.sh BUILD_DIR SOURCE_DIR [unpaced]
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$build/e2e/lobby${3:+_$3}
. "$(dirname "$0")/one_player.sh"
install_one_player
fail_word=FAIL
fail_logs="$work/client.out $work/server.log"

db=$work/korvane.db
printf 'e2epass1\n' | "$build/bin/korvane-server" --db "$db" --hash-cost min adduser alice --credit 10 >/dev/null
printf 'bobpass1\n' | "$build/bin/korvane-server" --db "$db" --hash-cost min adduser bob --credit 10 >/dev/null
start_server --pages "$src/server/pages.txt"

# bob owns Doom 2 (game 3) and opens an arena for it.
python3 "$src/tests/e2e/lobby_peer.py" "$port" bob bobpass1 3 "$work/peer-ready" &
peer_pid=$!
wait_until 60 test -e "$work/peer-ready" || fail "the second player did not log in"

. "$(dirname "$0")/modem_client.sh"
modem_client
[ "${3:-}" = unpaced ] && export PC_COM1_PACING=off

printf '%s\n' "wait-text \"  LOCAL  \" 60000
key F9
wait-text \" ON LINE \" 60000
wait-text Bienvenue 60000
wait-text \"bob            \" 60000
wait-text \"Doom 2             \" 60000
wait-text \" 1/4\" 60000
wait-text \"alice          \" 60000
wait-text \"Command & Conq 1.07\" 60000
screenshot $work/lobby.png
key Shift+F9
wait-text \"  LOCAL  \" 60000
key Escape" > "$work/script.txt"
status=0
PC_INPUT=$work/script.txt PC_SCREENSHOT=$work/end.png "$build/bin/pc" 'C:\KORVANE\KORVANE' \
  >"$work/client.out" 2>&1 || status=$?
[ "$status" = 100 ] || [ "$status" = 0 ] || fail "pc ended with $status"
[ -e "$work/lobby.png" ] || fail "the lists never filled"
# alice's games (only the catalogue's short names say "Conq") came with the
# identification: its other two frames follow them.
wait_until 30 grep -q 'identification' "$work/server.log" || fail "no identification"
echo "PASS lobby"
