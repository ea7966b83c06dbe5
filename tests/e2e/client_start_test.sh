#!/usr/bin/env bash
# The client's start-up end to end on the machine: an installed client draws its
# lobby and quits on Escape; one that is not installed says so; Windows and a
# card that is not VGA stop it as the player expects.
set -euo pipefail
build=$1
pc=$build/bin/pc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO PC_COM1
export PC_DISPLAY=headless
. "$(dirname "$0")/lib.sh"

install() {  # drive directory, with or without the PATH line
  mkdir -p "$1/KORVANE" "$1/JEUX"
  cp "$build"/dist/* "$1/KORVANE/"
  if [ "$2" = yes ]; then printf 'PATH C:\\DOS;C:\\KORVANE\r\n' >"$1/AUTOEXEC.BAT"; fi
  # A player who has set everything up: no first-run questions.
  python3 - "$1/KORVANE/KORVANE.CFG" <<'PY'
import sys
rec = bytearray(477)
rec[0] = 6
def put(at, s): rec[at:at + len(s)] = s.encode()
put(1, "0140000001"); put(22, "0140000002"); put(43, "Joueur"); put(103, "secret")
rec[61] = 1; rec[63] = 1; rec[93] = 1; rec[409] = 1; rec[411] = 0x80; rec[412] = 0x96
put(417, "AT&F"); put(458, "T"); put(460, "+++"); put(464, "ATH0")
open(sys.argv[1], "wb").write(rec)
PY
}

run() {  # script text; prints the machine's output; sets $status
  printf '%b' "$1" >"$work/script.txt"
  set +e
  PC_INPUT=$work/script.txt "$pc" "$2" >"$work/out.txt" 2>&1
  status=$?
  set -e
}

install "$work/c" yes
export PC_DRIVE_C=$work/c

# Installed: the lobby with its frame and "  LOCAL  ", and Escape ends with 0.
run 'wait-text "  LOCAL  " 15000\nwait-text "Liste des connect\xc3\xa9s" 1000\nscreenshot '"$work"'/lobby.png\nkey Escape\n' 'C:\KORVANE\KORVANE'
[ $status -eq 0 ] || { cat "$work/out.txt"; fail "installed client: status $status"; }
[ -s "$work/lobby.png" ] || fail "no screenshot of the lobby"

# Started from a directory that is not in PATH.
mkdir -p "$work/c/AILLEURS"
cp "$build/dist/KORVANE.EXE" "$work/c/AILLEURS/"
run 'wait-text "Tapez une touche pour continuer" 5000\nkey Enter\n' 'C:\AILLEURS\KORVANE'
[ $status -eq 0 ] || { cat "$work/out.txt"; fail "not installed: status $status"; }
grep -q "Korvanelle 1.3 n'est pas installé, éxécutez INSTALL" "$work/out.txt" || fail "no installation message: $(cat "$work/out.txt")"
grep -q "Tapez une touche pour continuer" "$work/out.txt" || fail "no key prompt"

# Under Windows: " Quitter" ends at once, " Continuer" goes on to the lobby.
PC_WINDOWS=enhanced run 'wait-text "Pour jouer en r\xc3\xa9seau, vous devez quitter Windows afin" 15000\nkey Enter\n' 'C:\KORVANE\KORVANE'
[ $status -eq 0 ] || { cat "$work/out.txt"; fail "Windows, Quitter: status $status"; }
PC_WINDOWS=enhanced run 'wait-text " Continuer" 15000\nkey Tab\nkey Enter\nwait-text "  LOCAL  " 10000\nkey Escape\n' 'C:\KORVANE\KORVANE'
[ $status -eq 0 ] || { cat "$work/out.txt"; fail "Windows, Continuer: status $status"; }

# Without VGA.
PC_VIDEO=ega run 'wait 100\n' 'C:\KORVANE\KORVANE'
[ $status -eq 0 ] || { cat "$work/out.txt"; fail "EGA: status $status"; }
grep -q "Ce logiciel nécessite une carte VGA." "$work/out.txt" || fail "no VGA message: $(cat "$work/out.txt")"
echo "1 passed, 0 failed"
