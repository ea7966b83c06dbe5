#!/usr/bin/env bash
# A player's path end to end: INSTALL from the floppy onto a fresh drive C, then
# the installed KORVANE, with nothing but its drive and a modem on COM1 in
# pc.conf, finds its line box beside the machine, dials the reference server
# through the phone book beside pc.conf and logs in.
#   installed_client_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$build/e2e/installed
. "$(dirname "$0")/one_player.sh"
rm -rf "$work"
mkdir -p "$work/c" "$work/lb" "$work/run"
chmod 700 "$work/lb"
server_pid= peer_pid=
trap 'stop_server; echo "output in $work"' EXIT
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO PC_COM1 PC_PHONEBOOK PC_LINEBOX_BIN
unset PC_DRIVE_A PC_DRIVE_C PC_DRIVE_D
export PC_DISPLAY=headless
fail_word=FAIL
fail_logs="$work/client.out $work/server.log"
. "$(dirname "$0")/lib.sh"

printf '@ECHO OFF\r\nPATH C:\\DOS\r\n' >"$work/c/AUTOEXEC.BAT"
printf 'wait-text " INSTALLATION DE KORVANELLE " 5000\nkey Enter\n' >"$work/install.txt"
status=0
PC_DRIVE_A=$build/dist PC_DRIVE_C=$work/c PC_INPUT=$work/install.txt "$build/bin/pc" 'A:\INSTALL' \
  >"$work/install.out" 2>&1 || status=$?
[ "$status" = 0 ] || { cat "$work/install.out"; fail "INSTALL ended with $status"; }
cmp -s "$build/dist/KORVANE.EXE" "$work/c/KORVANE/KORVANE.EXE" || fail "KORVANE.EXE not installed"

start_one_player_server
printf 'e2epass1\n' | python3 "$src/scripts/make-cfg.py" "$work/c/KORVANE/KORVANE.CFG" alice \
  0149267023 0149267024
cat >"$work/run/pc.conf" <<CONF
PC_DRIVE_C=$work/c
PC_COM1=modem
CONF
cat >"$work/run/phonebook.txt" <<BOOK
0149267023 127.0.0.1:$port
0149267024 127.0.0.1:$port
BOOK
cat >"$work/script.txt" <<SCRIPT
wait-text "  LOCAL  " 60000
key F9
wait-text " ON LINE " 60000
wait-text Bienvenue 60000
wait-text "alice          " 60000
key Shift+F9
wait-text "  LOCAL  " 60000
key Escape
SCRIPT
status=0
(cd "$work/run" && PC_LINEBOX_DIR=$work/lb PC_LINEBOX_IDLE=5 PC_INPUT=$work/script.txt \
  "$build/bin/pc" 'C:\KORVANE\KORVANE' >"$work/client.out" 2>&1) || status=$?
[ "$status" = 0 ] || [ "$status" = 100 ] || fail "the installed client ended with $status"
grep -q 'login pseudo="alice" accepted' "$work/server.log" || fail "no login in the server's log"
echo "1 passed, 0 failed"
