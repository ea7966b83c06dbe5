// The line box over real loopback sockets, with the UART's client library on
// one side and a TCP peer (the service) on the other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "host/launch.h"
#include "host/line_client.h"
#include "host/net.h"
#include "linebox/linebox.h"
#include "tests/support/command.h"
#include "tests/support/dirs.h"
#include "tests/support/tls_line.h"

using namespace linebox;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Bits of the modem status register as an 8250-type UART lays it out: bit 7 is carrier detect, bit
// 6 the ring indicator.
constexpr uint8_t kDcd = 0x80;
constexpr uint8_t kRi = 0x40;
// An upper bound, not a delay: the helpers below return as soon as their condition holds, so only
// a failing check costs the full three seconds.
constexpr int kWaitMs = 3000;

fs::path temp_dir() {
    // mkdtemp writes the final name over the six X's, so the template has to be a writable array.
    // The path is built from it before the array goes out of scope.
    char tmpl[] = "/tmp/linebox-test-XXXXXX";
    char* d = mkdtemp(tmpl);
    return d ? fs::path(d) : fs::path("/tmp");
}

// A port on which nobody listens: connecting there is refused.
uint16_t closed_port() {
    std::string error;
    // Port 0 lets the kernel pick a free port. The number has to be read while the socket is still
    // open; once it is closed, the port is known but has no listener.
    int fd = net::tcp_listen("127.0.0.1", 0, error);
    uint16_t port = net::local_port(fd);
    net::close_fd(fd);
    return port;
}

// The service at the end of the telephone line.
struct Peer {
    int listen_fd = -1;
    // The accepted call, -1 until accept_call succeeds. A later accept_call puts the new
    // connection here, which the direct-line test uses after its first link ends.
    int fd = -1;
    uint16_t port = 0;
    // Listening starts here, so `port` is known when the fixture writes its phone book. A
    // connection can also complete in the kernel's backlog before accept_call runs.
    Peer() {
        std::string error;
        listen_fd = net::tcp_listen("127.0.0.1", 0, error);
        port = net::local_port(listen_fd);
    }
    ~Peer() {
        net::close_fd(fd);
        net::close_fd(listen_fd);
    }
    bool accept_call(int ms = kWaitMs) {
        // The accept itself does not wait for a caller, so poll does the waiting. A time-out
        // returns false and leaves `fd` as it was.
        pollfd p{listen_fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return false;
        fd = net::accept_nonblocking(listen_fd);
        return fd >= 0;
    }
    void send(const std::string& s) {
        size_t off = 0;
        while (off < s.size()) {
            // One call may take only part of the data, so `off` moves by what was taken, and poll
            // waits for room when nothing was. MSG_NOSIGNAL makes a vanished peer an error return
            // instead of a SIGPIPE, which would end the whole test process.
            ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n > 0) {
                off += static_cast<size_t>(n);
            } else {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 100);
            }
        }
    }
    // Reads until `want` has arrived; false on time-out or end.
    bool expect(const std::string& want, int ms = kWaitMs) {
        // `got` is searched but never cut, unlike in Uart::expect. A text that arrived earlier
        // satisfies a later call at once, so waiting for a second copy of the same text would not
        // work here.
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            if (got.find(want) != std::string::npos) return true;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) == 1) {
                char buf[4096];
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                // The far side has ended or the socket failed. No more can come, so the answer
                // depends on what has already been collected.
                if (n <= 0) return got.find(want) != std::string::npos;
                got.append(buf, static_cast<size_t>(n));
            }
        }
        return got.find(want) != std::string::npos;
    }
    // True when the line box closed its side.
    bool hung_up(int ms = kWaitMs) {
        // Only a recv of 0, the orderly end of the stream, counts as a hang-up. Data still on its
        // way is kept in `got` and reading goes on; an error result leads to the time-out and
        // false.
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) == 1) {
                char buf[4096];
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n == 0) return true;
                if (n > 0) got.append(buf, static_cast<size_t>(n));
            }
        }
        return false;
    }
    std::string got;
};

// What the emulated UART would do: write, and read what comes back.
struct Uart {
    // The client does its work inside drain, so a test that stops draining also stops taking in
    // data and status changes.
    LineClient line;
    std::string got;
    bool open(const std::string& addr) {
        std::string error;
        bool ok = line.open(addr, error);
        // The client's reason is reported here, so callers can simply assert on the result.
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    void say(const std::string& s) {
        line.write(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    // Pumps the client once, then empties its received bytes into `got`. The inner loop goes on
    // until read returns 0, because more than one 4096-byte buffer may be waiting.
    void drain() {
        line.pump(10);
        uint8_t buf[4096];
        size_t n;
        while ((n = line.read(buf, sizeof buf)) > 0) got.append(reinterpret_cast<char*>(buf), n);
    }
    bool expect(const std::string& want, int ms = kWaitMs) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            drain();
            size_t at = got.find(want);
            if (at != std::string::npos) {
                // The match and everything before it are dropped, so successive calls check order:
                // two calls for "RING" need two rings. After "\r\nOK\r\n" a call for "OK" leaves
                // only the last "\r\n" in `got`.
                got.erase(0, at + want.size());
                return true;
            }
        }
        return false;
    }
    bool wait_status(uint8_t mask, uint8_t value, int ms = kWaitMs) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            drain();
            // All the bits in `mask` must have the wanted state at the same moment. With mask kDcd
            // | kRi and value kDcd, carrier must be up and ring off. Data drained while waiting
            // stays in `got` for a later expect.
            if ((line.modem_status() & mask) == value) return true;
        }
        return false;
    }
};

// A line box on its own thread, as a test fixture.
struct Box {
    // A test changes these before start(), which builds the LineBox from them.
    LineBoxOptions options;
    std::unique_ptr<LineBox> box;
    std::thread thread;
    std::string addr;
    // A std::thread destroyed while still joinable calls std::terminate, so the thread is ended
    // here, before the members go.
    ~Box() { stop(); }
    bool start() {
        box = std::make_unique<LineBox>(options);
        std::string error;
        bool busy = false;
        // Opening happens on the test's own thread. A failure is therefore reported before any
        // thread exists, and when start() returns true the address can already be connected to.
        if (!box->open(error, busy)) {
            ADD_FAILURE() << error;
            return false;
        }
        addr = options.uart;
        thread = std::thread([this] { box->run(); });
        return true;
    }
    void stop() {
        // The check makes a second call harmless: TearDown stops the box and the destructor does
        // so again. It also covers a box that was never started. The join must come before `box`
        // is destroyed, as run() uses it on the other thread.
        if (thread.joinable()) {
            box->stop();
            thread.join();
        }
    }
};

