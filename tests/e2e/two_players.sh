# Sourced by the scenarios with two stations: the reference server whose game is
# formed once two players have logged in (alpha and beta, or the accounts given;
# auto_game=0 forms none).
# Needs $server, $work and a fail function; sets server_pid and port.

# wait_for PATTERN COUNT SECONDS: until the server log holds COUNT lines matching.
wait_for() {
  local deadline=$((SECONDS + $3))
  local n
  while n=$(grep -c -- "$1" "$work/server.log" 2>/dev/null) || true; [ "${n:-0}" -lt "$2" ]; do
    [ $SECONDS -lt $deadline ] || fail "no '$1' (x$2) in the server log after $3 s"
    sleep 0.05
  done
}

# start_server PSEUDO:PASSWORD...: the server with these accounts, on a free
# port (or on $server_port when set).
start_server() {
  local db=$work/korvane.db account
  for account in "$@"; do
    printf '%s\n' "${account#*:}" | "$server" --db "$db" --hash-cost min adduser "${account%%:*}" \
      --credit 10 >/dev/null
  done
  "$server" --db "$db" --hash-cost min --listen "127.0.0.1:${server_port:-0}" \
    --auto-game "${auto_game:-2}" --log "$work/server.log" &
  server_pid=$!
  wait_for 'listening on' 1 10
  port=$(sed -n 's/.*listening on .* port \([0-9]*\).*/\1/p' "$work/server.log" | head -1)
  [ -n "$port" ] || fail "no port in the server log"
}

start_two_player_server() {
  start_server alpha:alpha-pw1 beta:beta-pw2
}
