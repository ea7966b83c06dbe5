# An X server of the scenario's own, for the window's tests; sourced after
# lib.sh and start_work. Xvfb picks its display number itself, so parallel runs
# never race for one; the window manager is what a desktop has (placement,
# frames, full screen).
#   start_x WIDTHxHEIGHT  exports DISPLAY; the server and the manager join $pids
start_x() {
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  local _
  for _ in $(seq 1 300); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
  export DISPLAY=:$(tr -d '\n' <"$work/display")
  openbox --sm-disable >"$work/wm.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  cat "$work/wm.log"
  fail "the window manager did not start"
}

# wait_for FILE [SECONDS]: a marker the machine's script writes (a screenshot).
wait_for() {
  local _
  for _ in $(seq 1 $((${2:-120} * 10))); do [ -s "$1" ] && return 0; sleep 0.1; done
  fail "$1 never came"
}

# window_id TITLE: the window of that title, once it is shown.
window_id() {
  local _ w
  for _ in $(seq 1 600); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  fail "no window named '$1'"
}

# geometry WINDOW: "X Y WIDTH HEIGHT" of its inside, on the screen.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

# click_pc WINDOW X Y: a left click on the PC's pixel X,Y (640x480 graphics),
# wherever the picture lies in the window as it is now.
click_pc() {
  local x y w h
  read -r x y w h < <(geometry "$1")
  read -r wx wy < <(python3 - "$w" "$h" "$2" "$3" <<'PY'
import sys
w, h, px, py = map(int, sys.argv[1:])
# The largest 4:3 rectangle inside the window, centred.
if w * 480 > h * 640:
    rh, rw = h, h * 640 // 480
else:
    rw, rh = w, w * 480 // 640
rx, ry = (w - rw) // 2, (h - rh) // 2
print(rx + (2 * px + 1) * rw // 1280, ry + (2 * py + 1) * rh // 960)
PY
)
  xdotool mousemove --window "$1" "$wx" "$wy" click 1
}
