#!/usr/bin/env bash
# What a "-net" game pays through the drivers' stand-in: two machines logged in
# to the reference server on unpaced lines, each running NETDOOM2; once with
# DOOMT.COM (P and E) in dosbox behind NETRELAI.COM, once with the machine's
# own NETGAME (ping and echo). Reports, for both, the median round trip of a
# 64-byte packet sent at a tic (the game runs at 35 tics a second) and the
# mean cost of the game's send and get calls, then the ratios. DOOMT times with
# the emulator's timer, NETGAME with the host's clock.
#   bench/doomnet_rtt.sh BUILD_DIR [ROUND_TRIPS]
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
n=${2:-200}
here=$(cd "$(dirname "$0")" && pwd)
e2e=$here/../tests/e2e
pc=$build/bin/pc
server=$build/bin/korvane-server
dos=$build/tests/dos
for f in "$pc" "$server" "$build/dist/NETDOOM2.EXE" "$build/progs/NETRELAI.COM" "$dos/DOOMT.COM" \
  "$dos/NETGAME.EXE" "$dos/NETLOGIN.EXE" "$dos/ipx/KORVANE.EXE"; do
  [ -f "$f" ] || { echo "missing: $f (build first)"; exit 1; }
done
. "$here/bench_work.sh"
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO PC_COM2 PC_COM3 PC_COM4 PC_CLOCK PC_PHONEBOOK
export PC_DISPLAY=headless PC_LINEBOX_IDLE=3 PC_LINEBOX_BIN=$build/bin/linebox PC_COM1_PACING=off
export PC_DOSBOX=$e2e/dosbox_light.sh
. "$e2e/two_players.sh"
start_server a1:a1-pw b1:b1-pw a2:a2-pw b2:b2-pw
markers=(FB0C FC0D)

# station NAME PSEUDO STATION GAME-LINE
station() {
  local name=$1 pseudo=$2 st=$3 game=$4 d=$work/$1
  mkdir -p "$d" "$work/$name-lb"
  chmod 700 "$work/$name-lb"
  cp "$build/dist/NETDOOM2.EXE" "$dos/NETLOGIN.EXE" "$dos/ipx/KORVANE.EXE" "$dos/DOOMT.COM" \
    "$dos/NETGAME.EXE" "$d/"
  printf 'PATH C:\\\r\n' >"$d/AUTOEXEC.BAT"
  printf 'NETLOGIN %s %s-pw\r\nNETDOOM2 3F8 4 57600 %s 2 1 0 %s %s\r\n' "$pseudo" "$pseudo" "$st" \
    "${markers[$st]}" "$game" >"$d/RUN.BAT"
  PC_DRIVE_C=$d PC_COM1=direct:127.0.0.1:$port PC_LINEBOX_DIR=$work/$name-lb \
    timeout 300 "$pc" 'C:\RUN.BAT' >"$work/$name.out" 2>&1 &
  pids+=($!)
}
pair() {
  pids=()
  station "$1-0" "$2" 0 "$4"
  wait_for "login pseudo=\"$2\" accepted" 1 30
  station "$1-1" "$3" 1 "$5"
  wait "${pids[0]}" || true
  wait "${pids[1]}" || true
  pids=()
}

pair standin a1 b1 "DOOMT P 1 $n 0 REPORT.TXT" "DOOMT E 1 0 1 REPORT.TXT"
grep -aq "^DOOMT: $n/$n r.ponses, 0 erreurs" "$work/standin-0/REPORT.TXT" 2>/dev/null ||
  fail "round trips through the stand-in"
pair machine a2 b2 "NETGAME ping 1 $n" "NETGAME echo 1"
grep -q "^NETGAME: $n/$n reponses" "$work/machine-0.out" || fail "round trips on the machine"

read -r s_rtt s_send s_get < <(python3 - "$work/standin-0/REPORT.TXT" <<'PY'
import re, statistics, sys
lines = open(sys.argv[1], encoding="latin-1").read().split("\n")
cost = re.search(r"envois (\d+) ([0-9A-F]{8}), lectures (\d+) ([0-9A-F]{8})", lines[1])
us = lambda counts: counts / 1.193182
sends, gets = int(cost.group(1)), int(cost.group(3))
rtts = [us(int(l.strip(), 16)) for l in lines[2:] if l.strip()]
print("%.0f %.1f %.1f" % (statistics.median(rtts), us(int(cost.group(2), 16)) / sends,
                          us(int(cost.group(4), 16)) / gets))
PY
)
m_rtt=$(sed -n 's/^NETGAME: .*median_us=\([0-9]*\).*/\1/p' "$work/machine-0.out")
read -r m_send m_get < <(sed -n 's/^NETGAME: send_us=\([0-9.]*\) get_us=\([0-9.]*\).*/\1 \2/p' "$work/machine-0.out" | head -1)
echo "NETDOOM2, 64-byte packets at a tic, $n round trips, unpaced lines:"
printf '  %-34s %10s %10s %10s\n' "" "rtt (us)" "send (us)" "get (us)"
printf '  %-34s %10s %10s %10s\n' "DOOMT in dosbox, through NETRELAI" "$s_rtt" "$s_send" "$s_get"
printf '  %-34s %10s %10s %10s\n' "NETGAME on the machine" "$m_rtt" "$m_send" "$m_get"
python3 -c "print('  ratios stand-in / machine: rtt %.2f, send %.1f, get %.1f' % ($s_rtt / $m_rtt, $s_send / max($m_send, 0.1), $s_get / max($m_get, 0.1)))"
