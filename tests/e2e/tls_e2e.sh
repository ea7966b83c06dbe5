#!/usr/bin/env bash
# End to end, headless: korvane-server tls-init makes its certificate, the
# server takes TLS calls beside plain ones, and KORVANE dials a number that
# the phone book marks as TLS with that certificate pinned; the player logs
# in, and neither log holds the password.
#   tls_e2e.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$build/e2e/tls
. "$(dirname "$0")/one_player.sh"
install_one_player
fail_word=FAIL
fail_logs="$work/client.out $work/server.log $work/lb/*.log"

(cd "$work" && "$build/bin/korvane-server" tls-init localhost 127.0.0.1 >"$work/tls-init.out") ||
  fail "tls-init failed"
start_one_player_server --pages "$src/server/pages.txt" --tls-listen 127.0.0.1:0 \
  --tls-cert "$work/korvane.crt" --tls-key "$work/korvane.key"
tls_port=$(sed -n 's/.*listening for TLS calls on 127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$work/server.log" | head -1)
[ -n "$tls_port" ] || fail "the server does not listen for TLS calls"

. "$(dirname "$0")/modem_client.sh"
modem_client
# The player's copy of the certificate, beside the phone book.
cp "$work/korvane.crt" "$work/service.crt"
cat >"$work/phonebook.txt" <<BOOK
0149267023 tls://127.0.0.1:$tls_port pin=service.crt
0149267024 tls://127.0.0.1:$tls_port pin=service.crt
BOOK

printf '%s\n' "wait-text \"  LOCAL  \" 60000
key F9
wait-text \" ON LINE \" 60000
wait-text Bienvenue 60000
screenshot $work/lobby.png
key Shift+F9
wait-text \"  LOCAL  \" 60000
key Escape" > "$work/script.txt"
status=0
PC_INPUT=$work/script.txt PC_SCREENSHOT=$work/end.png "$build/bin/pc" 'C:\KORVANE\KORVANE' \
  >"$work/client.out" 2>&1 || status=$?
[ "$status" = 100 ] || [ "$status" = 0 ] || fail "pc ended with $status"
[ -e "$work/lobby.png" ] || fail "the login over TLS did not reach the lobby"
grep -q 'call from 127\.0\.0\.1:[0-9]* (TLS)' "$work/server.log" || fail "the call did not come on the TLS port"
grep -q 'login pseudo="alice" accepted' "$work/server.log" || fail "alice did not log in"
grep -q 'connected (TLS.*certificate pinned by' "$work"/lb/*.log || fail "the line box did not check the pin"
! grep -q e2epass1 "$work/server.log" "$work"/lb/*.log || fail "a log holds the password"
echo "PASS tls"
