#!/usr/bin/env bash
# The machine end to end with its demonstration program: keys, mouse and
# speaker reach it, the screenshot shows the expected picture, the window
# shows what the headless screenshot shows, and the pc command's exits.
set -euo pipefail
build=$1
source_dir=$2
pc=$build/bin/pc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c"
cp "$build/dist/DEMO.EXE" "$work/c/"
export PC_DRIVE_C=$work/c PC_DISPLAY=headless
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOW_CAPTURE
. "$(dirname "$0")/lib.sh"

cat >"$work/play.txt" <<'SCRIPT'
wait-text Korvanelle - le PC virtuel 30000
key Right
key Right
key Down
click 100 200
click 540 420
key Space
wait 150
SCRIPT

# The script runs out while the demo waits for a key: status 100.
set +e
PC_INPUT=$work/play.txt PC_SCREENSHOT=$work/headless.png "$pc" 'C:\DEMO' >"$work/out.txt" 2>&1
status=$?
set -e
[ $status -eq 100 ] || { cat "$work/out.txt"; fail "script run out: status $status, not 100"; }
golden=$source_dir/tests/e2e/golden/demo.png
check_golden "$work/headless.png" "$golden" "the demo's screen differs from $golden"

# The window shows the same picture, pixel for pixel. The X server is our own,
# on a display number it picks itself, so parallel runs never race for one.
if command -v Xvfb >/dev/null 2>&1; then
  Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
  wait_until 30 test -s "$work/display" || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
  set +e
  # The host's display libraries keep memory to the end; that is not ours.
  DISPLAY=:$(tr -d '\n' <"$work/display") \
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    PC_DISPLAY=sdl PC_SCALE=2 PC_INPUT=$work/play.txt PC_SCREENSHOT=$work/sdl.png \
    PC_WINDOW_CAPTURE=$work/window.png SDL_AUDIODRIVER=dummy \
    "$pc" 'C:\DEMO' >"$work/out.txt" 2>&1
  status=$?
  set -e
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  [ $status -eq 100 ] || { cat "$work/out.txt"; fail "window run: status $status"; }
  cmp -s "$work/window.png" "$work/headless.png" || fail "the window does not show the headless screen"
  cmp -s "$work/sdl.png" "$work/headless.png" || fail "the same script gave another screen in the window"
else
  fail "Xvfb is missing: the window cannot be compared (scripts/deps.sh installs xvfb)"
fi

# Escape ends the program with its own status 0.
printf 'wait-text Korvanelle - le PC virtuel 30000\nkey Escape\n' >"$work/quit.txt"
PC_INPUT=$work/quit.txt "$pc" 'C:\DEMO' >/dev/null 2>&1 || fail "Escape: status $?"

# A script line that cannot be read stops the run with its line number.
printf 'key Escape\nclick here\n' >"$work/bad.txt"
set +e
msg=$(PC_INPUT=$work/bad.txt "$pc" 'C:\DEMO' 2>&1)
status=$?
set -e
[ $status -eq 101 ] || fail "bad script line: status $status, not 101"
grep -q 'line 2' <<<"$msg" || fail "bad script line: no line number in: $msg"

# A text that never comes fails the run at its line.
printf 'wait-text Jamais 300\n' >"$work/never.txt"
set +e
msg=$(PC_INPUT=$work/never.txt "$pc" 'C:\DEMO' 2>&1)
status=$?
set -e
[ $status -eq 101 ] || fail "wait-text time-out: status $status"
grep -q 'line 1' <<<"$msg" || fail "wait-text time-out: no line number in: $msg"

# A setting that makes no sense stops pc with one line naming it.
set +e
msg=$(PC_DISPLAY=couleur "$pc" 'C:\DEMO' 2>&1)
status=$?
set -e
[ $status -ne 0 ] || fail "a bad PC_DISPLAY was accepted"
[ "$(wc -l <<<"$msg")" -eq 1 ] && grep -q 'PC_DISPLAY' <<<"$msg" || fail "bad setting message: $msg"

# A program that is not there.
set +e
"$pc" 'C:\NULLEPART' >"$work/out.txt" 2>&1
status=$?
set -e
[ $status -ne 0 ] || fail "a missing program ran"
echo "1 passed, 0 failed"
