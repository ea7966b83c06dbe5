#!/usr/bin/env bash
# A player's installation: `cmake --install` to a prefix, then the player's
# command `korvanelle`, headless. The first run lays out drive C with the
# installer and asks the new player's settings; the user's phone book reaches
# the reference server; a second run keeps KORVANE.CFG, dials and logs in.
set -euo pipefail
build=$1
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; }
  if [ -n "${KORV_KEEP_WORK:-}" ]; then echo "output in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail_logs="$work/out.txt"
. "$(dirname "$0")/lib.sh"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.txt" 2>&1 ||
  { cat "$work/install.txt"; fail "cmake --install"; }
for f in bin/pc bin/linebox bin/korvane-server bin/korvanelle share/korvanelle/dist/KORVANE.EXE \
  share/korvanelle/dist/INSTALL.EXE share/korvanelle/phonebook.txt; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
progs=$(dirname "$(find "$prefix" -name korvpc-programs)")
[ -x "$progs/korvane" ] || fail "no host program korvane beside the list in $progs"
grep -qx korvane "$progs/korvpc-programs" || fail "korvane is not in the installed list"
# Installed without their debug information, most of a program's size.
for f in "$prefix/bin/pc" "$prefix/bin/linebox" "$progs/korvane"; do
  readelf -S "$f" | grep -q '\.debug_info' && fail "$f is installed with its debug information"
done
grep -q test "$progs/korvpc-programs" && fail "test programs are installed: $(cat "$progs/korvpc-programs")"
head -n 5 "$prefix/share/korvanelle/phonebook.txt" | grep -q '^0149267023 127.0.0.1:7023$' ||
  fail "the phone book does not start with the reference server's numbers"
grep -qi 'to add a number' "$prefix/share/korvanelle/phonebook.txt" || fail "the phone book says not how to add one"

# The player's environment: nothing of the build tree, nothing of the machine.
for v in $(env | sed -n 's/^\(PC_[A-Z0-9_]*\)=.*/\1/p') KORV_BUILD_DIR KORV_SOURCE_DIR; do unset "$v"; done
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
export PATH=$prefix/bin:/usr/bin:/bin
export PC_DISPLAY=headless PC_LINEBOX_DIR=$work/lb PC_LINEBOX_IDLE=2
mkdir -p "$HOME" "$work/lb"
chmod 700 "$work/lb"
cd "$HOME"
drive=$XDG_DATA_HOME/korvanelle/C
book=$XDG_CONFIG_HOME/korvanelle/phonebook.txt

korvanelle --help >"$work/help.txt" || fail "korvanelle --help"
for where in "$drive" "$book" "$prefix/share/korvanelle/dist"; do
  grep -qF "$where" "$work/help.txt" || fail "--help does not say where $where is: $(cat "$work/help.txt")"
done
# No display: the hint leads to a display that can show the client.
set +e
msg=$(env -u PC_DISPLAY -u DISPLAY -u WAYLAND_DISPLAY korvanelle 2>&1)
status=$?
set -e
[ $status -eq 1 ] && grep -q 'PC_DISPLAY=headless' <<<"$msg" && ! grep -q 'PC_DISPLAY=terminal' <<<"$msg" ||
  fail "no display: status $status, hint: $msg"
grep -qF 'Toutes les lignes sont occupées' "$work/help.txt" && grep -qF 'korvane-server --db' "$work/help.txt" ||
  fail "--help does not say what to start when every line is busy: $(cat "$work/help.txt")"

run() {  # script text; output in $work/out.txt, status in $status
  printf '%b' "$1" >"$work/script.txt"
  set +e
  PC_INPUT=$work/script.txt korvanelle >"$work/out.txt" 2>&1
  status=$?
  set -e
}

# First run: the installation, then the new player's settings (the first
# access point); in the lobby off line the player adds a game they own, which
# the service asks for before a call.
mkdir -p "$drive/JEUX/BLOOD"
run 'wait-text "Votre pseudo" 20000\ntype alice\nkey Tab\ntype e2epass1\nkey Enter\nwait 300\nkey Enter\nwait 300\nkey Tab\nkey Enter\nwait 300\nkey Enter\nwait 300\nkey Enter\nwait 300\nkey Down\nkey Enter\nwait 300\nkey Enter\nwait-text "N\x27oubliez pas" 5000\nkey Enter\nwait-text "  LOCAL  " 10000\nwait 500\nmouse 400 346\nwait 200\npress 400 346\nwait 300\nrelease 400 346\nwait 300\nclick 560 428\nwait-text "de Blood demo" 5000\ntype C:\\JEUX\\BLOOD\nkey Enter\nkey Enter\nwait 500\nkey Escape\n'
[ "$status" = 0 ] || [ "$status" = 100 ] || fail "first run: status $status"
grep -q "first run: installing" "$work/out.txt" || fail "the first run did not install"
if [ ! -f "$drive/KORVANE/KORVANE.EXE" ] || ! grep -q 'PATH %PATH%;C:\\KORVANE' "$drive/AUTOEXEC.BAT"; then
  fail "drive C is not laid out as the installer does"
fi
cfg=$drive/KORVANE/KORVANE.CFG
[ -f "$cfg" ] || fail "no KORVANE.CFG after the first run"
[ "$(od -A n -t u1 -j 61 -N 1 "$cfg" | tr -d ' ')" = 1 ] || fail "the game was not added to the list"
cmp -s "$book" "$prefix/share/korvanelle/phonebook.txt" || fail "the player's phone book is not the template"

# The player points the phone book at a server of their own.
db=$work/korvane.db
printf 'e2epass1\n' | korvane-server --db "$db" --hash-cost min adduser alice >/dev/null 2>&1
korvane-server --db "$db" --hash-cost min --listen 127.0.0.1:0 --log "$work/server.log" &
server_pid=$!
wait_until 60 grep -q listening "$work/server.log" || true
port=$(sed -n 's/.*listening on 127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$work/server.log" | head -1)
[ -n "$port" ] || fail "the server did not start: $(cat "$work/server.log")"
# The client dials either of the access point's two numbers.
sed -i "s/^\(014926702[34]\) 127\.0\.0\.1:7023$/\1 127.0.0.1:$port/" "$book"
[ "$(grep -c ":$port\$" "$book")" = 2 ] || fail "the phone book edit missed: $(head -5 "$book")"
cp "$cfg" "$work/cfg-before"

# Second run: no question, the same KORVANE.CFG; F9 dials and logs in (an
# account made without --credit can play).
run 'wait-text "  LOCAL  " 20000\nwait 500\nkey F9\nwait-text " ON LINE " 60000\nwait-text Bienvenue 20000\nwait-text alice 20000\nkey Shift+F9\nwait-text "  LOCAL  " 20000\n'
[ "$status" = 100 ] || fail "second run: status $status"
grep -q "first run" "$work/out.txt" && fail "the second run installed again"
# The player's settings are kept; only the player number (offset 59) is the
# server's to give.
settings() { head -c 59 "$1"; tail -c +62 "$1" | head -c 416; }
cmp -s <(settings "$cfg") <(settings "$work/cfg-before") || fail "KORVANE.CFG's settings changed"
[ "$(dd if="$cfg" bs=1 skip=43 count=5 2>/dev/null)" = alice ] || fail "KORVANE.CFG lost the pseudonym"
grep -q insuffisant "$work/server.log" && fail "the new account's credit is not enough to play"
echo "1 passed, 0 failed"
