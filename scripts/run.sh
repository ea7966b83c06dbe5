#!/usr/bin/env bash
# The main job: the client on the emulated PC, on a drive C laid out as after an
# installation (out/c). In a window when a display is there; otherwise headless,
# with a screenshot in out/screen.png.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/bin/pc ] || scripts/build.sh
if [ -x scripts/run-service.sh ]; then exec scripts/run-service.sh "$@"; fi
mkdir -p out/c/KORVANE
cp build/dist/* out/c/KORVANE/
printf 'PATH C:\\DOS;C:\\KORVANE\r\n' >out/c/AUTOEXEC.BAT
export PC_DRIVE_C=$PWD/out/c
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/pc 'C:\KORVANE\KORVANE'
fi
echo "No display here: running headless. To use a window, run this on a desktop,"
echo "or by hand: PC_DRIVE_C=$PWD/out/c build/bin/pc 'C:\\KORVANE\\KORVANE'"
printf 'wait-text "  LOCAL  " 10000\nwait 500\nscreenshot out/screen.png\n' >out/headless.txt
set +e
PC_DISPLAY=headless PC_INPUT=$PWD/out/headless.txt build/bin/pc 'C:\KORVANE\KORVANE'
status=$?
set -e
echo "Screenshot: out/screen.png (machine status $status)"
