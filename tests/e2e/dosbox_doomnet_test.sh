#!/usr/bin/env bash
# Genuine "-net" games play through the Doom-net drivers: two machines, each on
# its own paced line box direct line to the reference server, each logs in and
# runs NETDOOM2 or NETDOOM, which starts DOOMT.COM in dosbox behind the
# drivers' stand-in; the machine's bridge replays every send and get on the
# driver's own block. Then one station plays the machine's NETGAME instead.
#   dosbox_doomnet_test.sh BUILD_DIR [doom2 doom mixed2 mixed ...]
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
pc=$build/bin/pc
server=$build/bin/korvane-server
dos=$build/tests/dos
. "$(dirname "$0")/lib.sh"
need_files "$pc" "$server" "$build/bin/linebox" "$build/dist/NETDOOM.EXE" "$build/dist/NETDOOM2.EXE" \
  "$build/progs/NETRELAI.COM" "$dos/DOOMT.COM" "$dos/NETGAME.EXE" "$dos/NETLOGIN.EXE" "$dos/ipx/KORVANE.EXE"
command -v dosbox >/dev/null || fail "dosbox is not installed"

start_work
fail_logs="$work/*.out $work/*/REPORT.TXT $work/server.log"
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO PC_COM1 PC_COM2 PC_COM3 PC_COM4 PC_CLOCK PC_PHONEBOOK
for v in $(env | sed -n 's/^\(KORVPC_[A-Z_]*\)=.*/\1/p'); do unset "$v"; done
export PC_DISPLAY=headless PC_LINEBOX_IDLE=3 PC_LINEBOX_BIN=$build/bin/linebox
# The test game needs little speed: dosbox must not take a core from the rest.
export PC_DOSBOX=$(cd "$(dirname "$0")" && pwd)/dosbox_light.sh

# The stand-in alone, with no driver behind it (no IPX in the emulator): its
# French line on the emulator's screen and status 255, no game.
mkdir -p "$work/alone"
cp "$build/progs/NETRELAI.COM" "$dos/DOOMT.COM" "$work/alone/"
st=0
PC_DRIVE_C=$work/alone timeout 60 "$pc" 'C:\NETRELAI C:\DOOMT.COM DOOMT J 1 1 0 REPORT.TXT' \
  >"$work/alone.out" 2>&1 || st=$?
[ $st -eq 255 ] || fail "the stand-in alone ended with $st"
[ ! -e "$work/alone/REPORT.TXT" ] || fail "the stand-in alone ran the game"

. "$(dirname "$0")/two_players.sh"
rounds=("${@:2}")
[ ${#rounds[@]} -gt 0 ] || rounds=(doom2 doom mixed2 mixed)
accounts=()
for r in "${rounds[@]}"; do accounts+=("a$r:a$r-pw" "b$r:b$r-pw"); done
start_server "${accounts[@]}"
markers=(FB0C FC0D)
count=20

# station NAME PSEUDO STATION DRIVER GAME: GAME is doomt (in dosbox) or netgame.
# With two players the other one is node 1 for netdoom2 on both sides, and its
# station plus one for netdoom.
station() {
  local name=$1 pseudo=$2 st=$3 driver=$4 game=$5
  local other=$((1 - st)) d=$work/$1 line node checks
  mkdir -p "$d" "$work/$name-lb"
  chmod 700 "$work/$name-lb"
  cp "$build/dist/$driver.EXE" "$dos/NETLOGIN.EXE" "$dos/ipx/KORVANE.EXE" "$d/"
  printf 'PATH C:\\\r\n' >"$d/AUTOEXEC.BAT"
  if [ "$driver" = NETDOOM2 ]; then
    node=1
    # node count, tic duplication, extra tics, deathmatch, saved game,
    # episode, map, skill, console player, players
    checks="12=2 14=1 16=0 18=1 20=-1 22=1 26=2 28=$st 30=2"
    line="NETDOOM2 3F8 4 57600 $st 2 1 0 ${markers[$st]}"
  else
    node=$((other + 1))
    # own number, count, network kind
    checks="8=$((st + 1)) 10=2 12=3"
    line="NETDOOM 3F8 4 57600 $st 2 ${markers[$st]}"
  fi
  if [ "$game" = doomt ]; then
    cp "$dos/DOOMT.COM" "$d/"
    line="$line DOOMT J $node $count $st REPORT.TXT $checks"
  else
    cp "$dos/NETGAME.EXE" "$d/"
    line="$line NETGAME play $node $count $st 57600"
  fi
  printf 'NETLOGIN %s %s-pw\r\n%s\r\n' "$pseudo" "$pseudo" "$line" >"$d/RUN.BAT"
  PC_DRIVE_C=$d PC_COM1=direct:127.0.0.1:$port PC_LINEBOX_DIR=$work/$name-lb \
    timeout 200 "$pc" 'C:\RUN.BAT' >"$work/$name.out" 2>&1 &
  pids+=($!)
}

# play ROUND DRIVER GAME0 GAME1
play() {
  local r=$1 driver=$2 st s0=0 s1=0
  local games=("$3" "$4")
  pids=()
  station "$r-0" "a$r" 0 "$driver" "$3"
  wait_for "login pseudo=\"a$r\" accepted" 1 30
  station "$r-1" "b$r" 1 "$driver" "$4"
  wait "${pids[0]}" || s0=$?
  wait "${pids[1]}" || s1=$?
  pids=()
  for st in 0 1; do
    local out=$work/$r-$st.out rep=$work/$r-$st/REPORT.TXT node kind
    if [ "${games[$st]}" = doomt ]; then
      if [ "$driver" = NETDOOM2 ]; then node=1 kind="bloc Doom"; else node=$((2 - st)) kind="bloc 16 octets"; fi
      grep -aq "^DOOMT: $kind, vecteur [0-9]*, champs faux 0" "$rep" 2>/dev/null ||
        fail "$r-$st: the game in dosbox did not find the driver's block and fields"
      grep -aq "^DOOMT: $count/$count paquets du noeud $node, 0 erreurs" "$rep" ||
        fail "$r-$st: the exchange in dosbox"
    else
      grep -q "^recu $count/$count paquets, 0 erreurs" "$out" || fail "$r-$st: the exchange on the machine"
    fi
    grep -q "pont -net\|NETRELAI" "$out" && fail "$r-$st: the stand-in or the bridge complained"
    grep -q "^KORVANE: 0 argument(s), porteuse presente" "$out" || fail "$r-$st: KORVANE was not started again on line"
  done
  [ $s0 -eq 0 ] && [ $s1 -eq 0 ] || fail "$r: statuses $s0 $s1"
}

for r in "${rounds[@]}"; do
  case $r in
  doom2) play doom2 NETDOOM2 doomt doomt ;;
  doom) play doom NETDOOM doomt doomt ;;
  mixed2) play mixed2 NETDOOM2 doomt netgame ;;
  mixed) play mixed NETDOOM netgame doomt ;;
  *) fail "unknown round $r" ;;
  esac
done
echo "PASSED"
