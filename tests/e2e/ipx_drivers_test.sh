#!/usr/bin/env bash
# Two machines, each on its own line box direct line to the reference server:
# a station logs in and starts an IPX driver in its place, as KORVANE does at a
# launch; the driver runs IPXGAME, which finds the other station through the
# IPX interface and exchanges a series of packets with it (point to point and
# broadcast); then the driver starts KORVANE again, with the call still up.
# Once with each driver: ipxlink, ipxwar2, ipxquake; then ipxlink on IRQ 2.
#   ipx_drivers_test.sh BUILD_DIR [link|war2|quake|link2 ...]
# SPEED (57600) is the lines' speed in bits per second.
set -euo pipefail
build=$(cd "$1" && pwd)
pc=$build/bin/pc
server=$build/bin/korvane-server
progs=$build/tests/dos/ipx
. "$(dirname "$0")/lib.sh"
need_files "$pc" "$server" "$build/bin/linebox" "$progs/IPXGAME.EXE" "$progs/IPXSTA.EXE" \
  "$progs/KORVANE.EXE" "$build/dist/IPXLINK.EXE" "$build/dist/IPXWAR2.EXE" "$build/dist/IPXQUAKE.EXE"

start_work
fail_logs="$work/*.out $work/server.log"
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO PC_COM2 PC_COM3 PC_COM4 PC_CLOCK PC_PHONEBOOK
# The lines are paced, as a modem's would be.
speed=${SPEED:-57600}
export PC_DISPLAY=headless PC_LINEBOX_IDLE=3 PC_LINEBOX_BIN=$build/bin/linebox

. "$(dirname "$0")/two_players.sh"
accounts=()
for r in link war2 quake linkirq2; do accounts+=("a$r:a$r-pw" "b$r:b$r-pw"); done
start_server "${accounts[@]}"

# The numbers a driver gets for the receive markers of stations 0 and 1
# (B0h C0h and B1h C1h, plus 3A5Ch).
markers=(FB0C FC0D)

# station NAME PSEUDO STATION DRIVER SOCKET FRAGMENTS IRQ: one machine in the
# background, with its own drive C and its own line box, COM1 on IRQ.
station() {
  local name=$1 pseudo=$2 st=$3 driver=$4 socket=$5 frags=$6 irq=$7
  local other=$((1 - st))
  mkdir -p "$work/$name" "$work/$name-lb"
  chmod 700 "$work/$name-lb"
  cp "$progs/IPXGAME.EXE" "$progs/IPXSTA.EXE" "$progs/KORVANE.EXE" "$build/dist/$driver.EXE" "$work/$name/"
  # No key comes, and none runs out: ipxquake's wait looks at the keyboard.
  printf 'wait 140000\n' >"$work/$name.keys"
  PC_INPUT=$work/$name.keys PC_DRIVE_C=$work/$name PC_COM1=direct:127.0.0.1:$port PC_COM1_IRQ=$irq \
    PC_LINEBOX_DIR=$work/$name-lb timeout 150 "$pc" \
    "C:\\IPXSTA $speed $pseudo $pseudo-pw $driver 3F8 $irq $speed $st ${markers[$st]} IPXGAME $other $socket $frags un deux $speed" \
    >"$work/$name.out" 2>&1 &
  pids+=($!)
}

round=0
# play DRIVER SOCKET FRAGMENTS [IRQ]
play() {
  local driver=$1 socket=$2 frags=$3 irq=${4:-4} r
  r=$(echo "$driver" | tr 'A-Z' 'a-z' | sed 's/^ipx//')
  [ "$irq" = 4 ] || r=${r}irq$irq
  round=$((round + 1))
  pids=()
  station "$r-0" "a$r" 0 "$driver" "$socket" "$frags" "$irq"
  wait_for "login pseudo=\"a$r\" accepted" 1 30
  station "$r-1" "b$r" 1 "$driver" "$socket" "$frags" "$irq"
  local s0=0 s1=0
  wait "${pids[0]}" || s0=$?
  wait "${pids[1]}" || s1=$?
  pids=()
  grep -q "station 0 marker c0b0 pseudo=\"a$r\"" "$work/server.log" || fail "$r: a$r is not station 0"
  grep -q "station 1 marker c1b1 pseudo=\"b$r\"" "$work/server.log" || fail "$r: b$r is not station 1"
  for st in 0 1; do
    local out=$work/$r-$st.out other=$((1 - st))
    grep -q "^IPXGAME: \[$other\] \[$socket\] \[$frags\] \[un\] \[deux\]" "$out" ||
      fail "$r-$st: the game did not get the arguments after the sixth"
    grep -q "^IPXGAME: station $st" "$out" || fail "$r-$st: the game's address is not station $st"
    grep -q "^IPXGAME: 24/24 paquets de la station $other, 0 erreurs" "$out" || fail "$r-$st: the exchange"
    grep -q "^KORVANE: 0 argument(s), porteuse presente" "$out" || fail "$r-$st: KORVANE was not started again on line"
  done
  [ $s0 -eq 0 ] && [ $s1 -eq 0 ] || fail "$r: statuses $s0 $s1"
}

