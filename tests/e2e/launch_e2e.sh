#!/usr/bin/env bash
# End to end, headless: two players call the reference server with KORVANE
# through line box modems; once both have identified themselves the server
# (test hook auto_arena) puts them in one arena, whose master starts it. Each
# client gets its launch order, acknowledges it, runs CFGGEN in the game's
# directory and gives its place to NETDOOM2, whose game plays with the other
# station through the server; the driver then starts KORVANE again, which
# finds the call still up and comes back to the lobby. With "push" the server
# pushes a file to each player at login, so that the second player's launch
# order comes while its file is on the way: the file lands whole, then the
# order, which is played all the same.
#   launch_e2e.sh BUILD_DIR SOURCE_DIR [push]
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
mode=${3:-}
work=$build/e2e/launch${mode:+_$mode}
rm -rf "$work"
mkdir -p "$work"
. "$(dirname "$0")/lib.sh"
need_files "$build/bin/pc" "$build/bin/korvane-server" "$build/bin/linebox" "$build/tests/dos/NETGAME.EXE" \
  "$build/dist/KORVANE.EXE" "$build/dist/NETDOOM2.EXE" "$build/dist/CFGGEN.EXE"

# The line boxes live on a little after the test (until they are idle): a run
# that follows must not meet them, so each run has line box places of its own.
lbroot=$(mktemp -d /tmp/korv_launch_lb.XXXXXX)
server_pid=
pids=()
stop() {
  set +e
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; }
  rm -rf "$lbroot"
  return 0
}
trap 'stop; echo "output in $work"' EXIT
fail_word=FAIL
fail_logs="$work/*.out $work/server.log $lbroot/*/*.log"
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO PC_COM2 PC_COM3 PC_COM4 PC_CLOCK

# The server knows one game here: the players' game 1, set up by CFGGEN and
# played with NETDOOM2.
cat >"$work/launch.txt" <<'TABLE'
1|CFGGEN NET.CFG PORT=PORT={base} IRQ=IRQ={irq} RATE=RATE={rate} STATION=STATION={station}
1|NETDOOM2 {base} {irq} {speed} {station} {players} 1 0 {marker} NETGAME play 1 20 {station}
TABLE
push=()
if [ "$mode" = push ]; then
  python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 7 + i // 256) & 255 for i in range(20000)))" \
    >"$work/PUSHED.BIN"
  push=(--push-file "$work/PUSHED.BIN")
fi
start_server alice:alicepw1 bob:bobpw22 --launch "$work/launch.txt" --auto-arena 2 "${push[@]}"
# count PATTERN: lines of the server log that match.
count() { grep -c -- "$1" "$work/server.log" 2>/dev/null || true; }


# player NAME PASSWORD: a PC of its own with KORVANE installed and the game in
# C:\JEUX\DOOM, dialling through its own line box modem at 57600 bps.
player() {
  local name=$1 password=$2 c=$work/$1/C
  local lb=$lbroot/$name
  mkdir -p "$c/KORVANE" "$c/JEUX/DOOM" "$lb"
  chmod 700 "$lb"
  cp "$build"/dist/* "$c/KORVANE/"
  cp "$build/tests/dos/NETGAME.EXE" "$c/JEUX/DOOM/"
  printf '@ECHO OFF\r\nPATH C:\\KORVANE\r\n' >"$c/AUTOEXEC.BAT"
  printf '0149267023 127.0.0.1:%s\n0149267024 127.0.0.1:%s\n' "$port" "$port" >"$work/$name/phonebook.txt"
  printf '%s\n' "$password" | python3 "$src/scripts/make-cfg.py" "$c/KORVANE/KORVANE.CFG" "$name" \
    0149267023 0149267024 57600 'C:\JEUX\DOOM'
  # The script follows the machine from KORVANE to the driver and back.
  printf '%s\n' "wait-text \"  LOCAL  \" 30000
key F9
wait-text \" ON LINE \" 30000
wait-text \"Korvanelle driver 2.0i\" 30000
wait-text \" ON LINE \" 30000
screenshot $work/$name.png
wait 60000" >"$work/$name.keys"
  PC_INPUT=$work/$name.keys PC_DRIVE_C=$c PC_COM1=modem PC_PHONEBOOK=$work/$name/phonebook.txt \
    PC_DISPLAY=headless PC_LINEBOX_DIR=$lb PC_LINEBOX_IDLE=5 PC_LINEBOX_BIN=$build/bin/linebox \
    timeout 90 "$build/bin/pc" 'C:\KORVANE\KORVANE' >"$work/$name.out" 2>&1 &
  pids+=($!)
}

# The first to identify itself is the arena's master: bob calls once alice has.
player alice alicepw1
wait_for 'conn=1 identification' 1 60
player bob bobpw22

wait_for ' launch arena ' 2 40
wait_for 'opx to server ACKEXEC' 2 20
# Back in KORVANE with the call up: the notice and the refresh requests.
wait_for 'startup notice' 2 50
wait_for 'refresh request C9' 2 20
for p in alice bob; do
  wait_until 10 test -e "$work/$p.png" || fail "$p: the lobby did not come back on line"
done

# alice logged in first: the master, station 0; bob station 1.
grep -q 'launch arena 1 game 1 station 0' "$work/server.log" || fail "no order for station 0"
grep -q 'launch arena 1 game 1 station 1' "$work/server.log" || fail "no order for station 1"
station=0
for p in alice bob; do
  cfg=$(tr -d '\r' <"$work/$p/C/JEUX/DOOM/NET.CFG")
  want=$(printf 'PORT=3F8\nIRQ=4\nRATE=57600\nSTATION=%s' "$station")
  [ "$cfg" = "$want" ] || fail "$p: NET.CFG is '$cfg'"
  grep -q "^recu 20/20 paquets, 0 erreurs" "$work/$p.out" || fail "$p: the game's exchange"
  station=1
done
if [ "$mode" = push ]; then
  [ "$(count 'push done bytes=20000')" = 2 ] || fail "the pushes did not both end"
  for p in alice bob; do
    got=$(find "$work/$p/C" -maxdepth 2 -iname PUSHED.BIN | head -1)
    [ -n "$got" ] || fail "$p: no pushed file on its disk"
    cmp "$got" "$work/PUSHED.BIN" || fail "$p: the pushed file differs"
  done
fi
echo "PASS launch${mode:+ $mode}"
