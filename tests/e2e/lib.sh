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
