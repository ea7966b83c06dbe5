#!/usr/bin/env bash
# The installer end to end: from a floppy in A: into a directory typed by the
# player, the PATH line that lets the machine find KORVANE at the next boot,
# and the ways an installation is refused or stopped without harm.
set -euo pipefail
build=$1
source_dir=$2
pc=$build/bin/pc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset PC_INPUT PC_SCREENSHOT PC_SETTINGS PC_WINDOWS PC_VIDEO PC_COM1 PC_DRIVE_A PC_DRIVE_C PC_DRIVE_D
export PC_DISPLAY=headless
. "$(dirname "$0")/lib.sh"

autoexec=$'@ECHO OFF\r\nPROMPT $P$G\r\nPATH C:\\DOS\r\n'
fresh() {  # a floppy with the distribution, an empty second disk, a boot disk
  rm -rf "$work/a" "$work/c" "$work/d"
  mkdir -p "$work/a" "$work/c" "$work/d"
  cp "$build"/dist/* "$work/a/"
  printf '%s' "$autoexec" >"$work/c/AUTOEXEC.BAT"
}
export PC_DRIVE_A=$work/a PC_DRIVE_C=$work/c PC_DRIVE_D=$work/d

run() {  # script text, command line; output in $work/out.txt, status in $status
  printf '%b' "$1" >"$work/script.txt"
  set +e
  PC_INPUT=$work/script.txt "$pc" "${@:2}" >"$work/out.txt" 2>&1
  status=$?
  set -e
}
said() { grep -qF -- "$1" "$work/out.txt"; }

# Into D:\JEUX\KORVANE\, typed the way a player might.
fresh
run 'wait-text " INSTALLATION DE KORVANELLE " 5000\nscreenshot '"$work"'/menu.png\nkey Tab\nkey Enter\ntype d:/jeux//korvane/\nkey Enter\nwait-text "D:\\JEUX\\KORVANE\\ " 3000\nkey Tab\nkey Enter\n' 'A:\INSTALL'
[ $status -eq 0 ] || { cat "$work/out.txt"; fail "installation: status $status"; }
golden=$source_dir/tests/e2e/golden/install_menu.png
check_golden "$work/menu.png" "$golden" "the installer's menu differs from $golden"
for f in "$build"/dist/*; do
  cmp -s "$f" "$work/d/JEUX/KORVANE/$(basename "$f")" || fail "$(basename "$f") not copied"
done
[ "$(cat "$work/c/AUTOEXEC.BAT")" = "$autoexec"$'\r\nPATH %PATH%;D:\\JEUX\\KORVANE\\\r' ] ||
  fail "AUTOEXEC.BAT: $(od -c "$work/c/AUTOEXEC.BAT")"
cmp -s "$work/c/AUTOEXEC.KRV" <(printf '%s' "$autoexec") || fail "no backup of AUTOEXEC.BAT"
said "Le fichier C:\\AUTOEXEC.BAT à été modifié" || fail "no word of AUTOEXEC.BAT: $(cat "$work/out.txt")"
said "Auparavant une copie à été faite dans C:\\AUTOEXEC.KRV" || fail "no word of the backup"
said "Eteignez et redémarrez votre ordinateur, puis tapez: KORVANE (sous MS-DOS)" || fail "no closing line"

# After the reboot the client is found along the PATH and thinks itself installed.
run 'wait-text "Choisissez un Pseudo" 15000\nkey Escape\nkey Escape\nwait 200\n' KORVANE
said "n'est pas installé" && fail "the client does not see its installation"
said "Commande ou nom de fichier incorrect" && fail "KORVANE is not on the PATH"
[ $status -le 100 ] || { cat "$work/out.txt"; fail "client after installation: status $status"; }

# A second installation adds the line again and keeps the first backup.
printf 'REM changed\r\n' >>"$work/c/AUTOEXEC.BAT"
run 'wait-text " INSTALLATION DE KORVANELLE " 5000\nkey Enter\n' 'A:\INSTALL'
[ $status -eq 0 ] || fail "second installation: status $status"
[ "$(grep -c 'PATH %PATH%;' "$work/c/AUTOEXEC.BAT")" -eq 2 ] || fail "second PATH line missing"
grep -q 'REM changed' "$work/c/AUTOEXEC.BAT" || fail "the player's lines were lost"
cmp -s "$work/c/AUTOEXEC.KRV" <(printf '%s' "$autoexec") || fail "the first backup was replaced"
[ -f "$work/c/KORVANE/KORVANE.EXE" ] || fail "nothing in C:\\KORVANE"
said "Auparavant" && fail "a backup claimed the second time"

# Escape leaves the disks as they were; a drive that is not there is refused.
fresh
run 'wait-text " INSTALLATION DE KORVANELLE " 5000\nkey Tab\nkey Enter\ntype q:\\korvane\nkey Enter\nkey Tab\nkey Enter\nwait-text "Le lecteur destination Q: est indisponible" 3000\nkey Escape\n' 'A:\INSTALL'
[ $status -eq 2 ] || { cat "$work/out.txt"; fail "cancelled: status $status"; }
[ -z "$(ls "$work/d")" ] && [ "$(ls "$work/c")" = AUTOEXEC.BAT ] || fail "a cancelled installation changed the disks"
cmp -s "$work/c/AUTOEXEC.BAT" <(printf '%s' "$autoexec") || fail "a cancelled installation changed AUTOEXEC.BAT"

# A directory name that the copy command or the PATH line would read as more.
run 'wait-text " INSTALLATION DE KORVANELLE " 5000\nkey Tab\nkey Enter\ntype \\a c:\\x\nkey Enter\nkey Tab\nkey Enter\nwait-text "invalide" 3000\nkey Escape\n' 'A:\INSTALL'
[ $status -eq 2 ] || fail "bad directory: status $status"
said 'Répertoire \A C:\X invalide' || fail "no word of the bad directory: $(cat "$work/out.txt")"
[ "$(ls "$work/c")" = AUTOEXEC.BAT ] || fail "a bad directory changed C:"

# A disk too small for the programs: no installation announced, AUTOEXEC.BAT untouched.
# (The programs are small stubs: a large file on the floppy fills the disk.)
head -c 2097152 /dev/zero >"$work/a/GROS.DAT"
(
  trap '' XFSZ
  ulimit -f 1024
  run 'wait-text " INSTALLATION DE KORVANELLE " 5000\nkey Enter\n' 'A:\INSTALL'
  echo "$status" >"$work/full.status"
)
[ "$(cat "$work/full.status")" -eq 3 ] || { cat "$work/out.txt"; fail "full disk: status $(cat "$work/full.status")"; }
said "Les fichiers n'ont pas pu être copiés dans C:\\KORVANE" || fail "no word of the failed copy: $(cat "$work/out.txt")"
said "Eteignez" && fail "a failed copy announced as an installation"
cmp -s "$work/c/AUTOEXEC.BAT" <(printf '%s' "$autoexec") || fail "a failed copy changed AUTOEXEC.BAT"
[ ! -e "$work/c/AUTOEXEC.KRV" ] || fail "a failed copy made a backup"

# Windows stops the installer, unless it is started with W.
PC_WINDOWS=enhanced run 'wait-text "Tapez une touche pour continuer" 5000\nkey Enter\n' 'A:\INSTALL'
[ $status -eq 1 ] || fail "under Windows: status $status"
said "Vous devez quitter Windows pour installer et utiliser KORVANE" || fail "no Windows message"
said '"Redémarrer l'"'"'ordinateur en mode MS-DOS"' || fail "Windows message incomplete"
PC_WINDOWS=enhanced run 'wait-text " INSTALLATION DE KORVANELLE " 5000\nkey Escape\n' 'A:\INSTALL' W
[ $status -eq 2 ] || fail "under Windows with W: status $status"
echo "1 passed, 0 failed"
