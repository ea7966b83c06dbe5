#!/usr/bin/env bash
# The whole local service on this machine: the reference server with a
# demonstration account, and the client on a drive C laid out as after an
# installation, its COM1 on a line box modem whose phone book reaches the
# server. Press F9 in the client to log in.
#
#   KORV_DEMO_PSEUDO    pseudonym of the demonstration account (default: demo)
#   KORV_DEMO_PASSWORD  its password, 4 to 8 characters (default: korvane); never on a
#                       command line
#   KORV_SERVER_PORT    port of the reference server (default: 7023, or a free one when
#                       7023 is taken; a port set here that is taken stops the script)
#   KORV_BUILD          build directory (default: build)
#   KORV_SERVICE_DIR    where the drive, the server's files and the logs go (default: out/service)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(readlink -m "${KORV_BUILD:-build}")
pseudo=${KORV_DEMO_PSEUDO:-demo}
password=${KORV_DEMO_PASSWORD:-korvane}
port=${KORV_SERVER_PORT:-7023}

for f in "$build/bin/pc" "$build/bin/korvane-server" "$build/dist/KORVANE.EXE"; do
  [ -e "$f" ] || { echo "run-service: $f is missing: run scripts/build.sh first" >&2; exit 1; }
done

out=$(readlink -m "${KORV_SERVICE_DIR:-out/service}")
drive=$out/C
rm -rf "$drive"
mkdir -p "$drive/KORVANE"
cp "$build"/dist/* "$drive/KORVANE/"
printf '@ECHO OFF\r\nPATH C:\\KORVANE;C:\\\r\n' > "$drive/AUTOEXEC.BAT"

# The numbers of the first access point of SERVEURS.DAT, both reaching the server.
phone1=0149267023
phone2=0149267024
printf '%s\n' "$password" | python3 scripts/make-cfg.py "$drive/KORVANE/KORVANE.CFG" "$pseudo" \
  "$phone1" "$phone2"
db=$out/korvane.db
rm -f "$db"
printf '%s\n' "$password" | "$build/bin/korvane-server" --db "$db" adduser "$pseudo" --credit 100 \
  >/dev/null
server=
trap '[ -z "$server" ] || { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }' EXIT

# start_server PORT: the reference server, once it listens (its port in $port);
# false when it could not take the port, with its reason in server.err.
start_server() {
  rm -f "$out/server.log"
  "$build/bin/korvane-server" --db "$db" --listen "127.0.0.1:$1" --log "$out/server.log" \
    --pages "$root/server/pages.txt" 2>"$out/server.err" &
  server=$!
  local listening
  while kill -0 "$server" 2>/dev/null; do
    listening=$(sed -n 's/.* listening on .* port \([0-9]*\)$/\1/p' "$out/server.log" 2>/dev/null)
    if [ -n "$listening" ]; then
      port=$listening
      return 0
    fi
    sleep 0.1
  done
  wait "$server" 2>/dev/null || true
  server=
  return 1
}
# A port someone else holds (a player's own server on 7023) would be dialled in
# place of ours: the default gives way to a free port, a chosen one stops here.
if ! start_server "$port"; then
  if [ -n "${KORV_SERVER_PORT:-}" ] || ! grep -q 'in use' "$out/server.err"; then
    echo "run-service: the reference server cannot listen on 127.0.0.1:$port:" >&2
    cat "$out/server.err" >&2
    exit 1
  fi
  echo "run-service: port $port is taken (another server?): the demonstration's server takes a free one." >&2
  start_server 0 || { cat "$out/server.err" >&2; exit 1; }
fi
echo "run-service: the reference server listens on 127.0.0.1:$port" >&2

cat > "$out/phonebook.txt" <<BOOK
# Both numbers of the demonstration reach the local reference server.
$phone1 127.0.0.1:$port
$phone2 127.0.0.1:$port
BOOK

export PC_DRIVE_C=$drive PC_LINEBOX_BIN=$build/bin/linebox
export PC_COM1=modem
export PC_PHONEBOOK=$out/phonebook.txt
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export PC_DISPLAY=sdl
  echo "Compte de démonstration: pseudo '$pseudo'. Appuyez sur F9 pour vous connecter."
  "$build/bin/pc" 'C:\KORVANE\KORVANE' || true
else
  echo "run-service: no display (DISPLAY is not set): running headless." >&2
  echo "  The script presses F9, waits for the welcome page and the lobby lists, and takes a screenshot:" >&2
  echo "  $out/service.png. With a display, the client opens in a window." >&2
  cat > "$out/headless.txt" <<SCRIPT
wait-text "  LOCAL  " 20000
key F9
wait-text " ON LINE " 60000
wait-text Bienvenue 20000
wait-text "$pseudo" 20000
wait 500
screenshot $out/service.png
SCRIPT
  export PC_DISPLAY=headless
  export PC_INPUT=$out/headless.txt
  status=0
  "$build/bin/pc" 'C:\KORVANE\KORVANE' || status=$?
  # 100: the script ran out with the client still running, as planned.
  [ "$status" = 100 ] || { echo "run-service: the client ended with status $status" >&2; exit 1; }
  echo "run-service: logged in; screenshot in $out/service.png" >&2
fi
