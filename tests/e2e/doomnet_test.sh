#!/usr/bin/env bash
# The Doom-net drivers as programs: what the game is given (its arguments and
# the block), the short command lines, a game that cannot start; then two
# stations, each logged in over a line box direct line, run NETDOOM2 and
# NETDOOM with the test game, which exchanges packets with the other station
# through the reference server's relay.
#   doomnet_test.sh BUILD_DIR
# SPEED (57600) is the lines' speed in bits per second.
set -euo pipefail
build=$(cd "$1" && pwd)
pc=$build/bin/pc
server=$build/bin/korvane-server
. "$(dirname "$0")/lib.sh"
need_files "$pc" "$server" "$build/dist/NETDOOM.EXE" "$build/dist/NETDOOM2.EXE" \
  "$build/tests/dos/NETGAME.EXE" "$build/tests/dos/NETLOGIN.EXE"

start_work
fail_logs="$work/*.out $work/*/NETLOG.TXT $work/server.log"
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO PC_COM1 PC_COM2 PC_COM3 PC_COM4 PC_CLOCK
for v in $(env | sed -n 's/^\(KORVPC_[A-Z_]*\)=.*/\1/p'); do unset "$v"; done
export PC_DISPLAY=headless
export PC_LINEBOX_DIR=$work/lineboxes PC_LINEBOX_IDLE=5 PC_LINEBOX_BIN=$build/bin/linebox
mkdir -m 700 "$PC_LINEBOX_DIR"

# A drive C with the drivers, the test game, and the game again as KORVANE,
# which notes that it was started; the PATH is C:\.
drive() {
  local d=$work/$1
  mkdir -p "$d"
  cp "$build/dist/NETDOOM.EXE" "$build/dist/NETDOOM2.EXE" "$build/tests/dos/NETGAME.EXE" \
    "$build/tests/dos/NETLOGIN.EXE" "$d/"
  cp "$build/tests/dos/NETGAME.EXE" "$d/KORVANE.EXE"
  printf 'PATH C:\\\r\n' >"$d/AUTOEXEC.BAT"
}

# --- the programs alone (no line behind COM1) -------------------------------
# case NAME 'COMMAND LINE' 'EXPECTED NETLOG.TXT' 'TEXT ON THE SCREEN' ['INPUT SCRIPT']
case_() {
  local name=$1 line=$2 log=$3 shown=$4
  drive "$name"
  printf '%b' "${5:-}" >"$work/$name.keys"
  PC_INPUT=$work/$name.keys PC_DRIVE_C=$work/$name timeout 60 "$pc" "C:\\$line" >"$work/$name.out" 2>&1 ||
    fail "$name: status $?"
  local got
  got=$(cat "$work/$name/NETLOG.TXT" 2>/dev/null || true)
  [ "$got" = "$(printf "$log")" ] || fail "$name: NETLOG.TXT is '$got'"
  grep -qF -- "$shown" "$work/$name.out" || fail "$name: '$shown' not on the screen"
}
case_ NetdoomGivesTheGameItsBlock 'NETDOOM 3F8 4 57600 2 4 FB0C NETGAME note x' \
  'args NETGAME note x -net 32768\nhead 96 0 0 0 3 4 3 0\nget -1\nKORVANE' 'Korvanelle driver 2.03D'
case_ Netdoom2GivesTheGameItsBlock 'NETDOOM2 3F8 4 57600 1 2 1 0 FB0C NETGAME note' \
  'args NETGAME note -net 32768\nhead 22136 4660 96 0 0 0 2 1 0 1 -1 1 1 2 1 2 0 0\nget -1\nKORVANE' \
  'Korvanelle driver 2.0i'
case_ NetdoomWithSevenArgumentsStartsKorvane 'NETDOOM 3F8 4 57600 2 4 FB0C' 'KORVANE' 'réseau'
case_ Netdoom2WithNineArgumentsStartsKorvane 'NETDOOM2 3F8 4 57600 1 2 1 0 FB0C' 'KORVANE' 'réseau'
case_ NetdoomSaysWhyTheGameDidNotStart 'NETDOOM 3F8 4 57600 2 4 FB0C NOGAME note' 'KORVANE' \
  'errno 2 Fichier introuvable'
