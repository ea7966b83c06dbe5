#!/usr/bin/env python3
"""The reference server against a hostile player and a crowd, over loopback.

abuse_e2e.py BUILD_DIR CASE: starts korvane-server with the case's settings,
drives it with raw TCP callers that speak as the client does (with the
client's waits), and checks that honest players keep their calls and their
answers in time, that memory and disk stay bounded, and that the log says
what happened once. Every case is bounded in callers and in time."""
import errno
import os
import re
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_line import frame  # noqa: E402

UNIT = 50 / 18.2065  # the client's wait unit, in seconds
HONEST = "127.0.0.2"  # honest players call from another loopback address


def opx(dest, payload, source=0):
    """An OPX frame behind the common send marker."""
    length = len(payload) + 7
    header = bytes([length & 0xFF, length >> 8, (source << 4) | dest, length & 0xFF])
    header += bytes([(~sum((~b) & 0xFF for b in header)) & 0xFF])
    total = sum(payload) & 0xFFFF
    return b"\x8d\xd1" + header + payload + bytes([total & 0xFF, total >> 8])


def fail(text):
    sys.exit("FAIL: " + text)


class Server:
    def __init__(self, build, settings, accounts=(), log_path=None, stderr=None):
        self.dir = tempfile.mkdtemp(prefix="korv_abuse_")
        self.exe = os.path.join(build, "bin", "korvane-server")
        self.db = os.path.join(self.dir, "korvane.db")
        self.log_path = log_path or os.path.join(self.dir, "server.log")
        self.uploads = os.path.join(self.dir, "uploads")
        base = {"listen": "127.0.0.1:0", "db": self.db, "log_file": self.log_path,
                "upload_dir": self.uploads}
        base.update(settings)
        self.config = os.path.join(self.dir, "server.conf")
        with open(self.config, "w") as f:
            for k, v in base.items():
                f.write("%s = %s\n" % (k, v))
        for pseudo, password in accounts:
            subprocess.run([self.exe, "--config", self.config, "--hash-cost", "min", "adduser",
                            pseudo, "--credit", "10"], input=password + "\n", text=True,
                           check=True, capture_output=True, timeout=60)
        self.proc = subprocess.Popen([self.exe, "--config", self.config], stderr=stderr,
                                     preexec_fn=lambda: os.umask(0o022))
        self.port = None
        end = time.monotonic() + 60
        while self.port is None:
            if time.monotonic() > end or self.proc.poll() is not None:
                fail("the server did not start")
            for line in self.log().splitlines():
                if " listening on " in line:
                    self.port = int(line.rsplit(" ", 1)[1])
            time.sleep(0.05)

    def log(self):
        text = ""
        for p in (self.log_path + ".1", self.log_path):
            try:
                with open(p, errors="replace") as f:
                    text += f.read()
            except FileNotFoundError:
                pass
        return text

    def count(self, text):
        return self.log().count(text)

    def wait_log(self, text, limit=30):
        end = time.monotonic() + limit
        while text not in self.log():
            if time.monotonic() > end:
                fail("the log never said %r" % text)
            time.sleep(0.05)

    def rss_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        self.proc.terminate()
        try:
            status = self.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = "hung"
        subprocess.run(["rm", "-rf", self.dir])
        if status != 0:
            fail("the server stopped with status %s" % status)