struct LineBoxTest : ::testing::Test {
    // The members are built in this order before SetUp runs, so the directory exists and the
    // service has its port when the phone book is written.
    fs::path dir = temp_dir();
    Peer service;
    Box box;

    void SetUp() override {
        // The book holds one number that reaches the service and one, 555, whose port refuses
        // connections. 0123456789 stands there without the "0," that dial() puts in front of it.
        std::ofstream book(dir / "phonebook.txt");
        book << "# test numbers\n"
             << "0123456789 127.0.0.1:" << service.port << "\n"
             << "555 127.0.0.1:" << closed_port() << "\n";
        // Closing flushes the text to disk, so the line box finds the whole book when it reads it.
        book.close();
        box.options.mode = LineBoxOptions::Mode::modem;
        box.options.uart = "unix:" + (dir / "com1.sock").string();
        box.options.phonebook = (dir / "phonebook.txt").string();
        box.options.log = (dir / "linebox.log").string();
        box.options.idle_exit_ms = 0;
    }
    void TearDown() override {
        // The box goes first, because its socket, log and phone book all lie in the directory that
        // is removed next.
        box.stop();
        fs::remove_all(dir);
    }
    // DTR up at 38400 bps, then the modem set up with `init` and dialling `number`.
    void dial_number(Uart& uart, const std::string& init, const std::string& number) {
        // The speed set here is the one the modem reports later: dial() waits for "CONNECT 38400".
        uart.line.set_baud(38400);
        uart.line.set_dtr(true);
        uart.say("AT" + init + "\r");
        // An ASSERT in a helper returns from the helper only, and the calling test goes on. This
        // is also why the helpers using ASSERT return void. The OK must be seen before dialling,
        // so that the two command lines do not run into each other.
        ASSERT_TRUE(uart.expect("OK"));
        uart.say("ATX3DT" + number + "\r");
    }
    // Dials the service with a short guard time and answers the call.
    void dial(Uart& uart) {
        // S12 counts fiftieths of a second, so 5 gives a guard time of 100 ms; the tests that send
        // "+++" pause 150 ms to exceed it. The number carries a "0," prefix that the phone book
        // lacks, so reaching the service also shows that the lookup copes with it.
        dial_number(uart, "E0S12=5", "0,0123456789");
        ASSERT_TRUE(service.accept_call());
        // Waiting for the whole line, its end included, leaves nothing of it in `got`. The flood
        // test counts received bytes from this point and relies on that.
        ASSERT_TRUE(uart.expect("CONNECT 38400\r\n"));
        ASSERT_TRUE(uart.wait_status(kDcd, kDcd));
    }
    std::string log_text() const {
        // The file is opened afresh on each call, so a test can look at the log while the line box
        // is still writing to it.
        std::ifstream in(dir / "linebox.log");
        // The empty braces make a default istreambuf_iterator, which marks the end of the stream.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// A TLS service on its own thread: one call, its handshake, then the start of
// the login dialogue. `shaken` says whether its side of the handshake ended well.
struct TlsService {
    int listen_fd = -1;
    uint16_t port = 0;
    std::unique_ptr<tls::Credentials> creds;
    std::thread thread;
    // The flags are set on the service's thread and read on the test's, hence atomic. Each one is
    // set only after the step it stands for, so an early return in serve() leaves the later ones
    // false.
    std::atomic<bool> shaken{false};
    std::atomic<bool> welcomed{false};
    std::atomic<bool> blob_back{false};
    std::string blob;  // sent after the welcome, and expected back
    TlsService(const fs::path& cert, const fs::path& key, std::string blob_in = {})
        : blob(std::move(blob_in)) {
        std::string error;
        creds = tls::Credentials::server(cert.string(), key.string(), error);
        EXPECT_TRUE(creds) << error;
        // Credentials and listening socket must be in place before the thread starts, since
        // serve() uses both without any lock.
        listen_fd = net::tcp_listen("127.0.0.1", 0, error);
        port = net::local_port(listen_fd);
        thread = std::thread([this] { serve(); });
    }
    ~TlsService() {
        // serve() still uses the socket, the credentials and `blob`, so the thread has to finish
        // before any of them goes. A test must therefore bring the call to an end before this
        // object leaves its scope.
        thread.join();
        net::close_fd(listen_fd);
    }
    void serve() {
        pollfd p{listen_fd, POLLIN, 0};
        // Credentials that failed to load were reported by the constructor; the thread then just
        // ends, and the destructor can still join it.
        if (!creds || poll(&p, 1, 5000) != 1) return;
        std::string error;
        auto line = tls_test::TlsLine::accept(net::accept_nonblocking(listen_fd), *creds, error);
        if (!line || !line->handshake(5000, error)) return;
        shaken = true;
        // The dialogue is strictly in turn: greeting, then the caller's login word, then the
        // welcome. A caller that refuses the certificate never gets this far, which is what the
        // refusal test reads from `welcomed`.
        if (!line->send("etablie\r\n") || !line->expect("DIVEZEDIZO", 5000)) return;
        welcomed = line->send("bienvenue\r\n");
        // Records that do not fall on the line box's reads: what a read leaves
        // inside the session shows in no poll.
        bool sent = welcomed;
        // For the 300000-byte blob this makes 30 sends: 29 of 10007 bytes and a last one of 9797.
        // A failed send stops the loop and leaves `blob_back` false.
        for (size_t at = 0; sent && at < blob.size(); at += 10007)
            sent = line->send(std::string_view(blob).substr(at, 10007), 10000);
        if (sent && !blob.empty()) blob_back = line->expect(blob, 10000);
        line->closed(5000);
    }
};

// Certificates for the TLS numbers: the service's own, another with the same
// names, one out of date and one for another host.
struct TlsLineBoxTest : LineBoxTest {
    void SetUp() override {
        LineBoxTest::SetUp();
        box.options.handshake_ms = 0;
        // The validity limits below are offsets in seconds from now. -60 to 86400 is valid already
        // and for a day, while -172800 to -86400 ended a day ago.
        const long day = 24 * 3600;
        struct Pair {
            const char* name;
            std::vector<std::string> names;
            long from, until;
        };
        for (const Pair& p : std::vector<Pair>{{"good", {"127.0.0.1", "localhost"}, -60, day},
                                               {"other", {"127.0.0.1", "localhost"}, -60, day},
                                               {"expired", {"127.0.0.1"}, -2 * day, -day},
                                               {"elsewhere", {"elsewhere.example"}, -60, day}}) {
            std::string error;
            // Each pair becomes NAME.crt and NAME.key in the phone book's directory, which lets
            // the book name a certificate by its bare file name.
            ASSERT_TRUE(tls_test::write_pair(cert(p.name).string(),
                                             (dir / (std::string(p.name) + ".key")).string(),
                                             p.names, p.from, p.until, error))
                << error;
        }
    }
    fs::path cert(const std::string& name) const { return dir / (name + ".crt"); }
    // Number 7023 reaches `port` over TLS with the words after its address.
    void book(uint16_t port, const std::string& check) {
        std::ofstream(dir / "phonebook.txt")
            << "7023 tls://127.0.0.1:" << port << (check.empty() ? "" : " ") << check << "\n";
    }
    // Only starts the call. The outcome is left to the test, because many of these calls are meant
    // to be refused.
    void dial_tls(Uart& uart) { dial_number(uart, "E0", "7023"); }
};

}  // namespace

TEST_F(LineBoxTest, DialThroughThePhoneBookAndPassDataBothWays) {
    ASSERT_TRUE(box.start());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    EXPECT_EQ(uart.line.modem_status() & kDcd, 0);
    dial(uart);
    // Every byte value goes through, the Telnet escape included.
    std::string all;
    // The run includes 255, which a Telnet link has to double to carry as data, as well as NUL and
    // CR. It holds '+' only once, so it cannot be taken for the "+++" escape when sent from the
    // UART side.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    service.send("etablie" + all);
    EXPECT_TRUE(uart.expect("etablie" + all));
    uart.say("DIVEZEDIZO" + all);
    EXPECT_TRUE(service.expect("DIVEZEDIZO" + all));
}

TEST_F(LineBoxTest, EscapeWithGuardTimesThenHangUp) {
    ASSERT_TRUE(box.start());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    dial(uart);
    // The escape counts only after a silence longer than the guard time: 150 ms here against the
    // 100 ms that dial() sets with S12=5.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    uart.say("+++");
    ASSERT_TRUE(uart.expect("OK"));
    EXPECT_EQ(uart.line.modem_status() & kDcd, kDcd);  // the call is kept
    // ATO goes back to the kept call. The data that follows shows that it is the same connection,
    // as the service never accepted another.
    uart.say("ATO\r");
    ASSERT_TRUE(uart.expect("CONNECT"));
    service.send("still here");
    EXPECT_TRUE(uart.expect("still here"));
    // Data has just passed, so the silence before the second escape has to be made anew.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    uart.say("+++");
    ASSERT_TRUE(uart.expect("OK"));
    uart.say("ATH0\r");
    EXPECT_TRUE(uart.expect("OK"));
    EXPECT_TRUE(service.hung_up());
    EXPECT_TRUE(uart.wait_status(kDcd, 0));
}

TEST_F(LineBoxTest, DtrDropHangsUp) {
    ASSERT_TRUE(box.start());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    dial(uart);
    // The UART sends no command here; dropping the line signal alone must end the call on both
    // sides.
    uart.line.set_dtr(false);
    EXPECT_TRUE(uart.expect("NO CARRIER"));
    EXPECT_TRUE(service.hung_up());
    EXPECT_TRUE(uart.wait_status(kDcd, 0));
}

TEST_F(LineBoxTest, RemoteHangupGivesNoCarrier) {
    ASSERT_TRUE(box.start());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    dial(uart);
    service.send("bye");
    net::close_fd(service.fd);
    // Matching this as one string demands that the last data comes out complete and ahead of the
    // result code, although the service closed right after sending it.
    EXPECT_TRUE(uart.expect("bye\r\nNO CARRIER\r\n"));
    EXPECT_TRUE(uart.wait_status(kDcd, 0));
    // The modem must be back in command state, ready for another call.
    uart.say("AT\r");
    EXPECT_TRUE(uart.expect("OK"));
}

TEST_F(LineBoxTest, NumbersThatCannotBeReached) {
    ASSERT_TRUE(box.start());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    // With echo off, the dial commands themselves do not appear among the replies being matched.
    uart.say("ATE0\r");
    ASSERT_TRUE(uart.expect("OK"));
    // The two failures have different results: a refused connection is BUSY, a number without an
    // entry is NO CARRIER.
    uart.say("ATDT555\r");  // in the book, nobody listening
    EXPECT_TRUE(uart.expect("\r\nBUSY\r\n"));
    uart.say("ATDT999\r");  // not in the book
    EXPECT_TRUE(uart.expect("\r\nNO CARRIER\r\n"));
    // A host and port can be dialled without a phone book entry, and a refusal there is BUSY as
    // well.
    uart.say("ATDT127.0.0.1:" + std::to_string(closed_port()) + "\r");
    EXPECT_TRUE(uart.expect("\r\nBUSY\r\n"));
    EXPECT_EQ(uart.line.modem_status() & kDcd, 0);
}

// The player edits the phone book while the line box runs (it outlives the
// programs): the next dial reads the new book.
TEST_F(LineBoxTest, TheNextDialReadsTheEditedPhoneBook) {
    ASSERT_TRUE(box.start());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    uart.say("ATE0\r");
    ASSERT_TRUE(uart.expect("OK"));
    // The failed dial makes the line box use the old book first, so the later success must come
    // from reading it again.
    uart.say("ATDT4242\r");
    EXPECT_TRUE(uart.expect("\r\nNO CARRIER\r\n"));
    std::ofstream(dir / "phonebook.txt", std::ios::app)
        << "4242 127.0.0.1:" << service.port << "\n";
    // The space must not matter in the lookup: "42 42" has to find the entry 4242.
    uart.say("ATDT42 42\r");
    ASSERT_TRUE(service.accept_call());
    EXPECT_TRUE(uart.expect("CONNECT"));
}

TEST_F(LineBoxTest, DirectAddressDialAndIpv6Loopback) {
    ASSERT_TRUE(box.start());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    uart.say("ATE0\r");
    ASSERT_TRUE(uart.expect("OK"));
    uart.say("ATDT127.0.0.1:" + std::to_string(service.port) + "\r");
    ASSERT_TRUE(service.accept_call());
    EXPECT_TRUE(uart.expect("CONNECT"));

    std::string error;
    int v6 = net::tcp_listen("::1", 0, error);
    // The skip comes after the IPv4 half, so that part has been checked even on a host without
    // IPv6.
    if (v6 < 0) GTEST_SKIP() << "no IPv6 loopback here";
    uint16_t port = net::local_port(v6);
    // Dropping DTR ends the first call. It must be up again before the next command can start a
    // call.
    uart.line.set_dtr(false);
    ASSERT_TRUE(uart.expect("NO CARRIER"));
    uart.line.set_dtr(true);
    // The brackets keep the colons of the address apart from the one before the port. Nobody
    // accepts this connection: the kernel completes it from the listen backlog, which is enough
    // for CONNECT.
    uart.say("ATDT[::1]:" + std::to_string(port) + "\r");
    EXPECT_TRUE(uart.expect("CONNECT"));
    net::close_fd(v6);
}

TEST_F(LineBoxTest, CallSurvivesTheUartGoingAwayWithDtrUp) {
    ASSERT_TRUE(box.start());
    {
        // The inner scope destroys this client while the line box and the call live on.
        Uart first;
        ASSERT_TRUE(first.open(box.addr));
        dial(first);
    }  // the program ends without touching DTR
    // Sent while no UART is attached. The test makes no claim about these bytes: the search for
    // "lobby" below succeeds with or without them in front.
    service.send("after the game");
    Uart next;
    ASSERT_TRUE(next.open(box.addr));
    // The carrier is there from the first look.
    EXPECT_EQ(next.line.modem_status() & kDcd, kDcd);
    service.send("lobby");
    EXPECT_TRUE(next.expect("lobby"));
    next.say("ACKEXEC");
    EXPECT_TRUE(service.expect("ACKEXEC"));
}

TEST_F(LineBoxTest, OneUartAtATime) {
    ASSERT_TRUE(box.start());
    Uart first;
    ASSERT_TRUE(first.open(box.addr));
    // The answered AT shows that the line box is serving the first client before the second one
    // tries.
    first.say("AT\r");
    ASSERT_TRUE(first.expect("OK"));
    // Refused either at once or right after the connect.
    Uart second;
    std::string error;
    // The result is ignored on purpose, as both outcomes are allowed here. What counts is that the
    // client ends up disconnected; the loop below drains it so that it can notice a late close.
    second.line.open(box.addr, error);
    auto until = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (second.line.connected() && Clock::now() < until) second.drain();
    EXPECT_FALSE(second.line.connected());
    first.say("AT\r");
    EXPECT_TRUE(first.expect("OK"));
}

TEST_F(LineBoxTest, AnswerModeRingsAndAnswers) {
    // Port 0 again: the kernel chooses, and answer_port() tells which port the caller must use.
    box.options.answer = "127.0.0.1:0";
    box.options.ring_interval_ms = 200;
    ASSERT_TRUE(box.start());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    uart.say("ATE0\r");
    ASSERT_TRUE(uart.expect("OK"));
    std::string error;
    // The caller's TCP connection is complete before the modem answers. Until ATA the UART sees
    // only the rings.
    int caller = net::tcp_connect_wait("127.0.0.1", box.box->answer_port(), 1000, error);
    ASSERT_GE(caller, 0) << error;
    EXPECT_TRUE(uart.expect("RING"));
    EXPECT_TRUE(uart.expect("RING"));
    uart.say("ATA\r");
    EXPECT_TRUE(uart.expect("CONNECT"));
    // Both bits are in the mask, so carrier has to be up and the ring indicator back down.
    EXPECT_TRUE(uart.wait_status(kDcd | kRi, kDcd));
    ::send(caller, "hello", 5, MSG_NOSIGNAL);
    EXPECT_TRUE(uart.expect("hello"));
    net::close_fd(caller);
    EXPECT_TRUE(uart.expect("NO CARRIER"));
}

TEST_F(LineBoxTest, AutoAnswerAfterS0Rings) {
    box.options.answer = "127.0.0.1:0";
    box.options.ring_interval_ms = 100;
    ASSERT_TRUE(box.start());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    uart.say("ATE0S0=2\r");
    ASSERT_TRUE(uart.expect("OK"));
    std::string error;
    int caller = net::tcp_connect_wait("127.0.0.1", box.box->answer_port(), 1000, error);
    ASSERT_GE(caller, 0) << error;
    // With S0=2 the modem answers by itself. The single string requires at least two rings, with
    // nothing between the last of them and CONNECT.
    EXPECT_TRUE(uart.expect("RING\r\n\r\nRING\r\n\r\nCONNECT"));
    net::close_fd(caller);
}

TEST_F(LineBoxTest, GarbageAndFloodsDoNotHurt) {
    ASSERT_TRUE(box.start());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    // Raw noise on the UART socket itself, Telnet commands and all.
    {
        std::string error;
        // substr(5) strips the "unix:" prefix to get the socket's path. This connection comes and
        // goes while the first UART is attached.
        int raw = net::unix_connect(box.addr.substr(5), error);
        ASSERT_GE(raw, 0);
        net::close_fd(raw);
    }
    std::string noise;
    // The fixed seed gives the same noise on every run. The product wraps modulo 2^32, which is
    // well defined for unsigned numbers, and the top byte is taken because the low bits of such a
    // generator repeat after a short period.
    uint32_t x = 7;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1664525u + 1013904223u;
        noise.push_back(static_cast<char>(x >> 24));
    }
    uart.say(noise);
    // The leading CR ends whatever command line the noise may have left half typed, so that ATE0
    // starts a fresh one.
    uart.say("\rATE0\r");
    EXPECT_TRUE(uart.expect("OK", 5000));
    dial(uart);
    // The service floods; the UART reads slowly and nothing breaks.
    std::string flood(1 << 20, 'x');
    // Sending needs its own thread. The buffers along the way fill up, and send() can finish only
    // while this thread keeps draining the UART.
    std::thread sender([this, &flood] { service.send(flood + "END"); });
    size_t total = 0;
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
        uart.drain();
        // The client may hold only a limited amount, so a slow reader must hold the service back
        // instead of making memory grow.
        EXPECT_LE(uart.line.available(), LineClient::kMaxReceived);
        total += uart.got.size();
        bool end = uart.got.find("END") != std::string::npos;
        uart.got.clear();
        if (end) break;
    }
    sender.join();
    // No byte lost or doubled: 1048576 of flood and 3 of "END" make 1048579. This works because
    // dial() left `got` empty.
    EXPECT_EQ(total, flood.size() + 3);
    // And disconnecting in the middle of a flood.
    std::thread again([this, &flood] { service.send(flood.substr(0, 100000)); });
    // Nobody drains the UART until the join returns, so the buffers between the service and the
    // UART have to take these 100000 bytes.
    again.join();
    net::close_fd(service.fd);
    EXPECT_TRUE(uart.expect("NO CARRIER", 10000));
}

