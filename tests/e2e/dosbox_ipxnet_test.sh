#!/usr/bin/env bash
# IPXT.COM against itself through the emulator's own IPX server (ipxnet
# startserver in one dosbox, ipxnet connect in the other): the test program
# plays the series and the round trips, as the bridge scenarios expect of it.
#   dosbox_ipxnet_test.sh BUILD_DIR
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
ipxt=$build/tests/dos/IPXT.COM
. "$(dirname "$0")/lib.sh"
need_files "$ipxt"
command -v dosbox >/dev/null || fail "dosbox is not installed"
work=$(mktemp -d)
dosbox_pids=()
cleanup() {
  for p in "${dosbox_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail_logs="$work/*/REPORT.TXT $work/*.dosbox"
. "$(dirname "$0")/dosbox_station.sh"

# pair MODE0 MODE1: station a serves, station b connects; both run IPXT.
pair() {
  local port
  port=$(free_udp_port)
  rm -rf "$work/a" "$work/b"
  mkdir -p "$work/a" "$work/b"
  cp "$ipxt" "$work/a/"
  cp "$ipxt" "$work/b/"
  dosbox_pids=()
  dosbox_start a "$work/a" "ipxnet startserver $port" "IPXT $1 * 4949 REPORT.TXT 50"
  # The server's socket must be there before the other connects.
  udp_wait_bound "$port"
  dosbox_start b "$work/b" "ipxnet connect 127.0.0.1 $port" "IPXT $2 * 4949 REPORT.TXT"
  wait "${dosbox_pids[0]}" || true
  wait "${dosbox_pids[1]}" || true
  dosbox_pids=()
}

pair J J
for s in a b; do
  grep -aq '^IPXT: 24/24 paquets de la station [0-9]*, 0 erreurs' "$work/$s/REPORT.TXT" 2>/dev/null ||
    fail "series: station $s"
done
pair P E
grep -aq '^IPXT: 50/50 r.ponses, 0 erreurs' "$work/a/REPORT.TXT" 2>/dev/null || fail "round trips"
[ "$(grep -ac '^[0-9A-F]\{8\}' "$work/a/REPORT.TXT")" = 50 ] || fail "50 timed answers"
grep -aq '^IPXT: 50 paquets .chos, 0 erreurs' "$work/b/REPORT.TXT" 2>/dev/null || fail "echoes"
echo "PASSED"
