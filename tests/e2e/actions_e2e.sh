#!/usr/bin/env bash
# End to end, headless: alice on the machine and bob, a second player over TCP,
# on the reference server. bob writes to alice, alice answers with "Dialogue",
# creates an arena, bob enters it and alice leaves it. The screen is left in
# actions.png.
#   actions_e2e.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
server=$build/bin/korvane-server
work=$build/e2e/actions
. "$(dirname "$0")/one_player.sh"
install_one_player
fail_word=FAIL
fail_logs="$work/client.out $work/peer.log $work/server.log"
. "$(dirname "$0")/lib.sh"

. "$(dirname "$0")/two_players.sh"
auto_game=0 start_server alice:e2epass1 bob:bobpass1

python3 "$src/tests/e2e/actions_peer.py" "$port" bob bobpass1 alice "$work/peer-ready" \
  "$work/peer.log" &
peer_pid=$!
wait_until 60 test -e "$work/peer-ready" || fail "bob did not log in"

. "$(dirname "$0")/modem_client.sh"
modem_client

# bob's message waits for nothing, so it comes before the lists that were held
# behind its box; bob is clicked (the first line) once they are in. "Dialogue",
# "  Créer  ", " Sortir  " and the editor's OK are clicked.
cat > "$work/script.txt" <<'SCRIPT'
wait-text "  LOCAL  " 60000
key F9
wait-text " ON LINE " 60000
wait-text "Message de bob" 60000
wait-text "Salut alice" 1000
key Tab
key Enter
wait-text "bob            " 60000
wait-text "alice          " 60000
wait 1000
click 20 50
click 40 262
wait-text "Votre message à bob" 10000
type "Bonjour bob"
wait-text "Bonjour bob" 10000
click 400 445
click 232 426
wait-text "Type d'accès à l'arène" 10000
key Enter
wait-text "alice           2/2" 60000
click 136 426
wait-text "bob             1/2" 60000
screenshot actions.png
key Shift+F9
wait-text "  LOCAL  " 60000
key Escape
SCRIPT
sed -i "s|screenshot actions.png|screenshot $work/actions.png|" "$work/script.txt"
status=0
PC_INPUT=$work/script.txt PC_SCREENSHOT=$work/end.png timeout 120 "$build/bin/pc" 'C:\KORVANE\KORVANE' \
  >"$work/client.out" 2>&1 || status=$?
[ "$status" = 100 ] || [ "$status" = 0 ] || fail "pc ended with $status"
[ -e "$work/actions.png" ] || fail "the arena was not created, entered and left"
grep -q '^dialog C4 Message de alice|Bonjour bob|' "$work/peer.log" || fail "bob got no message from alice"
grep -q '^arena 1 game 1 1/2' "$work/peer.log" || fail "bob saw no arena created"
grep -q '^arena 1 game 1 2/2' "$work/peer.log" || fail "bob did not enter"
echo "PASS actions"
