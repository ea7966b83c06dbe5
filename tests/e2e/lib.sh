# What the end-to-end scripts share; sourced, after the script has set:
#   fail_word  the first word of its failure lines (FAILED unless set)
#   fail_logs  files shown after a failure, those that exist (globs allowed)

fail() {
  echo "${fail_word:-FAILED}: $*"
  local f
  for f in ${fail_logs:-}; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done
  exit 1
}

# need_files FILE...: the build's pieces a scenario runs, failing on the first
# one missing.
need_files() {
  local f
  for f in "$@"; do [ -f "$f" ] || fail "$f is missing"; done
}

# install_client DIR: a fresh DIR with KORVANE installed in C:\KORVANE and a
# private directory lb for the line boxes; needs $build.
install_client() {
  rm -rf "$1"
  mkdir -p "$1/C/KORVANE" "$1/lb"
  chmod 700 "$1/lb"
  cp "$build"/dist/* "$1/C/KORVANE/"
  printf '@ECHO OFF\r\nPATH C:\\KORVANE\r\n' > "$1/C/AUTOEXEC.BAT"
}

# The picture $1 against the golden $2, failing with $3 when they differ. A
# missing golden fails; KORV_UPDATE_GOLDEN=1 writes it from $1 first.
check_golden() {
  if [ "${KORV_UPDATE_GOLDEN:-0}" = 1 ]; then cp "$1" "$2"; fi
  [ -f "$2" ] || fail "$2 is missing; KORV_UPDATE_GOLDEN=1 writes it from this run"
  cmp -s "$1" "$2" || fail "$3"
}

# wait_until SECONDS COMMAND...: runs COMMAND until it succeeds, every 50 ms;
# false when SECONDS went by first. Every wait of the scenarios is one of these:
# a wait for a state, its time a bound on a hang.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

# log_holds PATTERN COUNT FILE: FILE has at least COUNT lines matching.
log_holds() {
  local n
  n=$(grep -c -- "$1" "$3" 2>/dev/null) || true
  [ "${n:-0}" -ge "$2" ]
}

# wait_for PATTERN COUNT SECONDS [FILE]: until FILE (the server log unless
# given) holds COUNT lines matching, failing after SECONDS.
wait_for() {
  local file=${4:-$work/server.log}
  wait_until "$3" log_holds "$1" "$2" "$file" || fail "no '$1' (x$2) in $file after $3 s"
}

# start_server [PSEUDO:PASSWORD...] [SETTINGS...]: adds the accounts (credit
# 10) to $work/korvane.db, then starts the server on it, on a free port that it
# names in $work/server.log (or on $server_port when set), with the settings
# given; $auto_game, when set, forms a game of that many players. Runs $server,
# or the build's. Sets server_pid and port.
start_server() {
  local bin=${server:-$build/bin/korvane-server} db=$work/korvane.db
  while [ $# -gt 0 ] && [[ "$1" != -* && "$1" == *:* ]]; do
    printf '%s\n' "${1#*:}" | "$bin" --db "$db" --hash-cost min adduser "${1%%:*}" \
      --credit 10 >/dev/null
    shift
  done
  "$bin" --db "$db" --hash-cost min --listen "127.0.0.1:${server_port:-0}" ${auto_game:+--auto-game "$auto_game"} \
    --log "$work/server.log" "$@" &
  server_pid=$!
  wait_until 60 grep -q 'listening on' "$work/server.log" ||
    fail_logs="$work/server.log" fail "the server did not start"
  port=$(sed -n 's/.*listening on .* port \([0-9]*\).*/\1/p' "$work/server.log" | head -1)
  [ -n "$port" ] || fail "no port in the server log"
}

# A private $work and the processes a scenario starts ($server_pid, $pids),
# all gone when the script ends; KEEP=1 keeps $work to look at.
start_work() {
  work=$(mktemp -d)
  server_pid=
  pids=()
  trap stop_work EXIT
}
stop_work() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
