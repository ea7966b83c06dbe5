#!/usr/bin/env bash
# End to end, headless: a new player's "Automatique" finds the line box modem
# behind a 16450 among other cards and saves its port; then the hardware test,
# a help topic and the about box from the menus; and, with no modem at all,
# the warning and the stored port kept.
#   detect_e2e.sh BUILD_DIR
# Screenshots and logs stay in BUILD_DIR/e2e/detect.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$build/e2e/detect
fail_word=FAIL
. "$(dirname "$0")/lib.sh"
install_client "$work"
trap 'echo "output in $work:"; ls "$work"/*.png 2>/dev/null || true' EXIT

unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO
export PC_DRIVE_C=$work/C PC_DISPLAY=headless
export PC_LINEBOX_DIR=$work/lb PC_LINEBOX_IDLE=5 PC_LINEBOX_BIN=$build/bin/linebox
# An 8250 with nothing behind it, the modem behind a 16450, a 16550A on a
# slave line, and COM4 away from its usual base.
export PC_COM1= PC_COM1_UART=8250 PC_COM2=modem PC_COM2_UART=16450
export PC_COM3= PC_COM3_IRQ=10 PC_COM4= PC_COM4_BASE=2A8 PC_COM4_IRQ=5

# run NAME SCRIPT
run() {
  printf '%s\n' "$2" > "$work/$1.txt"
  local status=0
  PC_INPUT=$work/$1.txt PC_SCREENSHOT=$work/$1-end.png "$build/bin/pc" 'C:\KORVANE\KORVANE' \
    >"$work/$1.out" 2>&1 || status=$?
  [ "$status" = 0 ] || fail_logs="$work/$1.out" fail "$1: pc ended with $status"
}
# port_words: the four port settings of KORVANE.CFG, as "port speed irq base".
port_words() {
  python3 -c 'import struct,sys; print(*struct.unpack_from("<4H", open(sys.argv[1],"rb").read(), 409))' \
    "$work/C/KORVANE/KORVANE.CFG"
}

first_run="wait-text \"Votre pseudo\" 10000
type \"Gaston\"
key Tab
type \"lagaffe\"
key Enter
key Enter
wait-text \"Automatique\" 10000
key Enter"

run found "$first_run
wait-text \"UART 16550A en 3E8h, IRQ 10\" 10000
screenshot $work/report.png
wait-text \"Modem sur COM2 à 38400 bauds\" 30000
key Enter
wait-text \"lectionnez un serveur\" 10000
key Enter
wait-text \"N'oubliez pas\" 10000
key Enter
key Alt+C
key t
wait-text \"COM 2: UART 16450 en 2F8h, IRQ 3\" 10000
wait-text \"COM ?: UART 16550A en 2A8h, IRQ 5\" 1000
wait-text \"SOURIS type PS/2 utilise IRQ 12\" 1000
screenshot $work/hardware.png
key Alt+A
key a
wait-text \"Créer une arène\" 10000
screenshot $work/help.png
key f
key Alt+S
key a
wait-text \"Version 1.3\" 10000
screenshot $work/about.png
key Enter
key Escape"
words=$(port_words)
[ "$words" = "2 38400 3 760" ] || fail "found: port settings $words, not COM2 38400 IRQ 3 2F8h"

# Nothing answers: the warning, and the stored port as it was.
rm -f "$work/C/KORVANE/KORVANE.CFG"
PC_COM2= PC_COM3_BASE=100 run none "$first_run
wait-text \"ATTENTION: Aucun modem détecté\" 30000
screenshot $work/none.png
key Enter
wait-text \"lectionnez votre modem\" 10000
key Enter
wait-text \"lectionnez un serveur\" 10000
key Enter
wait-text \"N'oubliez pas\" 10000
key Enter
key Escape"
words=$(port_words)
# The new configuration's own: COM1 at 38400 bits per second, usual IRQ and base.
[ "$words" = "1 38400 0 0" ] || fail "none: port settings $words, not the defaults"
echo "2 passed, 0 failed"
