#!/usr/bin/env bash
# The game's whole path: game -> driver -> UART -> line box -> reference server
# -> line box -> UART -> driver -> game, on two emulated PCs. For each driver
# (ipxlink, ipxwar2, ipxquake, netdoom, netdoom2), a game that idles (int 2Fh
# 1680h) and one that never does, and each line (unpaced; paced at 9600,
# 57600, 115200 bps): the round trip of 64-byte packets with one in flight
# (median, p99 (named max below COUNT=100, where it is the largest), the
# wire's own time from the bytes sent, their ratio), and on paced lines the
# rate of the drivers' path while their transmit ring holds bytes.
#   game_path_bench.sh BUILD_DIR [options]
#     DRIVERS="ipxlink netdoom2"  SPEEDS="0 57600"  IDLES="1 0"
#     COUNT=200 SIZE=64  BUSY=N (N busy loops beside)  PIN=0,1 (taskset)
#     SERVER_PORT=N: the server listens there (default: a free port)
#     HOP_TRACE=DIR: each case also leaves DIR/DRIVER-LINE-GAME.trace (every
#     hop stamped, host/hop_trace.h) and prints where a one-way trip's time
#     goes (bench/hop_trace_report.py).
# Prints one line per case; not a test.
set -euo pipefail
build=$(cd "$1" && pwd)
pc=$build/bin/pc
server=$build/bin/korvane-server
progs=$build/tests/dos/ipx
game=$build/bench/PINGGAME.EXE
for f in "$pc" "$server" "$build/bin/linebox"; do
  [ -x "$f" ] || { echo "missing: $f"; exit 1; }
done
# The DOS programs are stubs, not host executables.
for f in "$game" "$progs/IPXSTA.EXE" "$progs/KORVANE.EXE"; do
  [ -f "$f" ] || { echo "missing: $f"; exit 1; }
done
DRIVERS=${DRIVERS:-ipxlink ipxwar2 ipxquake netdoom netdoom2}
SPEEDS=${SPEEDS:-0 9600 57600 115200}
IDLES=${IDLES:-1 0}
# 200 round trips: the 99th percentile is one, not the largest.
COUNT=${COUNT:-200}
SIZE=${SIZE:-64}
BUSY=${BUSY:-0}
server_port=${SERVER_PORT:-0}
pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")

work=$(mktemp -d)
server_pid=
pids=()
busy=()
cleanup() {
  for p in "${pids[@]}" "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}
for ((i = 0; i < BUSY; i++)); do
  (while :; do :; done) &
  busy+=($!)
done

unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO PC_COM2 PC_COM3 PC_COM4 PC_CLOCK PC_PHONEBOOK
for v in $(env | sed -n 's/^\(KORVPC_[A-Z_]*\)=.*/\1/p'); do unset "$v"; done
export PC_DISPLAY=headless PC_LINEBOX_IDLE=3 PC_LINEBOX_BIN=$build/bin/linebox
. "$(dirname "$0")/../tests/e2e/two_players.sh"

# The receive markers of stations 0 and 1 (B0h C0h, B1h C1h, + 3A5Ch).
markers=(FB0C FC0D)

# driver_line DRIVER STATION BPS: the driver's command line up to the game.
driver_line() {
  local d=$1 st=$2 rate=$3
  case $d in
  ipxlink | ipxwar2 | ipxquake) echo "${d^^} 3F8 4 $rate $st ${markers[$st]} PINGGAME" ;;
  netdoom) echo "NETDOOM 3F8 4 $rate $st 2 ${markers[$st]} PINGGAME" ;;
  netdoom2) echo "NETDOOM2 3F8 4 $rate $st 2 1 0 ${markers[$st]} PINGGAME" ;;
  esac
}
# Bytes a driver adds to a packet on the line: marker, header and sum; ipxquake
# also carries the two sockets.
overhead() { [ "$1" = ipxquake ] && echo 13 || echo 9; }
# The other station as the game names it.
peer_of() {
  local d=$1 st=$2
  case $d in
  netdoom) [ "$st" = 0 ] && echo 2 || echo 1 ;;
  netdoom2) echo 1 ;;
  *) echo $((1 - st)) ;;
  esac
}

