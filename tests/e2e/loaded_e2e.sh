#!/usr/bin/env bash
# The IPX and Doom-net scenarios on a busy, small machine: pinned to two cores,
# beside busy loops twice as many as the host has cores, with the lines paced
# at 9600 and at 57600 bps. Every packet must still arrive: the line keeps its
# time however late the host runs the programs.
#   loaded_e2e.sh BUILD_DIR [SPEED ...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
speeds=${*:-9600 57600}
here=$(dirname "$0")
cores=$(nproc)
pin=()
if [ "$cores" -ge 2 ] && command -v taskset >/dev/null 2>&1; then pin=(taskset -c 0,1); fi

load=()
cleanup() { for p in "${load[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
for ((i = 0; i < 2 * cores; i++)); do
  # Ends by itself should this script be killed before its trap runs.
  timeout 1800 sh -c 'while :; do :; done' &
  load+=($!)
done

status=0
for s in $speeds; do
  for t in ipx_drivers_test.sh doomnet_test.sh; do
    start=$SECONDS
    if SPEED=$s "${pin[@]}" "$here/$t" "$build" >"/tmp/loaded_e2e.$$.out" 2>&1; then
      echo "ok: $t at $s bps, $((SECONDS - start)) s"
    else
      echo "FAILED: $t at $s bps"
      cat "/tmp/loaded_e2e.$$.out"
      status=1
    fi
  done
done
rm -f "/tmp/loaded_e2e.$$.out"
[ $status -eq 0 ] && echo "1 passed, 0 failed"
exit $status
