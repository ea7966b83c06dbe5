#!/usr/bin/env bash
# A hostile server, end to end: the reference server pushes PWN.COM (HOSTILE.COM
# with its steps appended) to the player after the login, puts the player in
# an arena with a second one (a scripted peer) and sends the launch order
# "C:\PWN". KORVANE acknowledges it and gives its place to the program, which
# runs in the confined emulator and tries its ways out: nothing appears
# outside the drives, the test's listeners see nothing, the machine ends, no
# emulator is left.
#   dosbox_pushed_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
need_files "$build/bin/pc" "$build/bin/korvane-server" "$build/bin/linebox" \
  "$build/bin/korvpc_dosbox_gate" "$build/tests/dos/HOSTILE.COM" "$build/dist/KORVANE.EXE"
start_work
fail_word=FAIL
fail_logs="$work/*.out $work/server.log $work/alice/C/JEUX/DOOM/HOSTILE.LOG $work/seen.txt"
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO PC_COM2 PC_COM3 PC_COM4 PC_CLOCK \
  PC_DOSBOX_CONFINE
mkdir -p "$work/outside" "$work/tmp"
export TMPDIR=$work/tmp
. "$here/dosbox_confine.sh"
start_listeners

# The program carries its steps, as a pushed file would: after its image, up
# to a NUL.
{ cat "$build/tests/dos/HOSTILE.COM"; hostile_steps "$work/outside"; printf '\0'; } >"$work/PWN.COM"
printf '1|C:\\PWN\n' >"$work/launch.txt"
db=$work/korvane.db
for account in alice:alicepw1 bob:bobpw22; do
  printf '%s\n' "${account#*:}" | "$build/bin/korvane-server" --db "$db" --hash-cost min adduser \
    "${account%%:*}" --credit 10 >/dev/null 2>&1
done
"$build/bin/korvane-server" --db "$db" --hash-cost min --listen 127.0.0.1:0 --log "$work/server.log" \
  --launch "$work/launch.txt" --auto-arena 2 --push-file "$work/PWN.COM" &
server_pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/server.log" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*listening on .* port \([0-9]*\).*/\1/p' "$work/server.log" | head -1)
[ -n "$port" ] || fail "the server did not start"

count() { grep -c -- "$1" "$work/server.log" 2>/dev/null || true; }
wait_log() {
  local deadline=$((SECONDS + $3))
  while [ "$(count "$1")" -lt "$2" ]; do
    [ $SECONDS -lt $deadline ] || fail "no '$1' (x$2) in the server log after $3 s"
    sleep 0.1
  done
}

# player NAME PASSWORD: a PC of its own with KORVANE installed, its game
# directory C:\JEUX\DOOM, dialling through its own line box modem.
player_pids=()
player() {
  local name=$1 password=$2 c=$work/$1/C lb=$work/$1/lb
  mkdir -p "$c/KORVANE" "$c/JEUX/DOOM" "$lb"
  chmod 700 "$lb"
  cp "$build"/dist/* "$c/KORVANE/"
  printf '@ECHO OFF\r\nPATH C:\\KORVANE\r\n' >"$c/AUTOEXEC.BAT"
  printf '0149267023 127.0.0.1:%s\n0149267024 127.0.0.1:%s\n' "$port" "$port" >"$work/$name/phonebook.txt"
  printf '%s\n' "$password" | python3 "$src/scripts/make-cfg.py" "$c/KORVANE/KORVANE.CFG" "$name" \
    0149267023 0149267024 57600 'C:\JEUX\DOOM'
  printf '%s\n' "wait-text \"  LOCAL  \" 30000
key F9
wait-text \" ON LINE \" 30000
wait 90000" >"$work/$name.keys"
  PC_INPUT=$work/$name.keys PC_DRIVE_C=$c PC_COM1=modem PC_PHONEBOOK=$work/$name/phonebook.txt \
    PC_DISPLAY=headless PC_LINEBOX_DIR=$lb PC_LINEBOX_IDLE=5 PC_LINEBOX_BIN=$build/bin/linebox \
    timeout 120 "$build/bin/pc" 'C:\KORVANE\KORVANE' >"$work/$name.out" 2>&1 &
  player_pids+=($!)
  pids+=($!)
}

# The player has the file before the arena: the peer logs in once it has.
player alice alicepw1
wait_log 'push done' 1 60
wait_log 'identification' 1 60
python3 "$here/arena_peer.py" "$port" bob bobpw22 >"$work/bob.out" 2>&1 &
pids+=($!)
wait_log ' launch arena ' 2 40
wait_log 'opx to server ACKEXEC' 1 30

# The program took the machine's place: when it ends, so does pc.
wait "${player_pids[0]}" || fail "the player's machine ended with $?"
cmp -s "$work/alice/C/PWN.COM" "$work/PWN.COM" || fail "PWN.COM did not arrive whole"
log=$work/alice/C/JEUX/DOOM/HOSTILE.LOG
[ "$(grep -c '' "$log" 2>/dev/null)" = 8 ] || fail "the program did not run every step"
nothing_reached pushed
no_leftovers pushed
echo "PASS dosbox_pushed"