case_ Netdoom2SaysNothingWhenTheGameDidNotStart 'NETDOOM2 3F8 4 57600 1 2 1 0 FB0C NOGAME' 'KORVANE' 'réseau'
grep -q errno "$work/Netdoom2SaysNothingWhenTheGameDidNotStart.out" && fail "netdoom2 spoke of errno"
# An IRQ the drivers cannot hook (the timer's, the keyboard's, text that reads
# as 0, beyond the slave controller): they say so once and wait for a key, and
# the game runs without the network.
key='wait-text "Tapez une touche pour continuer"\nkey Enter\n'
for irq in 0 1 x 16; do
  n=$irq; [ "$irq" = x ] && n=0
  case_ "NetdoomWithoutNetworkOnIrq$irq" "NETDOOM 3F8 $irq 57600 2 4 FB0C NETGAME note x" \
    'args NETGAME note x -net 32768\nhead 96 0 0 0 3 4 3 0\nget -1\nKORVANE' \
    "IRQ $n non servie par le pilote : le jeu démarre sans réseau" "$key"
  case_ "Netdoom2WithoutNetworkOnIrq$irq" "NETDOOM2 3F8 $irq 57600 1 2 1 0 FB0C NETGAME note" \
    'args NETGAME note -net 32768\nhead 22136 4660 96 0 0 0 2 1 0 1 -1 1 1 2 1 2 0 0\nget -1\nKORVANE' \
    "IRQ $n non servie par le pilote : le jeu démarre sans réseau" "$key"
done
for name in NetdoomGivesTheGameItsBlock Netdoom2GivesTheGameItsBlock; do
  grep -q 'sans réseau' "$work/$name.out" && fail "$name: a served IRQ spoke of no network"
done

# --- two stations through the server ------------------------------------------
# The line box keeps the call from NETLOGIN to the driver; its direct line
# carries the bytes at SPEED bps.
speed=${SPEED:-57600}
. "$(dirname "$0")/two_players.sh"
start_two_player_server

# station NAME PSEUDO PASSWORD DRIVER-LINE: logs in, then runs the driver; COM1
# is on IRQ $irq.
station() {
  local name=$1 pseudo=$2 password=$3 line=$4
  drive "$name"
  printf 'NETLOGIN %s %s %s\r\n%s\r\n' "$pseudo" "$password" "$irq" "$line" >"$work/$name/RUN.BAT"
  # Each station its own line box: the same settings would share one.
  mkdir -m 700 "$work/$name.lb"
  PC_LINEBOX_DIR=$work/$name.lb PC_DRIVE_C=$work/$name PC_COM1=direct:127.0.0.1:$port PC_COM1_IRQ=$irq \
    timeout 120 "$pc" 'C:\RUN.BAT' >"$work/$name.out" 2>&1 &
  pids+=($!)
}

# play ROUND DRIVER LINE-A LINE-B: alpha logs in first and is station 0.
play() {
  local round=$1 name=$2 a=$3 b=$4
  pids=()
  station "$name-a" alpha alpha-pw1 "$a"
  wait_for 'login pseudo="alpha" accepted' "$round" 30
  station "$name-b" beta beta-pw2 "$b"
  local sa=0 sb=0
  wait "${pids[0]}" || sa=$?
  wait "${pids[1]}" || sb=$?
  pids=()
  for side in a b; do
    grep -q "^recu 20/20 paquets, 0 erreurs" "$work/$name-$side.out" || fail "$name-$side: the exchange"
    grep -q "^KORVANE$" "$work/$name-$side/NETLOG.TXT" || fail "$name-$side: KORVANE did not start"
  done
  [ $sa -eq 0 ] && [ $sb -eq 0 ] || fail "$name: statuses $sa $sb"
}

# Markers of stations 0 and 1 as the server gives them (B0h C0h, B1h C1h, + 3A5Ch).
# Both drivers on IRQ 4, then on IRQ 2, which is a line like the others.
round=0
for irq in 4 2; do
  # netdoom2: for two players the other one is node 1 on both sides.
  play $((round += 1)) "netdoom2-irq$irq" "NETDOOM2 3F8 $irq $speed 0 2 1 0 FB0C NETGAME play 1 20 0 $speed" \
    "NETDOOM2 3F8 $irq $speed 1 2 1 0 FC0D NETGAME play 1 20 1 $speed"
  # netdoom: the other station is its number plus one.
  play $((round += 1)) "netdoom-irq$irq" "NETDOOM 3F8 $irq $speed 0 2 FB0C NETGAME play 2 20 0 $speed" \
    "NETDOOM 3F8 $irq $speed 1 2 FC0D NETGAME play 1 20 1 $speed"
done
echo "1 passed, 0 failed"
