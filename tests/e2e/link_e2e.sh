#!/usr/bin/env bash
# End to end, headless, with the real executables: the client on a line box
# modem dials a number of SERVEURS.DAT that the phone book maps to the
# reference server.
#   link_e2e.sh login|failures|stay BUILD_DIR SOURCE_DIR
# Screenshots and logs stay in BUILD_DIR/e2e/link-SCENARIO and are listed at the end.
set -euo pipefail
scenario=$1
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
work=$build/e2e/link-$scenario
fail_word=FAIL
. "$(dirname "$0")/lib.sh"
install_client "$work"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
closed=$(free_port)  # nobody listens there: the modem answers BUSY
password=e2epass1  # the client keeps 8 characters at most

server_pid=
stop_server() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null; server_pid=; }
trap 'stop_server || true; echo "output in $work:"; ls "$work"/*.png 2>/dev/null || true' EXIT

db=$work/korvane.db
printf '%s\n' "$password" | "$build/bin/korvane-server" --db "$db" --hash-cost min adduser alice --credit 10 >/dev/null
printf 'sansun\n' | "$build/bin/korvane-server" --db "$db" --hash-cost min adduser pauvre --credit 0 >/dev/null
"$build/bin/korvane-server" --db "$db" --hash-cost min --listen "127.0.0.1:$port" \
  --log "$work/server.log" --pages "$src/server/pages.txt" &
server_pid=$!

cat > "$work/phonebook.txt" <<BOOK
0149267023 127.0.0.1:$port
0149267024 127.0.0.1:$port
0320147023 127.0.0.1:$closed
0320147024 127.0.0.1:$closed
BOOK

export PC_DRIVE_C=$work/C PC_COM1=modem PC_PHONEBOOK=$work/phonebook.txt PC_DISPLAY=headless
export PC_LINEBOX_DIR=$work/lb PC_LINEBOX_IDLE=5 PC_LINEBOX_BIN=$build/bin/linebox

# cfg PSEUDO PASSWORD PHONE1 PHONE2
cfg() { printf '%s\n' "$2" | python3 "$src/scripts/make-cfg.py" "$work/C/KORVANE/KORVANE.CFG" "$1" "$3" "$4"; }

# run NAME SCRIPT: runs the client with the input script; status 100 is a
# script that ran out with the client still waiting, as the scenarios end.
run() {
  printf '%s\n' "$2" > "$work/$1.txt"
  local status=0
  PC_INPUT=$work/$1.txt PC_SCREENSHOT=$work/$1-end.png "$build/bin/pc" 'C:\KORVANE\KORVANE' \
    >"$work/$1.out" 2>&1 || status=$?
  [ "$status" = 100 ] || [ "$status" = 0 ] || fail_logs="$work/$1.out" fail "$1: pc ended with $status"
}
expect_log() {
  grep -q -- "$2" "$1" || fail_logs=$1 fail "'$2' not in $1"
}

case $scenario in
login)
  cfg alice "$password" 0149267023 0149267024
  # The "Aide" page button sits at row 11, column 1: x 338, y 169.
  run login "wait-text \"  LOCAL  \" 20000
key F9
wait-text \" ON LINE \" 60000
wait-text Bienvenue 20000
wait 300
screenshot $work/welcome.png
click 345 175
wait-text \"Aide du service\" 20000
screenshot $work/page-button.png
key Shift+F9
wait-text \"  LOCAL  \" 60000
screenshot $work/hung-up.png
key Escape"
  expect_log "$work/server.log" 'login'
  expect_log "$work/server.log" 'action "AIDE"'
  expect_log "$work/server.log" 'logout'
  cat "$work"/lb/*.log > "$work/linebox.log"
  grep -qiE 'hang|no carrier|down' "$work/linebox.log" ||
    fail_logs="$work/linebox.log" fail "the line box did not report the call down"
  ;;
failures)
  # Both numbers busy: two messages, then the help.
  cfg alice "$password" 0320147023 0320147024
  run busy "key F9
wait-text \"Toutes les lignes sont occup\" 60000
screenshot $work/busy.png
key Enter
wait 2000
wait-text \"Toutes les lignes sont occup\" 60000
key Enter
wait 2000
wait-text \"Si les num\" 20000
screenshot $work/no-answer-help.png
key Enter
key Escape"
  # A wrong password: "Verifier" three times, then the client hangs up.
  cfg alice wrong 0149267023 0149267024
  run wrong-password "key F9
wait-text \"appartient d\" 60000
screenshot $work/refused.png
key Escape
wait-text \"  LOCAL  \" 60000
key Escape"
  # Credit too low.
  cfg pauvre sansun 0149267023 0149267024
  run no-credit "key F9
wait-text \"Vous devez cr\" 60000
screenshot $work/no-credit.png
key Enter
key Escape"
  # No modem at all: the port has nothing behind it.
  cfg alice "$password" 0149267023 0149267024
  PC_COM1= run no-modem "key F9
wait-text \"Le modem ne r\" 60000
screenshot $work/no-modem.png
key Enter
key Escape"
  # Escape while the first number is being called: the client hangs that call
  # up and goes on with the other number, which answers.
  rm -f "$work"/lb/*.log
  run escape "key F9
wait-text \"Appel du\" 30000
key Escape
wait-text \" ON LINE \" 60000
wait-text Bienvenue 20000
screenshot $work/escape.png
key Shift+F9
wait-text \"  LOCAL  \" 60000
key Escape"
  cat "$work"/lb/*.log > "$work/escape-linebox.log"
  dials=$(grep -c ' dial ' "$work/escape-linebox.log" || true)
  [ "$dials" -ge 2 ] ||
    fail_logs="$work/escape-linebox.log" fail "escape: $dials dials, not the second number"
  awk '/ dial /{d++} / hang up/{if (d == 1) h = 1} END{exit h ? 0 : 1}' "$work/escape-linebox.log" ||
    fail_logs="$work/escape-linebox.log" fail "escape: the first call was not hung up"
  ;;
stay)
  cfg alice "$password" 0149267023 0149267024
  run first "key F9
wait-text \" ON LINE \" 60000
wait-text Bienvenue 20000
key Escape
wait-text \"De quelle\" 10000
key Tab
key Enter"
  run again "wait-text \" ON LINE \" 20000
wait 4000
screenshot $work/again.png
key Shift+F9
wait-text \"  LOCAL  \" 60000
key Escape"
  expect_log "$work/server.log" 'startup notice'
  expect_log "$work/server.log" 'refresh request C8'
  expect_log "$work/server.log" 'refresh request C0'
  expect_log "$work/server.log" 'refresh request C9'
  ;;
*)
  echo "unknown scenario $scenario"; exit 2 ;;
esac
echo "PASS $scenario"