TEST_F(LineBoxTest, DirectLineCarriesDataWithCarrierWhileLinked) {
    box.options.mode = LineBoxOptions::Mode::direct;
    // In direct mode the line box places the link itself. The service is called before any UART
    // has connected.
    box.options.target = "127.0.0.1:" + std::to_string(service.port);
    ASSERT_TRUE(box.start());
    ASSERT_TRUE(service.accept_call());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    ASSERT_TRUE(uart.wait_status(kDcd, kDcd));
    // These words look like modem results, and "OK" below like another. On a direct line they must
    // pass as plain data.
    uart.say("RINGCONNECT");
    EXPECT_TRUE(service.expect("RINGCONNECT"));
    service.send("OK");
    EXPECT_TRUE(uart.expect("OK"));
    // Carrier follows the link. The service still listens, so the second accept_call can pick up
    // the new connection.
    net::close_fd(service.fd);
    EXPECT_TRUE(uart.wait_status(kDcd, 0));
    // It links again by itself while a UART is there.
    EXPECT_TRUE(service.accept_call());
    EXPECT_TRUE(uart.wait_status(kDcd, kDcd));
}

TEST(LineClientTcp, PlainTcpLineHasCarrierWhileConnected) {
    Peer peer;
    Uart uart;
    // No line box takes part here: the client talks straight to the peer's socket.
    ASSERT_TRUE(uart.open("tcp:127.0.0.1:" + std::to_string(peer.port)));
    ASSERT_TRUE(peer.accept_call());
    // 0xB0 is carrier detect 0x80, data set ready 0x20 and clear to send 0x10, all expected high
    // on a line without modem signals of its own.
    EXPECT_EQ(uart.line.modem_status() & 0xB0, 0xB0);
    // No Telnet here: 255 is just a byte.
    uart.say("\xff\xfb\x2c");
    EXPECT_TRUE(peer.expect("\xff\xfb\x2c"));
    // Telnet would fold this pair into a single 255; a plain line has to deliver both.
    peer.send("\xff\xff");
    EXPECT_TRUE(uart.expect("\xff\xff"));
    net::close_fd(peer.fd);
    EXPECT_TRUE(uart.wait_status(kDcd, 0));
}

