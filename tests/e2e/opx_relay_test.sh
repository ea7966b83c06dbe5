#!/usr/bin/env bash
# Two stations on the machine, each with the drivers' serial module on its own
# tcp: line to the reference server, exchange OPX frames of 0 to 2048 payload
# bytes through the relay, point to point and broadcast; then again with bursts
# of line noise between the frames. Both receivers of each station must get the
# other's whole series intact.
# With "direct", each line is a line box direct line whose bytes take their
# time at the line's speed, and only the clean round is played.
#   opx_relay_test.sh BUILD_DIR [direct]
set -euo pipefail
build=$(cd "$1" && pwd)
kind=${2:-tcp}
pc=$build/bin/pc
peer=$build/tests/dos/OPXPEER.EXE
server=$build/bin/korvane-server
. "$(dirname "$0")/lib.sh"
need_files "$pc" "$peer" "$server"
start_work
fail_logs="$work/*.out $work/server.log"
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO PC_COM2 PC_COM3 PC_COM4 PC_CLOCK
export PC_DISPLAY=headless

. "$(dirname "$0")/two_players.sh"
start_two_player_server

# The numbers a driver gets for the receive markers the server gives stations
# 0 and 1 (B0h C0h and B1h C1h, plus 3A5Ch).
marker0=FB0C
marker1=FC0D
round=0

# station NAME PSEUDO PASSWORD STATION OTHER MARKER SEED [bruit]: one machine in
# the background, its own drive C.
station() {
  local name=$1; shift
  mkdir -p "$work/$name"
  cp "$peer" "$work/$name/OPXPEER.EXE"
  local line=tcp:127.0.0.1:$port
  [ "$kind" = direct ] && line=direct:127.0.0.1:$port
  PC_DRIVE_C=$work/$name PC_COM1=$line PC_LINEBOX_BIN=$build/bin/linebox PC_LINEBOX_DIR=$work/$name.lb \
    timeout 90 "$pc" "C:\\OPXPEER 57600 $*" >"$work/$name.out" 2>&1 &
  pids+=($!)
}

# exchange NAME SEED [bruit]: alpha logs in first and is station 0.
exchange() {
  local name=$1 seed=$2 noise=${3:-}
  round=$((round + 1))
  pids=()
  station "$name-a" alpha alpha-pw1 0 1 $marker0 "$seed" $noise
  wait_for 'login pseudo="alpha" accepted' $round 30
  station "$name-b" beta beta-pw2 1 0 $marker1 "$seed" $noise
  local status_a=0 status_b=0
  wait "${pids[0]}" || status_a=$?
  wait "${pids[1]}" || status_b=$?
  pids=()
  grep -q "station 0 marker c0b0 pseudo=\"alpha\"" "$work/server.log" || fail "$name: alpha is not station 0"
  grep -q "station 1 marker c1b1 pseudo=\"beta\"" "$work/server.log" || fail "$name: beta is not station 1"
  for side in a b; do
    local out=$work/$name-$side.out
    grep -q "^recu 16/16 trames, 0 erreurs" "$out" || fail "$name-$side: frame-buffer receiver"
    grep -q "^recu en direct 16/16 trames, 0 erreurs" "$out" || fail "$name-$side: direct receiver"
  done
  [ $status_a -eq 0 ] && [ $status_b -eq 0 ] || fail "$name: statuses $status_a $status_b"
}

exchange clean 4711
grep -q 'fault stray-bytes' "$work/server.log" && fail "clean: the server saw stray bytes"
if [ "$kind" = direct ]; then
  echo "1 passed, 0 failed"
  exit 0
fi
exchange noisy 1234 bruit
# The noise did reach the server, and its parser hunted through the near misses.
grep -q 'fault stray-bytes' "$work/server.log" || fail "noisy: no stray bytes at the server"
grep -q 'fault bad-opx-header' "$work/server.log" || fail "noisy: no rejected OPX header at the server"

echo "1 passed, 0 failed"
