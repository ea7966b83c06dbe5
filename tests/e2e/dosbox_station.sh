# Sourced by the scenarios that run genuine DOS programs in Debian's dosbox,
# headless: no window, no sound, the program's drive mounted as C.

# free_udp_port: a UDP port of 127.0.0.1 that nothing holds now.
free_udp_port() {
  python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# dosbox_conf FILE DIR NETLINE COMMAND: a configuration that mounts DIR as C,
# runs NETLINE (ipxnet ...) and COMMAND, and leaves.
dosbox_conf() {
  cat >"$1" <<CONF
[sdl]
output=surface
[cpu]
cycles=fixed 20000
[mixer]
nosound=true
[speaker]
pcspeaker=false
[midi]
mpu401=none
mididevice=none
[ipx]
ipx=true
[autoexec]
mount c "$2"
c:
$3
$4
exit
CONF
}

# dosbox_start NAME DIR NETLINE COMMAND: dosbox in the background, its output
# in $work/NAME.dosbox; its pid is appended to dosbox_pids.
dosbox_start() {
  dosbox_conf "$work/$1.conf" "$2" "$3" "$4"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=$work \
    timeout 150 dosbox -conf "$work/$1.conf" >"$work/$1.dosbox" 2>&1 &
  dosbox_pids+=($!)
}

# udp_wait_bound PORT: until a UDP socket holds that port (the emulator's IPX
# server, which says nothing while its output is buffered).
udp_wait_bound() {
  local hex deadline=$((SECONDS + 60))
  hex=$(printf ':%04X ' "$1")
  until grep -q "$hex" /proc/net/udp 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "nothing bound UDP port $1 after 60 s"
    sleep 0.1
  done
}
