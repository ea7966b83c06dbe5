#!/usr/bin/env bash
# The main job (scripts/run-service.sh) when another program holds its server's
# port: a port the player chose stops the script at once with the reason; the
# default port (7023, a player's own server) gives way to a free one, and the
# demonstration still logs in, headless.
set -euo pipefail
build=$1
src=$2
. "$(dirname "$0")/lib.sh"
start_work
need_files "$build/bin/pc" "$build/bin/korvane-server" "$build/dist/KORVANE.EXE"
unset DISPLAY WAYLAND_DISPLAY KORV_SERVER_PORT PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_DISPLAY
mkdir -p "$work/lb"
chmod 700 "$work/lb"
export KORV_BUILD=$build KORV_SERVICE_DIR=$work/service PC_LINEBOX_DIR=$work/lb
fail_logs="$work/service/server.log $work/service/server.err"

# hold PORT: another program listens there (0: a free port) until the end;
# its port in $held, empty when PORT was already someone else's.
hold() {
  rm -f "$work/held"
  python3 - "$1" "$work/held" <<'PY' &
import socket, sys, time
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    open(sys.argv[2], "w").write("")
    sys.exit(0)
s.listen()
open(sys.argv[2], "w").write(str(s.getsockname()[1]))
time.sleep(600)
PY
  pids+=($!)
  local _
  for _ in $(seq 1 100); do [ -e "$work/held" ] && break; sleep 0.1; done
  held=$(cat "$work/held")
}

# A port the player chose, taken: the script stops before any client runs.
hold 0
set +e
msg=$(KORV_SERVER_PORT=$held timeout 120 "$src/scripts/run-service.sh" 2>&1)
status=$?
set -e
[ $status -eq 1 ] || fail "chosen port taken: status $status: $msg"
grep -q "cannot listen on 127.0.0.1:$held" <<<"$msg" && grep -q 'in use' <<<"$msg" ||
  fail "chosen port taken: no reason given: $msg"
[ ! -e "$work/service/service.png" ] || fail "chosen port taken: the client ran all the same"

# The default port taken (by this test, or already by another program).
hold 7023
set +e
msg=$(timeout 240 "$src/scripts/run-service.sh" 2>&1)
status=$?
set -e
[ $status -eq 0 ] || fail "default port taken: status $status: $msg"
grep -q 'port 7023 is taken' <<<"$msg" || fail "default port taken: not said: $msg"
grep -q ' 127.0.0.1:7023$' "$work/service/phonebook.txt" &&
  fail "default port taken: the phone book still dials 7023"
[ -s "$work/service/service.png" ] || fail "default port taken: no screenshot of the lobby: $msg"
echo "1 passed, 0 failed"
