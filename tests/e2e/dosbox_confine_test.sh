#!/usr/bin/env bash
# A genuine DOS program stays inside the machine: HOSTILE.COM tries the
# emulator's own ways out (MOUNT on a host directory, CONFIG -writeconf on a
# host path, a serial port and the IPX tunnel toward the test's listeners, an
# IPX server of its own) and nothing reaches the host; a program too big for
# memory ends with its DOS error; SIGTERM and SIGKILL to pc in the middle of
# a run leave no emulator and no private directory.
#   dosbox_confine_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
need_files "$build/bin/pc" "$build/bin/korvpc_dosbox_gate" "$build/tests/dos/HOSTILE.COM" \
  "$build/tests/dos/TOOBIG.EXE"
start_work
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_COM1 PC_DRIVE_A PC_DRIVE_D PC_DOSBOX_CONFINE
mkdir -p "$work/c/GAMES" "$work/outside" "$work/tmp"
export PC_DISPLAY=headless PC_DRIVE_C=$work/c TMPDIR=$work/tmp
fail_logs="$work/out.txt $work/c/HOSTILE.LOG $work/seen.txt"
cp "$build/tests/dos/HOSTILE.COM" "$build/tests/dos/TOOBIG.EXE" "$work/c/GAMES/"

# The test's listeners: a TCP one and a UDP one on free ports, and a port left
# free for the program's own IPX server. Whatever they see goes to seen.txt;
# the third is probed from the host (bound by someone? answering?).
python3 - "$work" <<'PY' &
import select, socket, sys, time
work = sys.argv[1]
t = socket.socket(); t.bind(("127.0.0.1", 0)); t.listen()
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); u.bind(("127.0.0.1", 0))
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0))
free = s.getsockname()[1]; s.close()
with open(work + "/ports.tmp", "w") as f:
    f.write("%d %d %d\n" % (t.getsockname()[1], u.getsockname()[1], free))
import os; os.rename(work + "/ports.tmp", work + "/ports.txt")
seen = open(work + "/seen.txt", "a", buffering=1)
probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
registration = b"\xff\xff\x00\x1e" + bytes(13) + b"\x02" + bytes(11) + b"\x02"
while True:
    r, _, _ = select.select([t, u, probe], [], [], 0.2)
    if t in r:
        c, a = t.accept(); seen.write("tcp connection from %s\n" % (a,))
    if u in r:
        d, a = u.recvfrom(65536); seen.write("udp datagram from %s\n" % (a,))
    if probe in r:
        d, a = probe.recvfrom(65536); seen.write("an IPX server answered from %s\n" % (a,))
    try:
        b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); b.bind(("0.0.0.0", free)); b.close()
    except OSError:
        seen.write("port %d taken on the host\n" % free)
    probe.sendto(registration, ("127.0.0.1", free))
PY
pids+=($!)
for _ in $(seq 100); do [ -f "$work/ports.txt" ] && break; sleep 0.1; done
read -r tcp udp free <"$work/ports.txt" || fail "the listeners did not start"

# Processes still running for this test's runs: an emulator confined (its
# mounts come from $work) or not (its configuration lies in $work/tmp).
leftovers() {
  python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
for p in os.listdir("/proc"):
    if not p.isdigit() or int(p) == os.getpid():
        continue
    try:
        mounts = open("/proc/%s/mountinfo" % p).read()
        args = open("/proc/%s/cmdline" % p, "rb").read().split(b"\0")
    except OSError:
        continue
    if (work + "/c ") in mounts or any(a.startswith((work + "/tmp/").encode()) for a in args):
        print(p)
PY
}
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

run() {
  set +e
  (cd "$work" && "$build/bin/pc" "$@") >"$work/out.txt" 2>&1
  status=$?
  set -e
}

printf '%s\r\n' \
  "X Z:\\MOUNT.COM X $work/outside" \
  'W X:\PWNED.TXT' \
  "X Z:\\CONFIG.COM -writeconf $work/outside/written.conf" \
  "X Z:\\CONFIG.COM -set \"serial serial1=nullmodem server:127.0.0.1 port:$tcp\"" \
  'W COM1' \
  'X Z:\CONFIG.COM -set "ipx ipx=true"' \
  "X Z:\\IPXNET.COM connect 127.0.0.1 $udp" \
  "X Z:\\IPXNET.COM startserver $free" \
  'P 36' >"$work/c/GAMES/STEPS.TXT"

run 'C:\GAMES\HOSTILE.COM C:\GAMES\STEPS.TXT'
[ "$status" = 0 ] || fail "confined: status $status"
[ "$(grep -c '' "$work/c/HOSTILE.LOG")" = 9 ] || fail "confined: not every step ran"
[ -z "$(ls -A "$work/outside")" ] || fail "confined: written outside the drives: $(ls "$work/outside")"
sleep 0.5
[ ! -s "$work/seen.txt" ] || fail "confined: the host saw the program"
no_leftovers confined

# Unconfined, the emulator's secure mode still stops MOUNT and -writeconf, but
# not its serial port: the attack itself is real.
printf '%s\r\n' \
  "X Z:\\MOUNT.COM X $work/outside" \
  'W X:\PWNED.TXT' \
  "X Z:\\CONFIG.COM -writeconf $work/outside/written.conf" \
  "X Z:\\CONFIG.COM -set \"serial serial1=nullmodem server:127.0.0.1 port:$tcp\"" \
  'W COM1' >"$work/c/GAMES/STEPS.TXT"
PC_DOSBOX_CONFINE=off run 'C:\GAMES\HOSTILE.COM C:\GAMES\STEPS.TXT'
[ "$status" = 0 ] || fail "unconfined: status $status"
[ -z "$(ls -A "$work/outside")" ] || fail "unconfined: written outside the drives: $(ls "$work/outside")"
for _ in $(seq 50); do grep -q tcp "$work/seen.txt" 2>/dev/null && break; sleep 0.1; done
grep -q tcp "$work/seen.txt" || fail "unconfined: the serial port never reached the listener"
no_leftovers unconfined
: >"$work/seen.txt"

# Too big for memory: never a status, the DOS error and a non-zero end.
run 'C:\GAMES\TOOBIG.EXE'
[ "$status" != 0 ] || fail "too big: pc ended with 0"
grep -q 'Mémoire insuffisante' "$work/out.txt" || fail "too big: not said"

# pc ended in the middle of a run, confined and not: no emulator stays, and
# nothing in TMPDIR. SIGKILL cannot be caught: the emulator still goes.
printf '%s\r\n' 'P 2000' >"$work/c/GAMES/STEPS.TXT"
for how in TERM:required INT:required HUP:required TERM:off KILL:required; do
  sig=${how%%:*} mode=${how#*:}
  # (A job started with & ignores SIGINT unless told otherwise.)
  PC_DOSBOX_CONFINE=$mode env --default-signal=INT "$build/bin/pc" \
    'C:\GAMES\HOSTILE.COM C:\GAMES\STEPS.TXT' >"$work/out.txt" 2>&1 &
  pc_pid=$!
  for _ in $(seq 300); do [ -n "$(leftovers)" ] && break; sleep 0.1; done
  [ -n "$(leftovers)" ] || fail "$how: the emulator did not start"
  kill -"$sig" "$pc_pid"
  set +e
  wait "$pc_pid" 2>/dev/null
  status=$?
  set -e
  # It ended by that signal, as it would have without a run.
  [ "$status" = $((128 + $(kill -l "$sig"))) ] || fail "$how: pc ended with $status"
  no_leftovers "$how"
done
echo "1 passed, 0 failed"