TEST(LineClientTcp, BadSpecsAreRefused) {
    LineClient c;
    std::string error;
    // The refused forms are an empty text, a name without a scheme, missing hosts or ports, and a
    // port above 65535. Each must also leave a message in `error`.
    for (const char* line_setting :
         {"", "com1", "tcp:", "tcp:host", "rfc2217:[::1]", "tcp:h:99999"}) {
        EXPECT_FALSE(c.open(line_setting, error)) << line_setting;
        EXPECT_FALSE(error.empty()) << line_setting;
    }
}

TEST(LineboxArgs, CommandLine) {
    LineBoxOptions o;
    std::string error;
    const char* ok[] = {"--mode", "modem", "--listen-uart", "unix:/x", "--idle-exit", "5"};
    // The array holds options only, with no program name in front, and the count covers options
    // and values together.
    EXPECT_TRUE(parse_linebox_args(6, ok, o, error)) << error;
    EXPECT_EQ(o.idle_exit_ms, 5000);
    // A direct line without --target or --listen has nothing to link to, so it is refused.
    const char* direct_none[] = {"--mode", "direct", "--listen-uart", "/x"};
    EXPECT_FALSE(parse_linebox_args(4, direct_none, o, error));
    const char* bad_idle[] = {"--listen-uart", "/x", "--idle-exit", "soon"};
    EXPECT_FALSE(parse_linebox_args(4, bad_idle, o, error));
    const char* unknown[] = {"--listen-uart", "/x", "--frobnicate"};
    EXPECT_FALSE(parse_linebox_args(3, unknown, o, error));

    std::vector<std::string> args;
    EXPECT_TRUE(linebox_args("direct:localhost:23", "", "/d/a.sock", args, error));
    EXPECT_FALSE(linebox_args("direct:nowhere", "", "/d/a.sock", args, error));
    EXPECT_FALSE(linebox_args("modem:ring=3", "", "/d/a.sock", args, error));
    EXPECT_FALSE(linebox_args("fax", "", "/d/a.sock", args, error));
    // Two ports with the same settings get two line boxes.
    EXPECT_NE(linebox_socket_path("modem", "pb.txt", "COM1"),
              linebox_socket_path("modem", "pb.txt", "COM2"));
}