class Caller:
    """One call, speaking as the client does."""

    def __init__(self, port, source=None, rcvbuf=None):
        self.s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            self.s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        if source:
            self.s.bind((source, 0))
        self.s.settimeout(30)
        self.s.connect(("127.0.0.1", port))
        self.s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.seen = b""
        self.closed = False

    def send(self, data):
        try:
            self.s.sendall(data)
            return True
        except OSError:
            self.closed = True
            return False

    def fill(self, limit):
        if self.closed:
            return False
        self.s.settimeout(max(limit, 0.01))
        try:
            got = self.s.recv(65536)
        except socket.timeout:
            return False
        except OSError:
            got = b""
        if not got:
            self.closed = True
            return False
        self.seen += got
        return True

    def wait_for(self, texts, limit):
        """The first of the texts to come within the limit, or None."""
        end = time.monotonic() + limit
        while True:
            found = [(self.seen.find(t), t) for t in texts if t in self.seen]
            if found:
                at, t = min(found)
                self.seen = self.seen[at + len(t):]
                return t
            left = end - time.monotonic()
            if left <= 0 or not self.fill(left):
                if left <= 0 or self.closed:
                    return None

    def is_closed(self, limit):
        end = time.monotonic() + limit
        while not self.closed and time.monotonic() < end:
            self.seen = b""
            self.fill(end - time.monotonic())
        return self.closed

    def login(self, pseudo, password):
        """The client's login with its waits: the answer, or what went wrong."""
        self.wait_for([b"etablie"], 1 * UNIT + 30)  # its result is not used; bound on a hang
        for _ in range(4):
            self.send(b"DIVEZEDIZO" + b"1.3" + b"\r")
            if self.wait_for([b"bienvenue", b"etablie"], 10 * UNIT) == b"bienvenue":
                break
        else:
            return "no bienvenue"
        for _ in range(4):
            self.send(frame(0xC7, pseudo.encode() + b"\r\x00"))
            if self.wait_for([b"passe"], 3 * UNIT):
                break
        else:
            return "no passe"
        self.send(frame(0xC7, password.encode() + b"\r\x00"))
        answer = self.wait_for([b"Bon fun", b"incorrect", b"insuffisant"], 5 * UNIT)
        if answer is None:
            return "closed" if self.closed else "answer late"
        self.wait_for([b"\r\n"], 1)
        return answer.decode()

    def close(self):
        self.s.close()


