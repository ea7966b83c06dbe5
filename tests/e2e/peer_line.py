"""A player's side of the reference server's line, for the end-to-end peers:
the link frames and the login as a client speaks them."""
import socket
import sys
import time


def check(data):
    return (~sum((~b) & 0xFF for b in data)) & 0xFF


def frame(kind, payload=b""):
    header = bytes([kind, 0, len(payload) & 0xFF, len(payload) >> 8])
    out = b"\x02\x01" + bytes([kind, check(header)]) + header[2:]
    if payload:
        out += payload + bytes([check(payload)])
    return out


def log_in(port, pseudo, password, who):
    """Connects and logs in; returns the socket and what came after "Bon fun"."""
    s = socket.create_connection(("127.0.0.1", int(port)))
    seen = b""

    def wait_for(text):
        nonlocal seen
        deadline = time.time() + 60
        while text not in seen:
            if time.time() > deadline:
                sys.exit("%s: no %r from the server" % (who, text))
            s.settimeout(max(deadline - time.time(), 0.1))
            try:
                got = s.recv(4096)
            except socket.timeout:
                continue
            if not got:
                sys.exit("%s: the server hung up" % who)
            seen += got
        seen = seen[seen.index(text) + len(text):]

    wait_for(b"etablie")
    s.sendall(b"DIVEZEDIZO1.3\r")
    wait_for(b"bienvenue")
    s.sendall(frame(0xC7, pseudo.encode() + b"\r\x00"))
    wait_for(b"passe")
    s.sendall(frame(0xC7, password.encode() + b"\r\x00"))
    wait_for(b"Bon fun")
    s.settimeout(None)
    return s, seen