// One option after the required --listen-uart: what it sets, or the message.
struct OptionCase {
    const char* option;
    // nullptr leaves the value out, which makes the option the last word of the command line.
    const char* value;
    const char* error;  // nullptr: taken
};

bool parse_one(const OptionCase& c, LineBoxOptions& o, std::string& error) {
    const char* argv[] = {"--listen-uart", "/x", c.option, c.value};
    // Without a value only three words are counted, so the null pointer in the fourth place is
    // never part of the command line.
    return parse_linebox_args(c.value ? 4 : 3, argv, o, error);
}

TEST(LineboxArgs, EveryOptionTakesItsValuesOnly) {
    // Ranges are tried on both sides of their ends: 86400 seconds is taken and 86401 is not, and
    // the same limit in milliseconds is 86400000. "9600bps" shows that text after a number is
    // refused, "--handshake" that a shortened option name is not accepted.
    const OptionCase cases[] = {
        {"--mode", "modem", nullptr},
        {"--mode", "Modem", "--mode takes modem or direct"},
        {"--mode", nullptr, "--mode needs a value"},
        {"--phonebook", "pb.txt", nullptr},
        {"--answer", "7024", nullptr},
        {"--log", "", nullptr},
        {"--idle-exit", "0", nullptr},
        {"--idle-exit", "86400", nullptr},
        {"--idle-exit", "86401", "--idle-exit takes seconds, 0 to 86400"},
        {"--idle-exit", "-1", "--idle-exit takes seconds, 0 to 86400"},
        {"--idle-exit", "", "--idle-exit takes seconds, 0 to 86400"},
        {"--idle-exit", nullptr, "--idle-exit needs a value"},
        {"--idle-exit-ms", "86400000", nullptr},
        {"--idle-exit-ms", "86400001", "--idle-exit-ms takes milliseconds"},
        {"--line-speed", "0", nullptr},
        {"--line-speed", "1000000", nullptr},
        {"--line-speed", "1000001", "--line-speed takes bits per second"},
        {"--line-speed", "9600bps", "--line-speed takes bits per second"},
        {"--ring-interval-ms", "10", nullptr},
        {"--ring-interval-ms", "9", "--ring-interval-ms takes 10 to 60000"},
        {"--ring-interval-ms", "60001", "--ring-interval-ms takes 10 to 60000"},
        {"--handshake-ms", "0", nullptr},
        {"--handshake-ms", "60001", "--handshake-ms takes 0 to 60000"},
        {"--handshake", "100", "unknown option --handshake"},
        {"-mode", "modem", "unknown option -mode"},
    };
    for (const OptionCase& c : cases) {
        // Fresh options for each case, so a value taken by one cannot affect the next.
        LineBoxOptions o;
        std::string error;
        EXPECT_EQ(parse_one(c, o, error), c.error == nullptr)
            << c.option << " " << (c.value ? c.value : "(none)");
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
    }
    // Each value lands in its own field; --idle-exit counts seconds.
    const char* argv[] = {"--mode",         "direct", "--listen-uart",      "tcp:h:1",
                          "--listen",       "7025",   "--target",           "h:2",
                          "--phonebook",    "pb",     "--answer",           "h:3",
                          "--log",          "l",      "--idle-exit",        "7",
                          "--line-speed",   "2400",   "--ring-interval-ms", "500",
                          "--handshake-ms", "20"};
    LineBoxOptions o;
    std::string error;
    // The 22 words are 11 options with their values. The clash of --listen and --target is found
    // after the fields are filled, so they can still be checked one by one below.
    ASSERT_FALSE(parse_linebox_args(22, argv, o, error));  // both --listen and --target
    EXPECT_EQ(error, "a direct line needs either --target HOST:PORT or --listen [HOST:]PORT");
    EXPECT_EQ(o.mode, LineBoxOptions::Mode::direct);
    EXPECT_EQ(o.uart, "tcp:h:1");
    EXPECT_EQ(o.listen, "7025");
    EXPECT_EQ(o.target, "h:2");
    EXPECT_EQ(o.phonebook, "pb");
    EXPECT_EQ(o.answer, "h:3");
    EXPECT_EQ(o.log, "l");
    EXPECT_EQ(o.idle_exit_ms, 7000);
    EXPECT_EQ(o.line_speed, 2400u);
    EXPECT_EQ(o.ring_interval_ms, 500);
    EXPECT_EQ(o.handshake_ms, 20);
    const char* none[] = {"--mode", "modem"};
    LineBoxOptions fresh;
    EXPECT_FALSE(parse_linebox_args(2, none, fresh, error));
    EXPECT_EQ(error, "--listen-uart is required");
}