def in_threads(n, work):
    results = [None] * n

    def run(i):
        try:
            results[i] = work(i)
        except Exception as e:  # a caller's failure is its result
            results[i] = "error: %r" % e

    threads = [threading.Thread(target=run, args=(i,)) for i in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(300)
    return results


def logged_in(srv, pseudo, password, source=HONEST, **kw):
    c = Caller(srv.port, source, **kw)
    answer = c.login(pseudo, password)
    if answer != "Bon fun":
        fail("%s: %s" % (pseudo, answer))
    return c


# 1. Players flood game reports; slow readers keep their calls.
def case_flood(build):
    readers = [("lent%d" % i, "pw%d" % i) for i in range(5)]
    chatters = [("bavard%d" % i, "pw%d" % i) for i in range(3)]
    srv = Server(build, {"out_soft_limit": 4096, "out_hard_limit": 65536, "flood_close_s": 3,
                         "send_buffer": 4096},
                 readers + chatters + [("flot", "flotpw")])
    try:
        slow = [logged_in(srv, p, w, rcvbuf=2048) for p, w in readers]
        chatty = [logged_in(srv, p, w) for p, w in chatters]
        flooder = logged_in(srv, "flot", "flotpw", source="127.0.0.1")
        pace = [0.25]  # seconds between reads of 64 bytes: 256 bytes a second
        stop = threading.Event()

        def read_slowly(c):
            while not stop.is_set() and not c.closed:
                c.s.settimeout(0.05)
                try:
                    if not c.s.recv(64):
                        c.closed = True
                except socket.timeout:
                    pass
                except OSError:
                    c.closed = True
                time.sleep(pace[0])

        threads = [threading.Thread(target=read_slowly, args=(c,)) for c in slow]
        for t in threads:
            t.start()
        report = frame(0xC1, bytes([2, 1, 2]))
        # Within their budget, three players send more than the readers take.
        end = time.monotonic() + 12
        while time.monotonic() < end:
            for c in chatty:
                c.send(report)
                while c.fill(0.001):
                    c.seen = b""
            time.sleep(0.05)
        if any(c.closed for c in chatty) or "hang-up flooding" in srv.log():
            fail("a player within its budget was hung up")
        # Readers catch up: what they were not sent is sent again whole.
        pace[0] = 0
        srv.wait_log("lists sent again after updates dropped")
        pace[0] = 0.25
        # One player floods past its budget.
        sent = 0
        end = time.monotonic() + 20
        peak = 0
        while time.monotonic() < end and flooder.send(report * 64):
            sent += 64
            peak = max(peak, srv.rss_kb())
        stop.set()
        for t in threads:
            t.join()
        if not flooder.is_closed(15):
            fail("the flooder was never stopped (%d reports sent)" % sent)
        srv.wait_log("hang-up flooding")
        if srv.count("hang-up flooding") != 1 or srv.count("frames-over-budget-dropped") != 1:
            fail("the flood is not told once:\n" + srv.log())
        if peak > 200 * 1024:
            fail("the server grew to %d KiB" % peak)
        # Every slow reader still has its call and its lobby.
        for i, c in enumerate(slow):
            if c.closed:
                fail("slow reader %d was cut off" % i)
            while c.fill(0.5):
                pass
            c.seen = b""
            c.send(frame(0xC0))
            if c.wait_for([bytes([0x02, 0x01, 0xE4])], 30) is None:
                fail("slow reader %d gets no players list" % i)
        if "output-overflow" in srv.log():
            fail("a reader was closed for someone else's flood")
    finally:
        srv.stop()


# 2 and 9. Calls not logged in never take the last places; a full server refuses at once.
def case_full(build):
    players = [("joueur%d" % i, "pw%d" % i) for i in range(4)]
    srv = Server(build, {"max_connections": 4}, players)
    try:
        srv.wait_log("calls not logged in: at most 3")
        # Six calls that connect and send nothing, then honest players.
        silent = [Caller(srv.port, "127.0.0.1") for _ in range(6)]
        time.sleep(1.5)
        on_line = []
        for p, w in players:
            c = Caller(srv.port, HONEST)
            answer = c.login(p, w)
            if answer != "Bon fun":
                fail("%s behind six silent calls: %s" % (p, answer))
            on_line.append(c)
        for c in silent:
            if not c.is_closed(10):
                fail("a silent call keeps its place from a player")
        if srv.count("hang-up silent-for-a-newcomer") < 2:
            fail("no silent call gave its place:\n" + srv.log())
        # A server full of players refuses at once, without a greeting, and
        # the players keep their calls.
        extra = Caller(srv.port, HONEST)
        started = time.monotonic()
        if not extra.is_closed(5) or b"etablie" in extra.seen:
            fail("a call past max_connections was let in")
        if time.monotonic() - started > 4:
            fail("the refusal took %.1f s" % (time.monotonic() - started))
        srv.wait_log("refused: server full")
        for c in on_line:
            c.send(frame(0xC8))
            if c.wait_for([bytes([0x02, 0x01, 0xE8])], 10) is None or c.closed:
                fail("a logged-in player lost its call")
    finally:
        srv.stop()
    # Calls that keep talking without logging in are not hung up for a
    # newcomer: it is refused at once; they go after their login time.
    srv = Server(build, {"max_connections": 8, "max_unauthenticated": 3, "login_timeout_s": 4},
                 players[:1])
    try:
        talking = [Caller(srv.port, "127.0.0.1") for _ in range(3)]
        stop = threading.Event()

        def chatter():
            while not stop.is_set():
                for c in talking:
                    c.send(b"\r")
                time.sleep(0.2)

        t = threading.Thread(target=chatter)
        t.start()
        try:
            for c in talking:
                if c.wait_for([b"etablie"], 10) is None:
                    fail("a call under the limit was not greeted")
            late = Caller(srv.port, HONEST)
            if not late.is_closed(5) or b"etablie" in late.seen:
                fail("a call past the limit was let in")
            srv.wait_log("refused: too many calls not logged in")
        finally:
            stop.set()
            t.join()
        for c in talking:
            if not c.is_closed(20):
                fail("a call that never logs in holds its place")
        logged_in(srv, *players[0])
    finally:
        srv.stop()


# 3. A crowd logs in at once with the default hash cost; and a crowd guesses.
def case_crowd(build):
    srv = Server(build, {"create_on_login": 1, "hash_threads": 4, "max_unauthenticated": 250,
                         "max_unauthenticated_per_address": 250, "max_connections": 300})
    try:
        def crowd(i):
            c = Caller(srv.port, HONEST)
            started = time.monotonic()
            answer = c.login("foule%d" % i, "secret%d" % i)
            return answer, time.monotonic() - started, c

        results = in_threads(200, crowd)
        bad = [r for r in results if not isinstance(r, tuple) or r[0] != "Bon fun"]
        if bad:
            fail("%d of 200 logins failed, e.g. %r" % (len(bad), bad[0][:2] if isinstance(
                bad[0], tuple) else bad[0]))
        print("200 logins: the last Bon fun %.1f s after its call" % max(r[1] for r in results))
        for r in results:
            r[2].close()
        # 200 calls guessing from one address; an honest player from another.
        honest_result = []

        def guess(i):
            c = Caller(srv.port, "127.0.0.1")
            return c.login("foule%d" % (i % 20), "faux%d" % i)

        guessers = threading.Thread(target=lambda: in_threads(200, guess))
        guessers.start()
        time.sleep(0.5)
        c = Caller(srv.port, HONEST)
        started = time.monotonic()
        honest_result.append(c.login("foule150", "secret150"))
        took = time.monotonic() - started
        guessers.join(300)
        if honest_result[0] != "Bon fun":
            fail("honest login among guessers: %s after %.1f s" % (honest_result[0], took))
        print("honest login among 200 guessers: %.1f s" % took)
        if srv.count("failed logins from address 127.0.0.1: answers wait the longest") != 1:
            fail("the guessing address is not told once:\n" + srv.log()[-3000:])
    finally:
        srv.stop()


# 4. Guessing one account from many calls is slowed, then refused, at the
# guesser's address only: its owner elsewhere, and another player at that
# address, log in within the client's wait.
def case_guess(build):
    srv = Server(build, {"max_login_failures": 4, "lockout_s": 60},
                 [("cible", "lebon"), ("autre", "autrepw")])
    try:
        answered = [0]
        lock = threading.Lock()
        end = time.monotonic() + 45

        def guesser(i):
            k = 0
            while time.monotonic() < end:
                c = Caller(srv.port, "127.0.0.1")
                if c.wait_for([b"etablie"], 10) is None:
                    c.close()
                    continue
                c.send(b"DIVEZEDIZO1.3\r")
                if c.wait_for([b"bienvenue"], 10) is None:
                    c.close()
                    continue
                while time.monotonic() < end and not c.closed:
                    # The pseudonym, and others, to hammer the address too.
                    k += 1
                    who = b"cible" if k % 2 else b"inconnu%d" % k
                    c.send(frame(0xC7, who + b"\r\x00"))
                    if c.wait_for([b"passe"], 10) is None:
                        break
                    c.send(frame(0xC7, b"faux%d\r\x00" % i))
                    if c.wait_for([b"incorrect"], 15) is None:
                        break
                    with lock:
                        answered[0] += 1
                c.close()

        guessers = threading.Thread(target=lambda: in_threads(8, guesser))
        guessers.start()
        srv.wait_log('failed logins for pseudo="cible" from 127.0.0.1: refused')
        srv.wait_log("failed logins from address 127.0.0.1: answers wait")
        # While the guessing goes on: the owner from elsewhere ...
        for who, pseudo, password, want in (
                (HONEST, "cible", "lebon", "Bon fun"),
                # ... another player at the guesser's address ...
                ("127.0.0.1", "autre", "autrepw", "Bon fun"),
                # ... and the pseudonym from that address, which the server
                # cannot tell from its guesser: refused, in time.
                ("127.0.0.1", "cible", "lebon", "incorrect")):
            c = Caller(srv.port, who)
            started = time.monotonic()
            answer = c.login(pseudo, password)
            if answer != want:
                fail("%s from %s among guessers: %s" % (pseudo, who, answer))
            print("%s from %s: %s in %.1f s" % (pseudo, who, answer, time.monotonic() - started))
            c.close()
        if time.monotonic() > end:
            fail("the guessing was over before the logins were tried")
        guessers.join(300)
        checked = srv.count('login pseudo="cible" wrong-password')
        print("%d guesses answered in 45 s from 8 calls, %d of them on cible checked" % (
            answered[0], checked))
        # Before the lockout the answers wait; after it, nothing is checked.
        if checked > 10:
            fail("%d guesses on cible checked in 45 s" % checked)
        if srv.count('failed logins for pseudo="cible" from 127.0.0.1: refused') != 1:
            fail("the lockout is not told once:\n" + srv.log()[-3000:])
    finally:
        srv.stop()


def transfer_packet(kind, seq, data=b""):
    n = len(data) + 4
    head = bytes([0x40 + (n & 0x3F), 0x40 + ((n >> 6) & 0x3F), (seq & 63) + 32, ord(kind)])
    total = sum(head) + sum(data)
    return b"==>" + head + b"%02X" % (total & 0xFF) + data


def read_packet(c, limit=20):
    """The next transfer packet: (type, sequence, data), or None."""
    end = time.monotonic() + limit
    while True:
        at = c.seen.find(b"==>")
        if at >= 0 and len(c.seen) >= at + 5:
            n = (c.seen[at + 3] & 0x3F) | ((c.seen[at + 4] & 0x3F) << 6)
            if len(c.seen) >= at + 5 + n:
                p = c.seen[at:at + 5 + n]
                c.seen = c.seen[at + 5 + n:]
                return chr(p[6]), (p[5] - 32) & 63, p[9:]
        left = end - time.monotonic()
        if left <= 0 or (not c.fill(left) and c.closed):
            return None


# 5. One request, one file; sizes and a quota; partial files go.
def case_upload(build):
    srv = Server(build, {"request_file": "X.CFG", "upload_max_file": 4000, "upload_quota": 6000,
                         "upload_part_age_s": 2}, [("envoi", "envoipw")])
    try:
        def send_files(files, cut_after_first_block=False):
            """The client's sender: the answers to each file's 'Z' ('Y' or 'E')."""
            c = logged_in(srv, "envoi", "envoipw")
            if c.wait_for([b"X.CFG\x00envoi\x00"], 30) is None:
                fail("no request after login")
            c.send(transfer_packet("S", 0, b"U" * 91 + b"X" + b"LumoMORK"))
            if read_packet(c)[0] != "Y":
                fail("the start is not taken")
            n, answers = 1, []
            for name, content in files:
                c.send(transfer_packet("F", n, b"%06X" % len(content) + b"envoi/" + name))
                p = read_packet(c)
                if p is None or p[0] != "Y":
                    answers.append(p[0] if p else "none")
                    break
                n += 1
                c.send(transfer_packet("D", n, bytes([len(content[:1000]) & 0xFF,
                                                      len(content[:1000]) >> 8]) + content[:1000]))
                if read_packet(c)[0] != "Y":
                    fail("a block is not taken")
                n += 1
                if cut_after_first_block:
                    c.close()
                    return answers
                for at in range(1000, len(content), 1000):
                    block = content[at:at + 1000]
                    c.send(transfer_packet("D", n, bytes([len(block) & 0xFF, len(block) >> 8])
                                           + block))
                    if read_packet(c)[0] != "Y":
                        fail("a block is not taken")
                    n += 1
                c.send(transfer_packet("Z", n))
                p = read_packet(c)
                answers.append(p[0] if p else "none")
                if not p or p[0] != "Y":
                    break
                n += 1
            c.close()
            return answers

        got = send_files([(b"A.CFG", b"a" * 3000), (b"B.CFG", b"b" * 100)])
        if got != ["Y", "E"]:
            fail("a second file after the one asked for: %r" % got)
        if sorted(os.listdir(os.path.join(srv.uploads, "envoi"))) != ["A.CFG"]:
            fail("what was kept: %r" % os.listdir(os.path.join(srv.uploads, "envoi")))
        if send_files([(b"C.CFG", b"c" * 5000)]) != ["E"]:
            fail("a file over the size limit was taken")
        if send_files([(b"D.CFG", b"d" * 3500)]) != ["E"]:
            fail("a file over the quota was taken")
        # A call cut in the middle of a file leaves a partial file, for a while.
        send_files([(b"E.CFG", b"e" * 2000)], cut_after_first_block=True)
        player = os.path.join(srv.uploads, "envoi")
        end = time.monotonic() + 30
        while any(n.endswith(".part") for n in os.listdir(player)):
            if time.monotonic() > end:
                fail("a partial file stays: %r" % os.listdir(player))
            time.sleep(0.2)
        srv.wait_log("partial uploads older than")
    finally:
        srv.stop()
    # At start, the partial files of calls that are gone go at once.
    top = tempfile.mkdtemp(prefix="korv_abuse_")
    try:
        uploads = os.path.join(top, "up")
        os.makedirs(os.path.join(uploads, "parti"))
        stale = os.path.join(uploads, "parti", ".H.CFG.000010.part")
        with open(stale, "w") as f:
            f.write("x")
        srv = Server(build, {"upload_dir": uploads, "upload_part_age_s": 3600})
        try:
            srv.wait_log("removed 1 partial uploads left from before")
            if os.path.exists(stale):
                fail("a partial file from before the start stays")
        finally:
            srv.stop()
    finally:
        subprocess.run(["rm", "-rf", top])


# 6. A player cannot fill the disk through the log.
def case_log(build):
    cap = 200000
    srv = Server(build, {"auto_game": 1, "log_max_bytes": cap, "frame_rate": 100000,
                         "fanout_rate": 1 << 30},
                 [("bavard", "bavardpw")])
    try:
        for flood in (opx(14, b"x" * 40), frame(0xC7, b"texte\n\x00"), frame(0xC8)):
            c = logged_in(srv, "bavard", "bavardpw")
            end = time.monotonic() + 4
            sent = 0
            while time.monotonic() < end and c.send(flood * 200):
                sent += 200
                while c.fill(0.001):
                    c.seen = b""
            c.close()
            print("sent %d frames of one kind" % sent)
        srv.wait_log("more lines like")
        size = sum(os.path.getsize(p) for p in (srv.log_path, srv.log_path + ".1")
                   if os.path.exists(p))
        if size > 2 * cap:
            fail("the log holds %d bytes" % size)
        if srv.count("more lines like") < 3:
            fail("the suppressed lines are not counted:\n" + srv.log()[-3000:])
    finally:
        srv.stop()
    # The cap holds when the lines are many but all different.
    cap = 4000
    srv = Server(build, {"log_max_bytes": cap}, [("bavard", "bavardpw")])
    try:
        for _ in range(30):
            logged_in(srv, "bavard", "bavardpw").close()
        if not os.path.exists(srv.log_path + ".1"):
            fail("the log was never moved aside")
        for p in (srv.log_path, srv.log_path + ".1"):
            if os.path.getsize(p) > cap:
                fail("%s holds %d bytes" % (p, os.path.getsize(p)))
    finally:
        srv.stop()


# 7. What the server creates is its own only.
def case_modes(build):
    srv = Server(build, {"request_file": "X.CFG"}, [("prive", "privepw")])
    try:
        c = logged_in(srv, "prive", "privepw")
        c.wait_for([b"X.CFG\x00prive\x00"], 30)
        c.send(transfer_packet("S", 0, b"U" * 91 + b"X" + b"LumoMORK"))
        read_packet(c)
        c.send(transfer_packet("F", 1, b"%06X" % 3 + b"prive/P.CFG"))
        read_packet(c)
        c.send(transfer_packet("D", 2, b"\x03\x00abc"))
        read_packet(c)
        c.send(transfer_packet("Z", 3))
        if read_packet(c)[0] != "Y":
            fail("the file is not kept")
        paths = [srv.db, srv.db + "-wal", srv.db + "-shm", srv.log_path, srv.uploads,
                 os.path.join(srv.uploads, "prive"), os.path.join(srv.uploads, "prive", "P.CFG")]
        for p in paths:
            if not os.path.exists(p):
                fail("%s is not there" % p)
            mode = stat.S_IMODE(os.stat(p).st_mode)
            if mode & 0o077:
                fail("%s has mode %o" % (p, mode))
    finally:
        srv.stop()


# 8. Two calls create the same new pseudonym at once.
def case_create(build):
    srv = Server(build, {"create_on_login": 1, "hash_cost": "moderate", "hash_threads": 2})
    try:
        for round_ in range(3):
            pseudo = "neuf%d" % round_

            def create(i, pseudo=pseudo):
                return Caller(srv.port, HONEST).login(pseudo, "lememe")

            answers = in_threads(2, create)
            if answers != ["Bon fun", "Bon fun"]:
                fail("creating %s at once: %r" % (pseudo, answers))
            if Caller(srv.port, HONEST).login(pseudo, "autre") != "incorrect":
                fail("%s was taken with another password" % pseudo)
        if srv.count("account created") != 3:
            fail("accounts made: %d" % srv.count("account created"))
    finally:
        srv.stop()


# 9. Calls that never log in, and logged-in calls that send nothing, go.
def case_idle(build):
    srv = Server(build, {"idle_timeout_s": 3, "login_idle_s": 2, "login_timeout_s": 6},
                 [("dort", "dortpw"), ("vit", "vitpw")])
    try:
        asleep = logged_in(srv, "dort", "dortpw")
        awake = logged_in(srv, "vit", "vitpw")
        silent = Caller(srv.port, "127.0.0.1")
        silent.wait_for([b"etablie"], 10)
        dawdler = Caller(srv.port, "127.0.0.1")
        dawdler.wait_for([b"etablie"], 10)
        dawdler.send(b"DIVEZEDIZO1.3\r")
        started = time.monotonic()
        while time.monotonic() - started < 8:
            awake.send(frame(0xC8))
            dawdler.send(b"\r")  # bytes, but never a login
            time.sleep(1)
            awake.fill(0.01)
        if not asleep.is_closed(10) or not silent.is_closed(10) or not dawdler.is_closed(10):
            fail("an idle call keeps its place")
        if awake.closed:
            fail("a player who sends was hung up")
        for reason in ("hang-up idle", "hang-up login-idle", "hang-up login-timeout"):
            if srv.count(reason) != 1:
                fail("%r told %d times:\n%s" % (reason, srv.count(reason), srv.log()))
    finally:
        srv.stop()


# 10. A push to a player holds its other frames: lobby traffic and a launch
# order that come meanwhile follow the file, and the game is played.
def case_push(build):
    content = bytes((i * 7 + i // 256) & 255 for i in range(6000))
    work = tempfile.mkdtemp(prefix="korv_push_")
    pushed = os.path.join(work, "PUSHED.BIN")
    with open(pushed, "wb") as f:
        f.write(content)
    table = os.path.join(work, "launch.txt")
    with open(table, "w") as f:
        f.write("1|CFGGEN NET.CFG PORT={base} STATION={station}\n"
                "1|NETDOOM2 {base} {irq} {speed} {station} {players} 1 0 {marker} NETGAME\n")
    srv = Server(build, {"push_file": pushed, "auto_arena": 2, "launch": table},
                 [("alice", "alicepw"), ("bob", "bobpw")])
    try:
        def arrive(pseudo, password):
            c = logged_in(srv, pseudo, password)
            # The client's answers to EAh, sent before it takes E0h.
            c.send(frame(0xC1, bytes([1, 1, 0, 1, 1])))
            c.send(frame(0xC5, bytes([0, 0, 1, 4, 0xF8, 0x03])))
            if c.wait_for([frame(0xE0)], 30) is None:
                fail("%s: no push" % pseudo)
            return c

        def receive_push(c, after_first_block=None):
            """The client's receiver: the file, and what came outside its packets."""
            got, stray, blocks = b"", b"", 0
            end = time.monotonic() + 60
            while True:
                at = c.seen.find(b"==>")
                n = ((c.seen[at + 3] & 0x3F) | ((c.seen[at + 4] & 0x3F) << 6)
                     if 0 <= at <= len(c.seen) - 5 else -1)
                if n >= 0 and len(c.seen) >= at + 5 + n:
                    stray += c.seen[:at]
                    p, c.seen = c.seen[at:at + 5 + n], c.seen[at + 5 + n:]
                    kind, seq = chr(p[6]), (p[5] - 32) & 63
                    if kind == "D":
                        got += p[11:]
                        blocks += 1
                        if blocks == 1 and after_first_block:
                            after_first_block()
                    c.send(transfer_packet("Y", seq))
                    if kind == "B":
                        return got, stray
                    continue
                if time.monotonic() > end or (not c.fill(end - time.monotonic()) and c.closed):
                    fail("the push stopped")

        alice = arrive("alice", "alicepw")
        bob = []

        def bob_comes():
            # During alice's push: bob logs in and identifies himself, which
            # opens the arena and sends both their launch orders.
            bob.append(arrive("bob", "bobpw"))
            srv.wait_log("launch arena")

        got, stray = receive_push(alice, bob_comes)
        if got != content or stray:
            fail("alice's file: %d bytes, %d right; %r outside the packets" % (
                len(got), got == content, stray[:40]))
        got, stray = receive_push(bob[0])
        if got != content or stray:
            fail("bob's file: %d bytes, %d right; %r outside the packets" % (
                len(got), got == content, stray[:40]))
        srv.wait_log("push done bytes=6000")
        # Then what waited: the lobby as it stands, then the launch order,
        # after which the client reads no more frames.
        for c, name, station in ((alice, "alice", 0), (bob[0], "bob", 1)):
            if c.wait_for([b"\x02\x01\xe4"], 20) is None:
                fail("%s: no players list after the push" % name)
            if c.wait_for([b"\x02\x01\xeb"], 20) is None:
                fail("%s: no launch order after the lists" % name)
            if b"STATION=%d\x00" % station not in c.seen[:200]:
                fail("%s: the launch order is not its own: %r" % (name, c.seen[:200]))
            if b"\x02\x01" in c.seen:
                fail("%s: frames after the launch order: %r" % (name, c.seen))
            c.send(opx(14, b"ACKEXEC", station))
        srv.wait_log("opx to server ACKEXEC")
        if srv.count("opx to server ACKEXEC") != 2:
            time.sleep(1)
            if srv.count("opx to server ACKEXEC") != 2:
                fail("the launch orders were not both acknowledged")
        # The game: each station's frame reaches the other.
        for c, source, dest in ((alice, 0, 1), (bob[0], 1, 0)):
            c.send(opx(dest, b"partie de %d" % source, source))
        for c, source in ((bob[0], 0), (alice, 1)):
            if c.wait_for([b"partie de %d" % source], 20) is None:
                fail("station %d's game frame did not arrive" % source)
    finally:
        srv.stop()
        subprocess.run(["rm", "-rf", work])


# 11. A log on a disk that fills up, then has room again: whole lines only,
# and one line that counts those lost. Run in a mount namespace of its own,
# on a small tmpfs.
def case_disk(build):
    if os.environ.get("KORV_DISK_NS") != "1":
        r = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable,
                            os.path.abspath(__file__), build, "disk"],
                           env=dict(os.environ, KORV_DISK_NS="1"))
        if r.returncode != 0:
            sys.exit(r.returncode)
        return
    mnt = tempfile.mkdtemp(prefix="korv_full_")
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,mode=700", "tmpfs", mnt]).returncode:
        fail("no small filesystem could be made (a tmpfs in a mount namespace needs root): "
             "the full disk was not tried")
    errors = os.path.join(tempfile.mkdtemp(prefix="korv_full_err_"), "stderr")
    try:
        with open(errors, "w") as err:
            srv = Server(build, {}, [("plein", "pleinpw")],
                         log_path=os.path.join(mnt, "server.log"), stderr=err)
            try:
                filler = os.open(os.path.join(mnt, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
                try:
                    for size in (65536, 4096, 64, 1):
                        while True:
                            os.write(filler, b"\0" * size)
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise
                # More lines than the last page of the log still holds.
                for _ in range(30):
                    logged_in(srv, "plein", "pleinpw").close()
                time.sleep(0.5)
                os.close(filler)
                os.remove(os.path.join(mnt, "filler"))
                logged_in(srv, "plein", "pleinpw").close()
                srv.wait_log("lines lost, the disk was full")
                text = srv.log()
            finally:
                srv.stop()
        stamp = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z [ -~]+$")
        torn = [l for l in text.split("\n")[:-1] if not stamp.match(l)]
        if torn or not text.endswith("\n"):
            fail("torn lines in the log: %r" % torn[:3])
        notices = re.findall(r"log: (\d+) lines lost, the disk was full", text)
        if len(notices) != 1 or int(notices[0]) < 30:
            fail("the lost lines are told %r:\n%s" % (notices, text))
        last = max(int(n) for n in re.findall(r"conn=(\d+) call from", text))
        if last != 31 or text.count('login pseudo="plein" accepted') >= 31:
            fail("the calls logged: the last %d, %d logins" % (
                last, text.count('login pseudo="plein" accepted')))
        with open(errors) as f:
            said = f.read()
        if (said.count("log lines are lost until there is room") != 1
                or said.count("room again; %s log lines were lost" % notices[0]) != 1):
            fail("standard error says:\n" + said)
        print("%s lines lost, told once" % notices[0])
    finally:
        subprocess.run(["umount", mnt])
        os.rmdir(mnt)


# 12. A player who logs in to a crowd answers the identification request whole:
# the game report that tells everyone its games must not leave its
# identification and visiting card over the budget of what it makes others get.
def case_lobby(build):
    srv = Server(build, {"create_on_login": 1, "hash_cost": "min", "fanout_rate": 1024,
                         "max_connections": 200,
                         "max_unauthenticated": 100, "max_unauthenticated_per_address": 100})
    try:
        # One update of a player's line to this crowd is past four seconds of the rate.
        crowd = in_threads(80, lambda i: logged_in(srv, "foule%d" % i, "secret%d" % i))
        bad = [c for c in crowd if not isinstance(c, Caller)]
        if bad:
            fail("the crowd did not log in: %r" % bad[0])
        c = logged_in(srv, "nouveau", "secret")
        report = frame(0xC1, bytes([3, 3, 0, 1, 0, 2, 0, 3, 0]))
        ident = bytes([0x80, 0x25, 1, 4, 0xF8, 3]) + b"ATZ\x00C:\\KORVANE\x00" + bytes(10)
        c.send(report + frame(0xC5, ident) + frame(0xC3, b"Bonjour\x00"))
        srv.wait_log("visiting card")
        if srv.count("identification len=") != 1 or srv.count("frames-over-budget") != 0:
            fail("the answer to the identification request was cut:\n" + srv.log()[-3000:])
        for other in crowd:
            other.close()
    finally:
        srv.stop()


CASES = {"push": case_push, "disk": case_disk, "flood": case_flood, "full": case_full,
         "crowd": case_crowd, "guess": case_guess, "lobby": case_lobby, "upload": case_upload,
         "log": case_log, "modes": case_modes, "create": case_create, "idle": case_idle}

if __name__ == "__main__":
    CASES[sys.argv[2]](sys.argv[1])
    print("ok")
