# Sourced by the scenarios where one KORVANE, installed on drive C, meets the
# reference server with the account alice. Needs $build and $work.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# A fresh $work with KORVANE installed in C:\KORVANE.
install_one_player() {
  install_client "$work"
  server_pid= peer_pid=
  trap 'stop_server; echo "output in $work"' EXIT
}

# The server and a second player's peer, if a scenario started one, are
# stopped whatever their end says: a process left behind would hold the
# test's output open.
stop_server() {
  set +e
  [ -n "${peer_pid:-}" ] && { kill "$peer_pid" 2>/dev/null; wait "$peer_pid" 2>/dev/null; }
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; }
  return 0
}

# start_one_player_server [SETTINGS...]: the server with alice's account on a
# free port, logging to $work/server.log; sets server_pid and port.
start_one_player_server() {
  start_server alice:e2epass1 "$@"
}
