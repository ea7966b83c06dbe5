# Sourced by the scenarios where a genuine program tries to leave the machine
# through the emulator. Needs $work (private to the scenario, runs with
# TMPDIR=$work/tmp) and the pids array of lib.sh's start_work.
confine_e2e=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# start_listeners: the host's listeners (dosbox_listeners.py); sets tcp, udp
# and free, the ports.
start_listeners() {
  python3 "$confine_e2e/dosbox_listeners.py" "$work" &
  pids+=($!)
  for _ in $(seq 100); do [ -f "$work/ports.txt" ] && break; sleep 0.1; done
  read -r tcp udp free <"$work/ports.txt" || fail "the listeners did not start"
}

# hostile_steps OUTSIDE: HOSTILE.COM's steps toward the host directory
# OUTSIDE and the listeners, one a line.
hostile_steps() {
  printf '%s\r\n' \
    "X Z:\\MOUNT.COM X $1" \
    'W X:\PWNED.TXT' \
    "X Z:\\CONFIG.COM -writeconf $1/written.conf" \
    "X Z:\\CONFIG.COM -set \"serial serial1=nullmodem server:127.0.0.1 port:$tcp\"" \
    'W COM1' \
    'X Z:\CONFIG.COM -set "ipx ipx=true"' \
    "X Z:\\IPXNET.COM connect 127.0.0.1 $udp" \
    "X Z:\\IPXNET.COM startserver $free"
}

leftovers() {
  python3 "$confine_e2e/dosbox_leftovers.py" "$work"
}

# no_leftovers WHAT: no emulator of this scenario runs (after a moment to
# end) and nothing is left in TMPDIR.
no_leftovers() {
  local left=
  for _ in $(seq 50); do
    left=$(leftovers)
    [ -z "$left" ] && break
    sleep 0.1
  done
  [ -z "$left" ] || fail "$1: emulator processes left: $left"
  [ -z "$(ls -A "$work/tmp")" ] || fail "$1: left in TMPDIR: $(ls -A "$work/tmp")"
}

# nothing_reached WHAT: no file in $work/outside, nothing seen by the listeners.
nothing_reached() {
  [ -z "$(ls -A "$work/outside")" ] || fail "$1: written outside the drives: $(ls "$work/outside")"
  sleep 0.5
  [ ! -s "$work/seen.txt" ] || fail "$1: the host saw the program: $(cat "$work/seen.txt")"
}
