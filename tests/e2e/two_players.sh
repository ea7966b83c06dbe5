# Sourced by the scenarios with two stations: the reference server whose game is
# formed once two players have logged in (alpha and beta, or the accounts given
# to start_server, lib.sh; auto_game=0 forms none).
# Needs $server, $work and a fail function; sets server_pid and port.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
: "${auto_game:=2}"

start_two_player_server() {
  start_server alpha:alpha-pw1 beta:beta-pw2
}
