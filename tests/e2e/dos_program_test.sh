#!/usr/bin/env bash
# pc's own command line: a genuine DOS program runs in the DOS emulator with its
# arguments and status; a host executable on the drive never runs, whatever its
# name, and the caller is told it is no program.
#   dos_program_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_COM1 PC_DRIVE_A PC_DRIVE_D
export PC_DISPLAY=headless PC_DRIVE_C=$work/c
fail_logs="$work/out.txt"
. "$(dirname "$0")/lib.sh"
mkdir -p "$work/c/GAMES" "$work/c/KORVANE"
cp "$build/tests/dos/DOSPROG.COM" "$build/tests/dos/DOSPROG.EXE" "$work/c/GAMES/"
run() {
  set +e
  (cd "$work" && "$build/bin/pc" "$@") >"$work/out.txt" 2>&1
  status=$?
  set -e
}

run 'C:\GAMES\DOSPROG.EXE C:\GAMES\OUT.TXT 42 Salut'
[ "$status" = 42 ] || fail "genuine program: status $status"
[ "$(cat "$work/c/GAMES/OUT.TXT")" = ' C:\GAMES\OUT.TXT 42 Salut' ] || fail "genuine program: $(cat "$work/c/GAMES/OUT.TXT")"

cp /usr/bin/touch "$work/c/KORVANE/CFGZ.EXE"
printf '#!/bin/sh\ntouch %s\n' "$work/ran" >"$work/c/KORVANE/CFGY.COM"
chmod 755 "$work/c/KORVANE/CFGZ.EXE" "$work/c/KORVANE/CFGY.COM"
for prog in CFGZ.EXE CFGY.COM; do
  run "C:\\KORVANE\\$prog" "$work/ran"
  [ "$status" = 1 ] || fail "$prog: status $status"
  grep -q "Format de programme incorrect" "$work/out.txt" || fail "$prog: not said to be no program"
done
[ ! -e "$work/ran" ] || fail "host code on the drive ran"
echo "1 passed, 0 failed"
