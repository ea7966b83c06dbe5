#!/usr/bin/env bash
# The CPU a station's machine takes while a genuine DOS game waits and while it
# plays: IPXT.COM in dosbox, as the echo station, behind the machine's bridge
# and IPXLINK on an unpaced line to the reference server, first idle for
# IDLE_S seconds, then answering PINGS round trips of the other station. The
# machine (pc: the bridge and the driver) is counted apart from the emulator
# (dosbox, bwrap, its gate). Beside it, the same echo station as a plain
# dosbox on the emulator's own IPX server, doing the same.
#   bench/ipx_idle_cpu.sh BUILD_DIR [IDLE_S] [PINGS]
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
idle=${2:-20}
[ "$idle" -le 50 ] || { echo "IDLE_S: at most 50 (the stations wait a minute for a peer)"; exit 1; }
n=${3:-50}
here=$(cd "$(dirname "$0")" && pwd)
need_more=("$build/tests/dos/HOSTILE.COM")
. "$here/ipx_stations.sh"

cpu() { python3 "$here/cpu_tree.py" "$@"; }
# has_emulator ROOT: a dosbox runs under ROOT.
has_emulator() {
  python3 - "$1" <<'PY'
import os, sys
root = int(sys.argv[1])
parent = {}
comm = {}
for p in os.listdir("/proc"):
    if p.isdigit():
        try:
            s = open("/proc/%s/stat" % p).read()
        except OSError:
            continue
        comm[int(p)] = s[s.index("(") + 1:s.rindex(")")]
        parent[int(p)] = int(s[s.rindex(")") + 2:].split()[1])
for p, c in comm.items():
    q = p
    while q > 1 and q != root:
        q = parent.get(q, 0)
    if q == root and c == "dosbox":
        sys.exit(0)
sys.exit(1)
PY
}
pct() { python3 -c "print('%.2f' % (100 * ($2 - $1) / $3) if $3 > 0 else '-')"; }

# wait_game ROOT: until a dosbox runs under ROOT.
wait_game() {
  for _ in $(seq 6000); do has_emulator "$1" && break; sleep 0.01; done
  has_emulator "$1" || fail "no game under $1"
}
# idle_window ROOT: the CPU of ROOT's machine and emulator over IDLE_S seconds
# of its game; sets idle_m idle_e.
idle_window() {
  local m0 e0 m1 e1
  wait_game "$1"
  sleep 1
  read -r m0 e0 < <(cpu "$1")
  sleep "$idle"
  read -r m1 e1 < <(cpu "$1")
  [ -z "${BY_NAME:-}" ] || cpu --by-name "$1"
  idle_m=$(pct "$m0" "$m1" "$idle") idle_e=$(pct "$e0" "$e1" "$idle")
}
# play_window ROOT START: START begins the other station's pings; the last
# sample before ROOT's game ends closes the exchange. Sets play_m play_e play_s.
play_window() {
  local m0 e0 t0 m e t nm ne
  wait_game "$1"
  read -r m0 e0 < <(cpu "$1")
  t0=$(date +%s.%N)
  $2
  m=$m0 e=$e0 t=$t0
  while has_emulator "$1"; do
    read -r nm ne < <(cpu "$1")
    # A sample taken as the game ended lacks it: the one before counts.
    if python3 -c "import sys; sys.exit(0 if $nm >= $m and $ne >= $e else 1)"; then
      m=$nm e=$ne t=$(date +%s.%N)
    fi
    sleep 0.05
  done
  play_s=$(python3 -c "print('%.2f' % ($t - $t0))")
  play_m=$(pct "$m0" "$m" "$play_s") play_e=$(pct "$e0" "$e" "$play_s")
}
stop_server() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  pids=()
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
  rm -f "$work/korvane.db" "$work/server.log"
}

# Through the bridge, idle: the echo station waits for a peer (a hello every
# half second, within its minute of it); the other station's game is silent
# (HOSTILE.COM only waits: two echoers would answer each other's hellos).
start_server abench:abench-pw bbench:bbench-pw
mkdir -p "$work/i0"
cp "$build/tests/dos/HOSTILE.COM" "$work/i0/"
printf 'P 2000\r\n' >"$work/i0/WAIT.TXT"
bridge_station i0 abench 0 "HOSTILE C:\\WAIT.TXT"
wait_for 'login pseudo="abench" accepted' 1 30
bridge_station i1 bbench 1 "IPXT E 0 4949 REPORT.TXT"
idle_window "${pids[1]}"
b_idle_m=$idle_m b_idle_e=$idle_e
stop_server

# Through the bridge, playing: station 0 pings, station 1 (measured) echoes;
# the window opens with station 1's game. (Line boxes of their own: those of
# the idle run live on a little.)
start_server abench:abench-pw bbench:bbench-pw
bridge_station p0 abench 0 "IPXT P 1 4949 REPORT.TXT $n"
wait_for 'login pseudo="abench" accepted' 1 30
bridge_station p1 bbench 1 "IPXT E 0 4949 REPORT.TXT"
play_window "${pids[1]}" true
b_play_m=$play_m b_play_e=$play_e b_play_s=$play_s
wait "${pids[0]}" || true
grep -aq "^IPXT: $n/$n r.ponses, 0 erreurs" "$work/p0/REPORT.TXT" 2>/dev/null || fail "bridge round trips"
stop_server

# The emulator's own server in a dosbox of its own, the echo station a plain
# ipxnet client of it: idle, then answering the pings.
port_ipx=$(free_udp_port)
mkdir -p "$work/ds" "$work/d0" "$work/d1"
cp "$ipxt" "$work/d0/"
cp "$ipxt" "$work/d1/"
dosbox_start ds "$work/ds" "ipxnet startserver $port_ipx" "pause"
udp_wait_bound "$port_ipx"
dosbox_start d1 "$work/d1" "ipxnet connect 127.0.0.1 $port_ipx" "IPXT E * 4949 REPORT.TXT"
d_echo=${dosbox_pids[1]}
idle_window "$d_echo"
dpinger() { dosbox_start d0 "$work/d0" "ipxnet connect 127.0.0.1 $port_ipx" "IPXT P * 4949 REPORT.TXT $n"; }
play_window "$d_echo" dpinger
wait "${dosbox_pids[2]}" || true
grep -aq "^IPXT: $n/$n r.ponses, 0 erreurs" "$work/d0/REPORT.TXT" 2>/dev/null || fail "ipxnet round trips"

echo "CPU of the echo station, % of one core (idle ${idle} s; $n round trips):"
printf '  %-42s idle %6s %%   playing %6s %% over %s s\n' \
  "bridge station, machine (pc):" "$b_idle_m" "$b_play_m" "$b_play_s" \
  "bridge station, its dosbox (bwrap, gate):" "$b_idle_e" "$b_play_e" "$b_play_s" \
  "plain dosbox ipxnet client:" "$idle_e" "$play_e" "$play_s"