TEST(LineboxArgs, HelpListsEveryOption) {
    // The added newline gives the first option the same "\n  " in front as the others. The space
    // searched after the name keeps "--idle-exit" from being satisfied by the "--idle-exit-ms"
    // line.
    const std::string help = "\n" + linebox_help();
    for (const char* option : {"--mode", "--listen-uart", "--phonebook", "--answer", "--target",
                               "--listen", "--log", "--idle-exit", "--idle-exit-ms", "--line-speed",
                               "--ring-interval-ms", "--handshake-ms"}) {
        EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos)
            << option << " in\n"
            << help;
        // Listed means known.
        LineBoxOptions o;
        std::string error;
        // "?" may well be refused as a value, so the result is ignored. Only the "unknown option"
        // message would show that the help lists something the parser does not know.
        parse_one({option, "?", nullptr}, o, error);
        EXPECT_EQ(error.find("unknown option"), std::string::npos) << error;
    }
    // rfind with position 0 can match only at the start, so this checks which line comes first.
    EXPECT_EQ(help.rfind("\n  --mode modem|direct ", 0), 0u) << help;
}

TEST(LineboxArgs, TheProgramsHelpAndRefusals) {
    // The quotes keep a build path with spaces in one piece when the command goes through a shell.
    const std::string bin = "'" + test_dirs::build_dir() + "/bin/linebox'";
    test_command::Run help = test_command::run(bin + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("usage: linebox ", 0), 0u) << help.output;
    EXPECT_NE(help.output.find(linebox_help()), std::string::npos) << help.output;
    // The refusal goes to standard error, so 2>&1 brings it into the output. Usage follows the
    // message, and status 2 tells a bad command line from the 0 of --help.
    test_command::Run bad = test_command::run(bin + " --listen-uart /x --line-speed fast 2>&1");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.output.rfind("linebox: --line-speed takes bits per second\nusage: linebox ", 0),
              0u)
        << bad.output;
}

