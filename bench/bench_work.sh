# Sourced by the benchmark scripts: a private $work, the processes they start
# ($server_pid, $pids, $dosbox_pids) stopped at the end, and fail, which
# shows what the programs wrote.
work=$(mktemp -d)
server_pid=
pids=()
dosbox_pids=()
cleanup() {
  for p in "${pids[@]}" "${dosbox_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "bench failed: $*"
  for f in "$work"/*.out "$work"/*/REPORT.TXT; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done
  exit 1
}
