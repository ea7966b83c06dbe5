#!/usr/bin/env bash
# Genuine DOS games play through the IPX drivers: two machines, each on its own
# paced line box direct line to the reference server, each logs in and starts a
# driver, which runs IPXT.COM in dosbox; the machine's bridge carries the game's
# packets through the driver's own IPX entry, ECBs and line. Once with each
# driver, and once with the other station running the machine's IPXGAME.
#   dosbox_ipx_drivers_test.sh BUILD_DIR [link war2 quake mixed ...]
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
pc=$build/bin/pc
server=$build/bin/korvane-server
progs=$build/tests/dos/ipx
ipxt=$build/tests/dos/IPXT.COM
. "$(dirname "$0")/lib.sh"
need_files "$pc" "$server" "$build/bin/linebox" "$progs/IPXGAME.EXE" "$progs/IPXSTA.EXE" \
  "$progs/KORVANE.EXE" "$build/dist/IPXLINK.EXE" "$build/dist/IPXWAR2.EXE" "$build/dist/IPXQUAKE.EXE" "$ipxt"
command -v dosbox >/dev/null || fail "dosbox is not installed"

start_work
fail_logs="$work/*.out $work/*/REPORT.TXT $work/server.log"
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO PC_COM2 PC_COM3 PC_COM4 PC_CLOCK PC_PHONEBOOK
export PC_DISPLAY=headless PC_LINEBOX_IDLE=3 PC_LINEBOX_BIN=$build/bin/linebox
# The test programs need little speed: dosbox must not take a core from the rest.
export PC_DOSBOX=$(cd "$(dirname "$0")" && pwd)/dosbox_light.sh

. "$(dirname "$0")/two_players.sh"
rounds=("${@:2}")
[ ${#rounds[@]} -gt 0 ] || rounds=(link war2 quake mixed listen-link listen-war2 listen-quake)
accounts=()
for r in "${rounds[@]}"; do accounts+=("a$r:a$r-pw" "b$r:b$r-pw"); done
start_server "${accounts[@]}"
markers=(FB0C FC0D)

# station NAME PSEUDO STATION DRIVER SOCKET GAME: GAME is ipxt (in dosbox),
# ipxtl (the same, listening first) or ipxgame (on the machine).
station() {
  local name=$1 pseudo=$2 st=$3 driver=$4 socket=$5 game=$6
  local other=$((1 - st)) cmd
  mkdir -p "$work/$name" "$work/$name-lb"
  chmod 700 "$work/$name-lb"
  cp "$progs/IPXSTA.EXE" "$progs/KORVANE.EXE" "$build/dist/$driver.EXE" "$work/$name/"
  if [ "$game" = ipxt ] || [ "$game" = ipxtl ]; then
    cp "$ipxt" "$work/$name/"
    cmd="IPXT J $other $socket REPORT.TXT"
    [ "$game" = ipxt ] || cmd="IPXT L $other $socket REPORT.TXT"
  else
    cp "$progs/IPXGAME.EXE" "$work/$name/"
    cmd="IPXGAME $other $socket 2"
  fi
  printf 'wait 140000\n' >"$work/$name.keys"
  PC_INPUT=$work/$name.keys PC_DRIVE_C=$work/$name PC_COM1=direct:127.0.0.1:$port PC_LINEBOX_DIR=$work/$name-lb \
    timeout 150 "$pc" "C:\\IPXSTA 57600 $pseudo $pseudo-pw $driver 3F8 4 57600 $st ${markers[$st]} $cmd" \
    >"$work/$name.out" 2>&1 &
  pids+=($!)
}

# play ROUND DRIVER SOCKET GAME0 GAME1
play() {
  local r=$1 driver=$2 socket=$3 st s0=0 s1=0
  local games=("$4" "$5")
  pids=()
  station "$r-0" "a$r" 0 "$driver" "$socket" "$4"
  wait_for "login pseudo=\"a$r\" accepted" 1 30
  station "$r-1" "b$r" 1 "$driver" "$socket" "$5"
  wait "${pids[0]}" || s0=$?
  wait "${pids[1]}" || s1=$?
  pids=()
  for st in 0 1; do
    local out=$work/$r-$st.out other=$((1 - st))
    if [ "${games[$st]}" != ipxgame ]; then
      grep -aq "^IPXT: station $st" "$work/$r-$st/REPORT.TXT" 2>/dev/null ||
        fail "$r-$st: the game in dosbox does not have the driver's address"
      grep -aq "^IPXT: 24/24 paquets de la station $other, 0 erreurs" "$work/$r-$st/REPORT.TXT" 2>/dev/null ||
        fail "$r-$st: the exchange in dosbox"
    else
      grep -q "^IPXGAME: 24/24 paquets de la station $other, 0 erreurs" "$out" || fail "$r-$st: the exchange on the machine"
    fi
    grep -q "IPX bridge" "$out" && fail "$r-$st: the bridge dropped packets"
    grep -q "^KORVANE: 0 argument(s), porteuse presente" "$out" || fail "$r-$st: KORVANE was not started again on line"
  done
  [ $s0 -eq 0 ] && [ $s1 -eq 0 ] || fail "$r: statuses $s0 $s1"
}

for r in "${rounds[@]}"; do
  case $r in
  link) play link IPXLINK 4949 ipxt ipxt ;;
  war2) play war2 IPXWAR2 4949 ipxt ipxt ;;
  quake) play quake IPXQUAKE 9065 ipxt ipxt ;;
  mixed) play mixed IPXLINK 4949 ipxt ipxgame ;;
  # The host listens first; under ipxquake the other station waits for
  # station 0 before its game starts, so there the player listens first.
  listen-link) play listen-link IPXLINK 4949 ipxtl ipxt ;;
  listen-war2) play listen-war2 IPXWAR2 4949 ipxtl ipxt ;;
  listen-quake) play listen-quake IPXQUAKE 9065 ipxt ipxtl ;;
  *) fail "unknown round $r" ;;
  esac
done
echo "PASSED"
