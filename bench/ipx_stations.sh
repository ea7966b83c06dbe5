# Sourced by the benchmarks of genuine DOS IPX programs in dosbox: behind the
# machine's bridge (two stations logged in to the reference server, each
# running IPXLINK) and on the emulator's own IPX server. Needs $build and
# $here (bench/); the files the benchmark needs beyond the common ones in the
# array need_more; PACING=on paces the lines at their 57600 bps. Sets work
# (removed at the end, with the processes in pids and dosbox_pids and the
# server), pc, server, progs, ipxt and e2e.
e2e=$here/../tests/e2e
pc=$build/bin/pc
server=$build/bin/korvane-server
progs=$build/tests/dos/ipx
ipxt=$build/tests/dos/IPXT.COM
for f in "$pc" "$server" "$progs/IPXSTA.EXE" "$progs/KORVANE.EXE" "$build/dist/IPXLINK.EXE" "$ipxt" \
  "${need_more[@]}"; do
  [ -f "$f" ] || { echo "missing: $f (build first)"; exit 1; }
done
. "$here/bench_work.sh"
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO PC_COM2 PC_COM3 PC_COM4 PC_CLOCK PC_PHONEBOOK
export PC_DISPLAY=headless PC_LINEBOX_IDLE=3 PC_LINEBOX_BIN=$build/bin/linebox PC_COM1_PACING=${PACING:-off}
# Both paths run dosbox at the same fixed speed (dosbox_station.sh uses it too).
export PC_DOSBOX=$e2e/dosbox_light.sh
. "$e2e/two_players.sh"
. "$e2e/dosbox_station.sh"

# bridge_station NAME PSEUDO STATION COMMAND: a machine in $work/NAME (its drive
# C) that logs in and runs IPXLINK, which runs COMMAND; its line box in
# $work/NAME-lb. Its pid is appended to pids.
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