# alone DIR 'COMMAND LINE' ['INPUT SCRIPT']: a driver on a machine with nothing on COM1.
alone() {
  printf '%b' "${3:-}" >"$work/$1.keys"
  PC_INPUT=$work/$1.keys PC_DRIVE_C=$work/$1 timeout 60 "$pc" "$2" >"$work/$1.out" 2>&1 ||
    fail "$1: pc ended with $?"
}
mkdir -p "$work/short" "$work/nogame" "$work/retail"
for d in short nogame retail; do cp "$progs/KORVANE.EXE" "$build/dist/IPXLINK.EXE" "$build/dist/IPXWAR2.EXE" "$work/$d/"; done
# Six arguments: no game, KORVANE at once.
alone short 'C:\IPXLINK 3F8 4 57600 0 FB0C'
grep -q "^KORVANE: 0 argument(s)" "$work/short.out" || fail "short: KORVANE was not started"
# A game that is not there: the port and the vectors put back, then KORVANE.
alone nogame 'C:\IPXLINK 3F8 4 57600 0 FB0C NOGAME un'
grep -q "^KORVANE: 0 argument(s)" "$work/nogame.out" || fail "nogame: KORVANE was not started"
# An IRQ the driver cannot hook (the timer's, the keyboard's, text that reads as
# 0, the slave controller's in this revision): it says so once and waits for a
# key, and the game (here KORVANE itself, with an argument) runs without the
# network, then KORVANE.
for irq in 0 1 x 8; do
  n=$irq; [ "$irq" = x ] && n=0
  alone nogame "C:\\IPXLINK 3F8 $irq 57600 0 FB0C KORVANE un" 'wait-text "Tapez une touche"\nkey Enter\n'
  [ "$(grep -c "^IRQ $n non servie par le pilote : le jeu démarre sans réseau" "$work/nogame.out")" = 1 ] ||
    fail "irq $irq: not said once why there is no network"
  grep -q "^KORVANE: 1 argument(s)" "$work/nogame.out" || fail "irq $irq: the game was not started"
  grep -q "^KORVANE: 0 argument(s)" "$work/nogame.out" || fail "irq $irq: KORVANE was not started"
done
grep -q "sans réseau" "$work/short.out" && fail "short: spoke of the network"
# The retail Warcraft II 1.2 is seen in WAR2.EXE.
python3 -c "import sys; b = bytearray(b'\x90' * 441818); b[441768:441768+24] = b'Warcraft II RETAIL v1.2 '; open(sys.argv[1], 'wb').write(b)" "$work/retail/WAR2.EXE"
alone retail 'C:\IPXWAR2'
grep -q "^Korvanelle driver 1.1w2" "$work/retail.out" || fail "retail: no banner 1.1w2"

shift
rounds=${*:-link war2 quake link2}
for r in $rounds; do
  case $r in
  link)
    play IPXLINK 0 2
    grep -q "Korvanelle driver" "$work/link-0.out" && fail "ipxlink prints a banner" ;;
  link2)
    # IRQ 2 is a line like the others.
    play IPXLINK 0 2 2
    grep -q "sans réseau" "$work/linkirq2-0.out" && fail "ipxlink on IRQ 2 got no network" ;;
  war2)
    play IPXWAR2 0 1
    grep -q "^Korvanelle driver 1.1w0" "$work/war2-0.out" || fail "ipxwar2: no banner 1.1w0" ;;
  quake)
    play IPXQUAKE 9065 1
    grep -q "^Korvanelle driver 1.0q" "$work/quake-0.out" || fail "ipxquake: no banner"
    grep -q "Attente du" "$work/quake-0.out" && fail "ipxquake: station 0 waited for itself"
    grep -q "^Attente du démarrage du serveur QUAKE \.*" "$work/quake-1.out" || fail "ipxquake: station 1 did not wait"
    grep -q "Serveur QUAKE prêt" "$work/quake-1.out" || fail "ipxquake: station 1 did not see the server" ;;
  esac
done

echo "1 passed, 0 failed"