// The real program, started detached the way the machine starts it.
struct LaunchTest : LineBoxTest {
    void SetUp() override {
        LineBoxTest::SetUp();
        // Without a build directory the program is looked for beside the tests.
        if (const char* build = std::getenv("KORV_BUILD_DIR")) {
            setenv("PC_LINEBOX_BIN", (fs::path(build) / "bin" / "linebox").c_str(), 1);
        }
        // The launched line boxes keep their sockets, locks and logs below the test's own
        // directory, away from those of a real installation.
        setenv("PC_LINEBOX_DIR", (dir / "run").c_str(), 1);
        // One second of idling, so the test below can watch the program leave within its
        // five-second limit.
        setenv("PC_LINEBOX_IDLE", "1", 1);
    }
    void TearDown() override {
        // The environment belongs to the whole test process, and settings left behind would reach
        // the tests that run later.
        unsetenv("PC_LINEBOX_BIN");
        unsetenv("PC_LINEBOX_DIR");
        unsetenv("PC_LINEBOX_IDLE");
        LineBoxTest::TearDown();
    }
    // Asked through its lock, not by connecting: a connection is a use.
    bool alive(const std::string& addr) {
        // "unix:/d/a.sock" becomes "/d/a.sock.lock". If that file does not exist, no line box is
        // taken to be there.
        std::string lock = addr.substr(5) + ".lock";
        int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        // The non-blocking flock fails while the line box holds the lock. If it succeeds instead,
        // closing the descriptor gives the lock up again, so asking does not keep a new line box
        // out.
        bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }
};

TEST_F(LaunchTest, OutlivesItsProgramsAndEndsWhenIdle) {
    std::string book = (dir / "phonebook.txt").string();
    std::string addr, error;
    ASSERT_TRUE(linebox_ensure("modem", book, addr, error, "COM1")) << error;
    std::string again;
    // The same settings and port again must find the running line box and return its address, not
    // start a second one.
    ASSERT_TRUE(linebox_ensure("modem", book, again, error, "COM1")) << error;
    EXPECT_EQ(addr, again);

    // A program dials and ends by exiting, without closing anything.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports by exit status, as test assertions made here would not reach the parent: 2
    // means the line did not open, 3 that no CONNECT came within three seconds.
    if (child == 0) {
        LineClient line;
        std::string e;
        if (!line.open(addr, e)) _exit(2);
        line.set_dtr(true);
        const std::string dial = "ATDT0123456789\r";
        line.write(reinterpret_cast<const uint8_t*>(dial.data()), dial.size());
        std::string got;
        auto until = Clock::now() + std::chrono::seconds(3);
        while (got.find("CONNECT") == std::string::npos && Clock::now() < until) {
            line.pump(10);
            uint8_t b[256];
            size_t n = line.read(b, sizeof b);
            got.append(reinterpret_cast<char*>(b), n);
        }
        // _exit runs no destructors and no exit handlers. The client is cut off as in a program
        // that just ends, and the copied test framework does not finish a second time.
        _exit(got.find("CONNECT") != std::string::npos ? 0 : 3);
    }
    ASSERT_TRUE(service.accept_call());
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // Well past the idle time, the call keeps the line box.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(alive(addr));
    Uart next;
    ASSERT_TRUE(next.open(addr));
    EXPECT_EQ(next.line.modem_status() & kDcd, kDcd);

    // Hung up and left alone, it goes away by itself.
    next.line.set_dtr(false);
    EXPECT_TRUE(next.expect("NO CARRIER"));
    next.line.close();
    auto until = Clock::now() + std::chrono::seconds(5);
    while (alive(addr) && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(alive(addr));
    // The address is "unix:" plus a path ending in ".sock". Five characters go at each end, hence
    // size() - 10, and the log has the same name with ".log".
    std::ifstream log(addr.substr(5, addr.size() - 10) + ".log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("idle: exit"), std::string::npos) << text;
}

// A client of another installation (a moved prefix, a rebuilt tree) must not
// reach the line box an older one left running: its program is part of the key.
TEST_F(LaunchTest, AnotherLineBoxProgramGetsItsOwnLineBox) {
    const std::string first_bin = test_dirs::build_dir() + "/bin/linebox";
    setenv("PC_LINEBOX_BIN", first_bin.c_str(), 1);
    std::string book = (dir / "phonebook.txt").string();
    std::string first, error;
    ASSERT_TRUE(linebox_ensure("modem", book, first, error, "COM1")) << error;

    // An identical copy at another path: the contents are equal, so only the location can make the
    // addresses differ.
    fs::create_directories(dir / "moved" / "bin");
    fs::path moved = dir / "moved" / "bin" / "linebox";
    fs::copy_file(first_bin, moved);
    setenv("PC_LINEBOX_BIN", moved.c_str(), 1);
    std::string second;
    ASSERT_TRUE(linebox_ensure("modem", book, second, error, "COM1")) << error;
    EXPECT_NE(second, first);
    EXPECT_TRUE(alive(first));
    EXPECT_TRUE(alive(second));

    // The same path, rebuilt.
    fs::last_write_time(moved, fs::last_write_time(moved) + std::chrono::seconds(5));
    EXPECT_NE("unix:" + linebox_socket_path("modem", book, "COM1"), second);
    setenv("PC_LINEBOX_BIN", first_bin.c_str(), 1);
    EXPECT_EQ("unix:" + linebox_socket_path("modem", book, "COM1"), first);
}

// ser2net in front of a pseudo-terminal stands where a real serial port would.
TEST(Ser2net, ServesTheLineClientOverRfc2217) {
    const char* ser2net = "/usr/sbin/ser2net";
    if (access(ser2net, X_OK) != 0) GTEST_SKIP() << "ser2net is not installed";
    // The test holds the master side and plays the serial device; ser2net opens the slave side as
    // its port.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    fs::path dir = temp_dir();
    // The port was free a moment ago, and ser2net is told to listen on it.
    uint16_t port = closed_port();
    std::ofstream(dir / "ser2net.yaml")
        << "connection: &con1\n"
        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
        << "  connector: serialdev," << slave << ",9600n81,local\n";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string cfg = (dir / "ser2net.yaml").string();
        // -n keeps ser2net in the foreground, so `pid` stays the process to stop at the end. The
        // cast matters because the list ends with a null pointer, and a variadic call does not
        // convert its arguments.
        execl(ser2net, ser2net, "-n", "-d", "-c", cfg.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Uart uart;
    std::string error;
    // ser2net needs a moment after the fork before it listens, so refused attempts are repeated
    // for up to three seconds.
    auto until = Clock::now() + std::chrono::seconds(3);
    bool opened = false;
    while (!opened && Clock::now() < until) {
        opened = uart.line.open("rfc2217:127.0.0.1:" + std::to_string(port), error);
        if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(opened) << error;
    uart.line.set_baud(38400);
    uart.line.set_dtr(true);
    uart.say("ATQ0\r");
    std::string got;
    until = Clock::now() + std::chrono::seconds(3);
    while (got.find("ATQ0\r") == std::string::npos && Clock::now() < until) {
        // Both ends are served in turn on this one thread: the client has to be pumped to send,
        // and the master read to see what came through.
        uart.drain();
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) == 1) {
            char buf[256];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
        }
    }
    EXPECT_NE(got.find("ATQ0\r"), std::string::npos) << got;
    ASSERT_EQ(::write(master, "\r\nOK\r\n", 6), 6);
    EXPECT_TRUE(uart.expect("OK"));
    kill(pid, SIGTERM);
    // Waiting for the child collects its exit status, so no zombie stays behind.
    waitpid(pid, nullptr, 0);
    ::close(master);
    fs::remove_all(dir);
}

TEST_F(TlsLineBoxTest, ACallWhoseCertificatePassesCarriesTheLogin) {
    ASSERT_TRUE(box.start());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    // The files are found beside the phone book, whatever the line box's directory.
    for (const char* check : {"pin=good.crt", "ca=good.crt"}) {
        SCOPED_TRACE(check);
        // More than a record at a time, every byte value, both ways.
        std::string blob;
        // Since 7 is odd, every run of 256 bytes holds each value once. Adding i / 256 shifts the
        // pattern by one from block to block, so a lost or swapped neighbouring block would show.
        for (int i = 0; i < 300000; ++i) blob.push_back(static_cast<char>(i * 7 + i / 256));
        TlsService tls_service(cert("good"), dir / "good.key", blob);
        book(tls_service.port, check);
        dial_tls(uart);
        ASSERT_TRUE(uart.expect("CONNECT 38400\r\n", 5000)) << log_text();
        ASSERT_TRUE(uart.expect("etablie\r\n", 5000));
        uart.say("DIVEZEDIZO");
        EXPECT_TRUE(uart.expect("bienvenue\r\n", 5000));
        ASSERT_TRUE(uart.expect(blob, 10000));
        // Set once its send returned, which the bytes can outrun: read after the blob.
        EXPECT_TRUE(tls_service.welcomed);
        uart.say(blob);
        // The flag is set on the service's thread once the whole blob is back. Until then the
        // client has to be pumped, as it is still sending.
        for (int i = 0; i < 500 && !tls_service.blob_back; ++i) uart.drain();
        EXPECT_TRUE(tls_service.blob_back);
        // Ending the call lets the service's thread finish. Its destructor joins that thread at
        // the end of this pass, before the next service starts.
        uart.line.set_dtr(false);
        EXPECT_TRUE(uart.expect("NO CARRIER"));
    }
    const std::string log = log_text();
    EXPECT_NE(log.find("connected (TLS"), std::string::npos) << log;
    // The book says only "good.crt", but the log shows the full path in the phone book's
    // directory.
    EXPECT_NE(log.find("certificate pinned by " + cert("good").string()), std::string::npos);
    EXPECT_NE(log.find("certificate checked against " + cert("good").string()), std::string::npos);
    // The log holds events, never the line's data.
    EXPECT_EQ(log.find("DIVEZEDIZO"), std::string::npos);
}

TEST_F(TlsLineBoxTest, ACertificateThatFailsItsCheckIsNoCarrierWithTheReasonLogged) {
    struct Case {
        const char* served;  // the service's certificate
        std::string check;   // the phone book's words
        const char* reason;  // in the log line
    };
    const std::vector<Case> cases{
        {"other", "pin=good.crt", "is not the one pinned"},
        {"other", "ca=good.crt", "NOT trusted"},
        {"expired", "pin=expired.crt", "has expired"},
        {"expired", "ca=expired.crt", "expired"},
        {"elsewhere", "ca=elsewhere.crt", "does not match"},
        {"good", "", "NOT trusted"},  // the system's authorities know no self-signed one
        {"good", "pin=missing.crt", "cannot be read"},
    };
    ASSERT_TRUE(box.start());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.served) + " checked by '" + c.check + "'");
        TlsService tls_service(cert(c.served), dir / (std::string(c.served) + ".key"));
        book(tls_service.port, c.check);
        dial_tls(uart);
        EXPECT_TRUE(uart.expect("NO CARRIER", 5000));
        // The refusal must come before any login data: the service never got as far as its
        // welcome.
        EXPECT_FALSE(tls_service.welcomed);
        EXPECT_EQ(uart.line.modem_status() & kDcd, 0);
        const std::string log = log_text();
        // The log grows over all the cases, and the port in this text picks out the entry of the
        // present one.
        const std::string line =
            "TLS call to 127.0.0.1:" + std::to_string(tls_service.port) + " refused: ";
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        // The search stops at the end of that line, so a reason logged for another call cannot
        // satisfy it.
        EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(c.reason), std::string::npos)
            << log.substr(at);
    }
}

