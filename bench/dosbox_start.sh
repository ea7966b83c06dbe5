#!/usr/bin/env bash
# What the emulator's confinement costs a player: the whole run of a genuine
# DOS program that ends at once (pc's boot, the emulator's start, the program,
# the end), confined and unconfined, taken in turns so that both see the same
# machine. Reports the medians and their difference.
#   bench/dosbox_start.sh BUILD_DIR [RUNS]
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
n=${2:-21}
for f in "$build/bin/pc" "$build/bin/korvpc_dosbox_gate" "$build/tests/dos/DOSPROG.COM"; do
  [ -f "$f" ] || { echo "missing: $f (build first)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c"
cp "$build/tests/dos/DOSPROG.COM" "$work/c/"
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_COM1
export PC_DISPLAY=headless PC_DRIVE_C=$work/c
one() {
  local t0 t1
  t0=$(date +%s%N)
  PC_DOSBOX_CONFINE=$1 "$build/bin/pc" 'C:\DOSPROG.COM OUT.TXT 0' >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
one required >/dev/null
one off >/dev/null
: >"$work/required" && : >"$work/off"
for _ in $(seq "$n"); do
  one required >>"$work/required"
  one off >>"$work/off"
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
c=$(median "$work/required")
u=$(median "$work/off")
printf 'runs: %d each\nconfined:   median %d.%03d ms\nunconfined: median %d.%03d ms\ndifference: %d.%03d ms\n' \
  "$n" $((c / 1000)) $((c % 1000)) $((u / 1000)) $((u % 1000)) $(((c - u) / 1000)) $(((c - u) % 1000 < 0 ? -((c - u) % 1000) : (c - u) % 1000))
