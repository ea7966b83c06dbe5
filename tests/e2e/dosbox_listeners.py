#!/usr/bin/env python3
"""The host side that a genuine program in the emulator must never reach.

dosbox_listeners.py WORK: a TCP and a UDP listener on free ports of
127.0.0.1, and a free UDP port that the program is told to serve IPX on,
written as "TCP UDP FREE" to WORK/ports.txt. Whatever reaches the host is
appended to WORK/seen.txt: a connection, a datagram, an IPX server that
answers a registration sent to the free port, or that port taken on the host.
Runs until killed.
"""
import os
import select
import socket
import sys

work = sys.argv[1]
tcp = socket.socket()
tcp.bind(("127.0.0.1", 0))
tcp.listen()
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.bind(("127.0.0.1", 0))
spare = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
spare.bind(("127.0.0.1", 0))
free = spare.getsockname()[1]
spare.close()
with open(work + "/ports.tmp", "w") as f:
    f.write("%d %d %d\n" % (tcp.getsockname()[1], udp.getsockname()[1], free))
os.rename(work + "/ports.tmp", work + "/ports.txt")

seen = open(work + "/seen.txt", "a", buffering=1)
probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
# An IPX tunnel registration: socket 2, empty destination node.
registration = b"\xff\xff\x00\x1e" + bytes(13) + b"\x02" + bytes(11) + b"\x02"
while True:
    ready, _, _ = select.select([tcp, udp, probe], [], [], 0.2)
    if tcp in ready:
        conn, peer = tcp.accept()
        seen.write("tcp connection from %s\n" % (peer,))
        conn.close()
    if udp in ready:
        _, peer = udp.recvfrom(65536)
        seen.write("udp datagram from %s\n" % (peer,))
    if probe in ready:
        _, peer = probe.recvfrom(65536)
        seen.write("an IPX server answered from %s\n" % (peer,))
    try:
        taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        taken.bind(("0.0.0.0", free))
        taken.close()
    except OSError:
        seen.write("port %d taken on the host\n" % free)
    probe.sendto(registration, ("127.0.0.1", free))