TEST_F(TlsLineBoxTest, APlainServerOnATlsNumberIsNoCarrier) {
    book(service.port, "pin=good.crt");
    ASSERT_TRUE(box.start());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    dial_tls(uart);
    ASSERT_TRUE(service.accept_call());
    // The line box expects a TLS reply at this point and gets readable text instead.
    service.send("etablie\r\n");
    EXPECT_TRUE(uart.expect("NO CARRIER", 5000));
    // Whatever the line box sent for its handshake is read first, and then the end of the stream
    // is seen.
    EXPECT_TRUE(service.hung_up());
    EXPECT_EQ(uart.got.find("etablie"), std::string::npos);
    const std::string log = log_text();
    EXPECT_NE(log.find("refused: the TLS handshake failed (is it a TLS server?)"),
              std::string::npos)
        << log;
}

TEST_F(TlsLineBoxTest, AServerSilentInTheHandshakeIsNoCarrierAfterS7) {
    book(service.port, "pin=good.crt");
    ASSERT_TRUE(box.start());
    Uart uart;
    ASSERT_TRUE(uart.open(box.addr));
    // S7 is the number of seconds to wait for carrier. The TCP connection succeeds at once here,
    // so the one second has to cover the TLS handshake too, which the service never answers.
    dial_number(uart, "E0S7=1", "7023");
    ASSERT_TRUE(service.accept_call());
    EXPECT_TRUE(uart.expect("NO CARRIER", 5000));
    EXPECT_TRUE(service.hung_up());
}
