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

. "$here/dosbox_confine.sh"
start_listeners

run() {
  set +e
  (cd "$work" && "$build/bin/pc" "$@") >"$work/out.txt" 2>&1
  status=$?
  set -e
}

{ hostile_steps "$work/outside"; printf 'P 36\r\n'; } >"$work/c/GAMES/STEPS.TXT"

run 'C:\GAMES\HOSTILE.COM C:\GAMES\STEPS.TXT'
[ "$status" = 0 ] || fail "confined: status $status"
[ "$(grep -c '' "$work/c/HOSTILE.LOG")" = 9 ] || fail "confined: not every step ran"
nothing_reached confined
no_leftovers confined

# Unconfined, the emulator's secure mode still stops MOUNT and -writeconf, but
# not its serial port: the attack itself is real.
hostile_steps "$work/outside" | head -5 >"$work/c/GAMES/STEPS.TXT"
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
