#!/usr/bin/env bash
# The machine's window as a player meets it, under an X server of the test's
# own: without a display pc says so and stops; the terminal display ends a run
# that goes into graphics mode; on a 1024x768 screen the client's window and
# its dialogs are on the screen, and clicks land on their buttons in a window
# the player resized and in full screen; the client's start-up writes nothing
# on the host's terminal; the installer's last screen stays until a key.
set -euo pipefail
build=$1
src=$2
pc=$build/bin/pc
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/xdisplay.sh"
start_work
need_files "$pc" "$build/dist/DEMO.EXE" "$build/dist/INSTALL.EXE"
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOW_CAPTURE PC_SCALE PC_COM1 PC_WINDOWS PC_VIDEO \
  SDL_VIDEODRIVER
export PC_DISPLAY=sdl SDL_AUDIODRIVER=dummy
# The host's display libraries keep memory to the end; that is not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
mkdir -p "$work/demo"
cp "$build/dist/DEMO.EXE" "$work/demo/"

# No display: one line naming the way out, and a bad setting's status, at once
# rather than a window nobody sees (the bound is only on a hang).
set +e
msg=$(env -u DISPLAY -u WAYLAND_DISPLAY PC_DRIVE_C="$work/demo" timeout 60 "$pc" 'C:\DEMO' 2>&1)
status=$?
set -e
[ $status -eq 2 ] || fail "no display: status $status: $msg"
[ "$(wc -l <<<"$msg")" -eq 1 ] && grep -q 'PC_DISPLAY=headless' <<<"$msg" ||
  fail "no display: the line does not name PC_DISPLAY=headless: $msg"

# The terminal display cannot show graphics mode: the run ends with a line
# saying so instead of waiting for keys at a screen nobody sees.
set +e
msg=$(PC_DISPLAY=terminal PC_DRIVE_C="$work/demo" python3 - "$pc" 'C:\DEMO' <<'PY'
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
out, end = b"", time.time() + 60
while time.time() < end:
    if not select.select([fd], [], [], 0.5)[0]:
        continue
    try:
        data = os.read(fd, 4096)
    except OSError:  # the program has ended: its side of the terminal is closed
        break
    if not data:
        break
    out += data
sys.stdout.write(out.decode("utf-8", "replace"))
if time.time() >= end:
    os.kill(pid, 9)
    sys.exit(124)
sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
PY
)
status=$?
set -e
[ $status -eq 2 ] || fail "terminal and graphics: status $status: $msg"
grep -q 'cannot show the graphics mode' <<<"$msg" || fail "terminal and graphics: no line: $msg"

start_x 1024x768

# The client, set up, in a window of the size the screen allows.
install_client "$work/k"
printf 'secret\n' | python3 "$src/scripts/make-cfg.py" "$work/k/C/KORVANE/KORVANE.CFG" Joueur \
  0140000001 0140000002
cat >"$work/client.txt" <<SCRIPT
wait-text "  LOCAL  " 30000
screenshot $work/lobby.png
wait-text "A propos de KORVANELLE" 60000
screenshot $work/menu.png
wait-text "Version 1.3" 60000
screenshot $work/about.png
wait-text "En cas de Problème" 60000
screenshot $work/help.png
SCRIPT
PC_DRIVE_C=$work/k/C PC_INPUT=$work/client.txt "$pc" 'C:\KORVANE\KORVANE' >"$work/client.out" 2>&1 &
client=$!
pids+=("$client")
w=$(window_id Korvanelle)
wait_for "$work/lobby.png"
read -r x y ww wh < <(geometry "$w")
read -r left right top bottom < <(xprop -id "$w" _NET_FRAME_EXTENTS | tr -d ',' |
  awk '{print $3, $4, $5, $6}')
[ "$ww" -eq 640 ] && [ "$wh" -eq 480 ] || fail "window of ${ww}x$wh on a 1024x768 screen"
[ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] && [ $((x + ww + right)) -le 1024 ] &&
  [ $((y + wh + bottom)) -le 768 ] || fail "the window at $x,$y (${ww}x$wh) leaves the screen"
xdotool windowactivate --sync "$w"

# As it opened: the menu "Système".
click_pc "$w" 20 5
wait_for "$work/menu.png"
# Resized by the player, taller than 4:3: the menu's first item.
xdotool windowsize --sync "$w" 900 800
click_pc "$w" 100 22
wait_for "$work/about.png"
# Full screen (Alt+Enter): the about box's OK, then the menu "Aide".
xdotool key alt+Return
for _ in $(seq 1 300); do
  read -r _ _ ww wh < <(geometry "$w")
  [ "$ww" = 1024 ] && [ "$wh" = 768 ] && break
  sleep 0.1
done
[ "$ww" = 1024 ] && [ "$wh" = 768 ] || fail "Alt+Enter: the window is ${ww}x$wh, not the screen"
click_pc "$w" 478 447
click_pc "$w" 305 7
wait_for "$work/help.png"
set +e
wait "$client"
status=$?
set -e
[ $status -eq 100 ] || { cat "$work/client.out"; fail "client in a window: status $status"; }
# What the client's start-up says in text mode ("del tmp*.$$$") was the window's.
[ ! -s "$work/client.out" ] || fail "the windowed client wrote on the terminal: $(cat "$work/client.out")"

# closes_on_key KEY DRIVE LINE: the program ends on the key, and its window
# closes at once (a window that stayed would hold it to the time-out).
closes_on_key() {
  local p status
  PC_DRIVE_C=$2 timeout 120 "$pc" "$3" >"$work/closes.out" 2>&1 &
  p=$!
  pids+=("$p")
  w=$(window_id Korvanelle)
  xdotool windowactivate --sync "$w"
  xdotool key "$1"
  set +e
  wait "$p"
  status=$?
  set -e
  [ $status -eq 0 ] || { cat "$work/closes.out"; fail "$3, then $1: status $status"; }
}
# A program that leaves an empty screen (the demonstration's text mode, its
# cursor aside).
closes_on_key Escape "$work/demo" 'C:\DEMO'
# One that waited for a key on its last screen: the client that is not
# installed says so, and the player's key ends it.
mkdir -p "$work/k/C/AILLEURS"
cp "$build/dist/KORVANE.EXE" "$work/k/C/AILLEURS/"
closes_on_key Return "$work/k/C" 'C:\AILLEURS\KORVANE'

# The installer as the README starts it: its last screen stays until a key.
mkdir -p "$work/inst"
PC_DRIVE_A=$build/dist PC_DRIVE_C=$work/inst "$pc" 'A:\INSTALL' >"$work/install.out" 2>&1 &
installer=$!
pids+=("$installer")
w=$(window_id Korvanelle)
xdotool windowactivate --sync "$w"
xdotool key Return
window_id 'a key closes' >/dev/null
[ -e "$work/inst/KORVANE/KORVANE.EXE" ] || fail "the installer holds its screen before the copy"
kill -0 "$installer" 2>/dev/null || fail "the installer's window closed by itself"
xdotool key space
set +e
wait "$installer"
status=$?
set -e
[ $status -eq 0 ] || { cat "$work/install.out"; fail "installer: status $status"; }
echo "1 passed, 0 failed"
