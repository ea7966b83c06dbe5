#!/usr/bin/env bash
# Round trip of a 64-byte game packet between two genuine DOS programs in
# dosbox (IPXT.COM P and E): through the machine's bridge, IPXLINK, the line
# (unpaced) and the reference server, and, in the same run, through the
# emulator's own IPX server (ipxnet startserver). The programs time each round
# trip with the emulator's timer, which moves in whole milliseconds there: a
# median is a whole number of them, so the bench reports the mean of the
# round trips too (good to about 1/N ms over N back to back) and compares the
# means.
#   bench/ipx_rtt.sh BUILD_DIR [ROUND_TRIPS]
#     SERVER_PORT=N: the reference server's port, IPX_PORT=N: the UDP port of
#     ipxnet startserver (default: free ones); PACING=on: the bridge's lines
#     paced at their 57600 bps
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
n=${2:-300}
server_port=${SERVER_PORT:-0}
here=$(cd "$(dirname "$0")" && pwd)
e2e=$here/../tests/e2e
pc=$build/bin/pc
server=$build/bin/korvane-server
progs=$build/tests/dos/ipx
ipxt=$build/tests/dos/IPXT.COM
for f in "$pc" "$server" "$progs/IPXSTA.EXE" "$progs/KORVANE.EXE" "$build/dist/IPXLINK.EXE" "$ipxt"; do
  [ -f "$f" ] || { echo "missing: $f (build first)"; exit 1; }
done
. "$here/bench_work.sh"
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO PC_COM2 PC_COM3 PC_COM4 PC_CLOCK PC_PHONEBOOK
export PC_DISPLAY=headless PC_LINEBOX_IDLE=3 PC_LINEBOX_BIN=$build/bin/linebox
export PC_COM1_PACING=${PACING:-off}
# Both paths run dosbox at the same fixed speed (dosbox_station.sh uses it too).
export PC_DOSBOX=$e2e/dosbox_light.sh
. "$e2e/two_players.sh"
. "$e2e/dosbox_station.sh"

# times FILE: the median and the mean of the timer counts after the first
# line, in microseconds, and their number.
times() {
  tail -n +2 "$1" | python3 -c '
import statistics, sys
v = [int(l, 16) / 1.193182 for l in sys.stdin if l.strip()]
print("%.0f %.0f %d" % (statistics.median(v), statistics.mean(v), len(v)))'
}

# Through the bridge: each machine logs in and runs IPXLINK, which runs IPXT.
start_server abench:abench-pw bbench:bbench-pw
markers=(FB0C FC0D)
bridge_station() {
  local name=$1 pseudo=$2 st=$3 cmd=$4
  mkdir -p "$work/$name" "$work/$name-lb"
  chmod 700 "$work/$name-lb"
  cp "$progs/IPXSTA.EXE" "$progs/KORVANE.EXE" "$build/dist/IPXLINK.EXE" "$ipxt" "$work/$name/"
  PC_DRIVE_C=$work/$name PC_COM1=direct:127.0.0.1:$port PC_LINEBOX_DIR=$work/$name-lb \
    timeout 300 "$pc" "C:\\IPXSTA 57600 $pseudo $pseudo-pw IPXLINK 3F8 4 57600 $st ${markers[$st]} $cmd" \
    >"$work/$name.out" 2>&1 &
  pids+=($!)
}
bridge_station b0 abench 0 "IPXT P 1 4949 REPORT.TXT $n"
wait_for 'login pseudo="abench" accepted' 1 30
bridge_station b1 bbench 1 "IPXT E 0 4949 REPORT.TXT"
wait "${pids[0]}" || true
wait "${pids[1]}" || true
pids=()
grep -aq "^IPXT: $n/$n r.ponses, 0 erreurs" "$work/b0/REPORT.TXT" 2>/dev/null || fail "bridge round trips"

# Through the emulator's own server, the same two programs.
port_ipx=${IPX_PORT:-$(free_udp_port)}
mkdir -p "$work/d0" "$work/d1"
cp "$ipxt" "$work/d0/"
cp "$ipxt" "$work/d1/"
dosbox_start d0 "$work/d0" "ipxnet startserver $port_ipx" "IPXT P * 4949 REPORT.TXT $n"
udp_wait_bound "$port_ipx"
dosbox_start d1 "$work/d1" "ipxnet connect 127.0.0.1 $port_ipx" "IPXT E * 4949 REPORT.TXT"
wait "${dosbox_pids[0]}" || true
wait "${dosbox_pids[1]}" || true
dosbox_pids=()
grep -aq "^IPXT: $n/$n r.ponses, 0 erreurs" "$work/d0/REPORT.TXT" 2>/dev/null || fail "ipxnet round trips"

read -r mb ab cb < <(times "$work/b0/REPORT.TXT")
read -r mi ai ci < <(times "$work/d0/REPORT.TXT")
echo "64-byte round trip, $n of them (the emulator's timer moves in whole ms):"
line=unpaced
[ "$PC_COM1_PACING" = off ] || line="paced 57600 bps"
printf '  %-39s mean %s us, median %s us\n' "bridge, IPXLINK, $line line, server:" "$ab" "$mb"
printf '  %-39s mean %s us, median %s us\n' "ipxnet startserver:" "$ai" "$mi"
python3 -c "print('  ratio of the means, bridge / ipxnet: %.2f' % ($ab / $ai))"