n=0
one_case() {
  local d=$1 bps=$2 idle=$3
  n=$((n + 1))
  local w=$work/$n
  mkdir -p "$w"
  local trace=
  if [ -n "${HOP_TRACE:-}" ]; then
    mkdir -p "$HOP_TRACE"
    trace=$(cd "$HOP_TRACE" && pwd)/$d-$bps-$idle.trace
    rm -f "$trace"
  fi
  KORV_HOP_TRACE=$trace work=$w start_server "p0$n:pw0" "p1$n:pw1" >/dev/null
  local mode=ipx pacing=on rate=$bps
  case $d in netdoom*) mode=net ;; esac
  # A rate is 16-bit: 0 stands for 115200.
  [ "$bps" = 0 ] && { pacing=off; rate=57600; }
  [ "$bps" = 115200 ] && rate=0
  pids=()
  for st in 0 1; do
    local role=echo
    [ "$st" = 0 ] && role=ping
    mkdir -p "$w/c$st" "$w/lb$st"
    chmod 700 "$w/lb$st"
    cp "$game" "$progs/IPXSTA.EXE" "$progs/KORVANE.EXE" "$build/dist/${d^^}.EXE" "$w/c$st/"
    printf 'wait 600000\n' >"$w/c$st.keys"
    local args="$mode $role $COUNT $SIZE $idle $(overhead "$d") $bps 10 $(peer_of "$d" "$st")"
    # ipxquake starts the game on station 1 once station 0 has reached Quake's socket.
    [ "$d" = ipxquake ] && args="$args 9065"
    KORV_HOP_TRACE=$trace PC_INPUT=$w/c$st.keys PC_DRIVE_C=$w/c$st PC_COM1=direct:127.0.0.1:$port PC_COM1_PACING=$pacing \
      PC_LINEBOX_DIR=$w/lb$st timeout 600 "${pin[@]}" "$pc" \
      "C:\\IPXSTA $rate p$st$n pw$st $(driver_line "$d" "$st" "$rate") $args" >"$w/c$st.out" 2>&1 &
    pids+=($!)
    if [ "$st" = 0 ]; then work=$w wait_for "login pseudo=\"p0$n\" accepted" 1 30; fi
  done
  wait "${pids[0]}" || true
  wait "${pids[1]}" || true
  pids=()
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
  local rtt rate_line
  rtt=$(grep -a 'PINGGAME: rtt' "$w/c0.out" | sed 's/.*PINGGAME: rtt //' || true)
  rate_line=$(grep -a 'PINGGAME: rate' "$w/c0.out" | sed 's/.*PINGGAME: rate //' || true)
  local speed=$bps
  [ "$bps" = 0 ] && speed=unpaced
  printf '%-9s %-8s %-7s %s %s\n' "$d" "$speed" "$([ "$idle" = 1 ] && echo idle || echo busy)" \
    "${rtt:-NO RESULT}" "$rate_line"
  [ -n "$rtt" ] || { [ -n "${KEEP:-}" ] && echo "  kept: $w"; } || true
  if [ -n "$trace" ] && [ -f "$trace" ]; then python3 "$(dirname "$0")/hop_trace_report.py" "$trace" | sed 's/^/    /'; fi
}

extra=
[ "$BUSY" != 0 ] && extra=", $BUSY busy loops"
[ -n "${PIN:-}" ] && extra="$extra, pinned to $PIN"
echo "driver    line     game    round trip (us) / paced rate$extra"
for d in $DRIVERS; do
  for bps in $SPEEDS; do
    for idle in $IDLES; do
      one_case "$d" "$bps" "$idle"
    done
  done
done
