// The far ends of a COM port over loopback sockets: raw TCP and RFC 2217,
// with peers that behave and peers that do not.
#include "pc/serial_line.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "host/launch.h"
#include "host/line_client.h"
#include "tests/pc/line_peer.h"

namespace pc {
namespace {

using linetest::ms_now;
using linetest::Rfc2217Peer;
using linetest::TcpPeer;
namespace ctl = linebox::rfc2217::control;

constexpr uint8_t kUp = line_status::kCts | line_status::kDsr | line_status::kDcd;

// Pumps and reads until at least want bytes are in or the time is up. A time-out fails nothing by
// itself: the caller gets the short string, and its own comparison reports it.
std::string read_all(SerialLine& line, size_t want, int timeout_ms = 2000) {
    std::string got;
    int64_t until = ms_now() + timeout_ms;
    while (got.size() < want && ms_now() < until) {
        line.pump(true);
        uint8_t buf[4096];
        size_t n = line.read(buf, sizeof buf);
        got.append(reinterpret_cast<char*>(buf), n);
        if (!n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

TEST(TcpLine, CarriesBytesBothWaysInOrderWithCarrierWhileConnected) {
    TcpPeer peer;
    auto line = make_serial_line(peer.line_setting(), "", "COM1");
    EXPECT_EQ(line->modem_status(), 0) << "nothing is connected before first use";
    line->open();
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(line->modem_status(), kUp);
    EXPECT_GE(line->fd(), 0);

    std::string out;
    // The product is cut to a byte, and as 7 shares no factor with 256, every run of 256 bytes
    // holds each value once: i = 73 gives 511, which is 0xFF. One write per byte then shows that
    // small writes keep their order.
    for (int i = 0; i < 3000; ++i) out += static_cast<char>(i * 7);
    for (char c : out) line->write(reinterpret_cast<const uint8_t*>(&c), 1);
    line->pump(true);
    std::string at_peer;
    int64_t until = ms_now() + 2000;
    while (at_peer.size() < out.size() && ms_now() < until) peer.receive(at_peer, 10);
    EXPECT_EQ(at_peer, out);

    // The length is given because the text holds NULs, at which a plain C string would end: FF,
    // 00, CR, LF, five letters and 00 make 10.
    const std::string in("\xFF\x00\r\nworld\x00", 10);
    ASSERT_TRUE(peer.send(in));
    EXPECT_EQ(read_all(*line, in.size()), in) << "bytes pass untouched, IAC and NUL included";

    peer.drop();
    until = ms_now() + 2000;
    while (line->modem_status() != 0 && ms_now() < until) line->pump(true);
    EXPECT_EQ(line->modem_status(), 0) << "carrier drops with the connection";
}

// The peer must see the close before DTR rises again, so that the second accept() can only be met
// by a new connection.
TEST(TcpLine, DroppingDtrEndsTheConnectionAndRaisingItReconnects) {
    TcpPeer peer;
    auto line = make_serial_line(peer.line_setting(), "", "COM1");
    line->open();
    line->set_dtr(true);
    ASSERT_TRUE(peer.accept());
    line->set_dtr(false);
    EXPECT_TRUE(peer.closed_within(2000));
    EXPECT_EQ(line->modem_status(), 0);
    line->set_dtr(true);
    line->pump(true);
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(line->modem_status(), kUp);
}

TEST(TcpLine, UnreachablePeerIsTriedAgainWhenDtrRises) {
    uint16_t port;
    {
        TcpPeer gone;
        port = gone.port();
    }
    auto line = make_serial_line("tcp:127.0.0.1:" + std::to_string(port), "", "COM2");
    line->open();
    uint8_t b = 'x';
    line->write(&b, 1);
    line->pump(true);
    EXPECT_EQ(line->modem_status(), 0);
    EXPECT_EQ(line->fd(), -1);

    std::string error;
    int listen = linebox::net::tcp_listen("127.0.0.1", port, error);
    ASSERT_GE(listen, 0) << error;
    line->set_dtr(false);
    line->set_dtr(true);
    // No accept() is needed for this: the kernel completes the handshake for a listening socket,
    // which is enough for the line to count as connected. Nothing is pumped either, so set_dtr()
    // alone has to bring the state up.
    EXPECT_EQ(line->modem_status(), kUp);
    linebox::net::close_fd(listen);
}

TEST(TcpLine, FloodingPeerIsHeldBackAndNothingIsLost) {
    TcpPeer peer;
    auto line = make_serial_line(peer.line_setting(), "", "COM1");
    line->open();
    ASSERT_TRUE(peer.accept());
    std::string block(65536, 'f');
    // A pattern of period 253 does not line up with buffer sizes that are powers of two, so a lost
    // or doubled chunk of such a size shifts the bytes and is seen.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 253);
    size_t sent = 0;
    std::string expect;
    // Fill the line and the kernel's buffers until the peer cannot send more.
    for (int round = 0; round < 400; ++round) {
        size_t n = peer.send_some(block);
        expect += block.substr(0, n);
        sent += n;
        line->pump(true);
        // Both signs are needed: a full socket alone may drain again while the line still reads,
        // and a line that wants no more may still leave room in the kernel's buffers.
        if (n == 0 && !line->wants_input()) break;
    }
    EXPECT_FALSE(line->wants_input());
    EXPECT_LE(line->available(), linebox::LineClient::kMaxReceived);
    std::string got = read_all(*line, sent, 5000);
    EXPECT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect);
    EXPECT_TRUE(line->wants_input());
}

TEST(Rfc2217Line, NegotiatesAndAppliesTheFarEndsModemState) {
    Rfc2217Peer peer(line_status::kCts | line_status::kDsr | line_status::kDcd);
    auto line = make_serial_line(peer.line_setting(), "", "COM1");
    line->open();
    EXPECT_EQ(line->modem_status() & line_status::kDcd, line_status::kDcd)
        << "the first state is in before the program looks";
    line->set_dtr(true);
    line->set_rts(true);
    line->set_format(LineFormat{9600, 8, 0, 1});
    line->pump(true);
    EXPECT_TRUE(Rfc2217Peer::wait_for([&] { return peer.dtr() == 1 && peer.baud() == 9600; }));

    peer.set_state(line_status::kDsr);
    // This wait pumps as well, since the news travels towards the line; for the waits on the
    // peer's own state, one pump beforehand has to have sent everything.
    EXPECT_TRUE(Rfc2217Peer::wait_for([&] {
        line->pump(true);
        return line->modem_status() == line_status::kDsr;
    })) << "CTS and DCD dropped at the far end";

    // The literal is split after the first FF because a hex escape takes every hex digit that
    // follows, and b is one. The length counts the NUL: a, FF, b, CR, NUL, c, FF, FF are 8 bytes.
    const std::string data(
        "a\xFF"
        "b\r\0c\xFF\xFF",
        8);
    peer.send(data);
    EXPECT_EQ(read_all(*line, data.size()), data);

    std::string out = "x\xFFy\r\n";
    line->write(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    line->pump(true);
    EXPECT_TRUE(Rfc2217Peer::wait_for([&] { return peer.received() == out; }));

    line->set_dtr(false);
    line->pump(true);
    EXPECT_TRUE(Rfc2217Peer::wait_for([&] { return peer.dtr() == 0; }));
}

// Unlike set_dtr(false), destroying the line must send no DTR change. The disconnect is awaited
// first, so that a change sent on the way out would have come before it.
TEST(Rfc2217Line, ClosingKeepsDtrAsItWas) {
    Rfc2217Peer peer(kUp);
    {
        auto line = make_serial_line(peer.line_setting(), "", "COM1");
        line->open();
        line->set_dtr(true);
        line->pump(true);
        EXPECT_TRUE(Rfc2217Peer::wait_for([&] { return peer.dtr() == 1; }));
    }
    EXPECT_TRUE(Rfc2217Peer::wait_for([&] { return !peer.connected(); }));
    EXPECT_EQ(peer.dtr(), 1) << "the program's end is no hang-up";
}

TEST(Rfc2217Line, GarbageAndCutsNeverHurtTheLine) {
    std::mt19937 rng(2217);
    for (int round = 0; round < 6; ++round) {
        Rfc2217Peer peer(kUp);
        auto line = make_serial_line(peer.line_setting(), "", "COM1");
        line->open();
        std::string junk;
        for (int i = 0; i < 5000; ++i) junk += static_cast<char>(rng() & 0xFF);
        // Every other round ends inside a sub-negotiation.
        if (round % 2) junk += std::string("\xFF\xFA\x2C\x07", 4);
        peer.send_raw(junk, /*then_close=*/true);
        // Until the cut is seen (the line tries again only a second later).
        int64_t until = ms_now() + 800;
        while (ms_now() < until && line->fd() >= 0) {
            line->pump(true);
            uint8_t buf[1024];
            line->read(buf, sizeof buf);
            line->write(buf, 3);
        }
        EXPECT_EQ(line->fd(), -1) << "round " << round;
        EXPECT_EQ(line->modem_status(), 0) << "round " << round;
    }
}

TEST(NullLine, NothingArrivesAndEveryInputIsLow) {
    // An empty setting still yields a line object, so the calls below need no null check.
    auto line = make_serial_line("", "", "COM3");
    line->open();
    uint8_t b = 1;
    line->write(&b, 1);
    line->set_dtr(true);
    line->pump(true);
    EXPECT_EQ(line->available(), 0u);
    EXPECT_EQ(line->read(&b, 1), 0u);
    EXPECT_EQ(line->modem_status(), 0);
    EXPECT_EQ(line->fd(), -1);
}

TEST(LineKinds, LineBoxesArePacedAndSocketsAreNot) {
    EXPECT_TRUE(paced_by_default("modem"));
    EXPECT_TRUE(paced_by_default("direct:127.0.0.1:5000"));
    EXPECT_FALSE(paced_by_default("tcp:127.0.0.1:5000"));
    EXPECT_FALSE(paced_by_default("rfc2217:127.0.0.1:5000"));
    EXPECT_FALSE(paced_by_default(""));
}

// The line box behind a modem port dies while the machine runs (killed, or
// stopped): with DTR up, the line finds a new one and the modem answers again.
class LineBoxRevival : public ::testing::TestWithParam<int> {
  protected:
    // The variables must be set before a test makes its line, because they steer the line box it
    // starts. mkdtemp() writes the final name into its argument, hence the array.
    void SetUp() override {
        char templ[] = "/tmp/korv_lb_XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        const char* build = std::getenv("KORV_BUILD_DIR");
        ::setenv("PC_LINEBOX_BIN",
                 (std::string(build ? build : KORV_BUILD_DIR_DEFAULT) + "/bin/linebox").c_str(), 1);
        ::setenv("PC_LINEBOX_DIR", (dir_ + "/run").c_str(), 1);
        ::setenv("PC_LINEBOX_IDLE", "1", 1);
    }
    void TearDown() override {
        // Whatever line box is left was started here.
        for (int pid : pids()) ::kill(pid, SIGKILL);
        ::unsetenv("PC_LINEBOX_BIN");
        ::unsetenv("PC_LINEBOX_DIR");
        ::unsetenv("PC_LINEBOX_IDLE");
        std::filesystem::remove_all(dir_);
    }
    // The line boxes that logged for COM1, from "linebox[PID]" in their log.
    std::vector<int> pids() const {
        // The log lies beside the socket: the path's last five characters are replaced by .log.
        // With no log yet, the loop below reads nothing and the list stays empty.
        std::string sock = linebox::linebox_socket_path("modem", "", "COM1");
        std::ifstream log(sock.substr(0, sock.size() - 5) + ".log");
        std::vector<int> out;
        std::string line;
        while (std::getline(log, line)) {
            size_t at = line.find("linebox[");
            if (at == std::string::npos) continue;
            // The search text is 8 characters long, so the number starts at at + 8, and atoi()
            // stops at the bracket: linebox[412] gives 412. Repeated numbers are kept once, in
            // order of appearance.
            int pid = std::atoi(line.c_str() + at + 8);
            if (pid > 0 && std::find(out.begin(), out.end(), pid) == out.end()) out.push_back(pid);
        }
        return out;
    }
    // Sends AT until the modem says OK; false when it never does.
    static bool modem_answers(SerialLine& line, int timeout_ms) {
        int64_t until = ms_now() + timeout_ms;
        std::string got;
        while (ms_now() < until) {
            const uint8_t at[] = {'A', 'T', '\r'};
            line.write(at, sizeof at);
            // Asking for 64 bytes makes a short answer wait out the 200 ms, which spaces the ATs.
            // Replies are gathered across rounds, so an OK split between two reads is still found.
            got += read_all(line, 64, 200);
            if (got.find("OK") != std::string::npos) return true;
        }
        return false;
    }
    std::string dir_;
};

TEST_P(LineBoxRevival, ANewLineBoxTakesTheDeadOnesPlace) {
    auto line = make_serial_line("modem", "", "COM1");
    line->open();
    line->set_dtr(true);
    line->set_rts(true);
    ASSERT_TRUE(modem_answers(*line, 5000));
    const std::vector<int> first = pids();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(::kill(first[0], GetParam()), 0);
    // Signal 0 sends nothing and only tells whether the process exists. The old box must be gone
    // before the modem is asked again, or its answer could pass for the new one's.
    for (int64_t until = ms_now() + 5000; ::kill(first[0], 0) == 0 && ms_now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(::kill(first[0], 0), 0) << "the line box did not end";
    // Neither open() nor set_dtr() is called again: pumping and writing have to bring the new box.
    // The longer limit leaves time to start it.
    EXPECT_TRUE(modem_answers(*line, 15000)) << "no new line box";
    EXPECT_EQ(pids().size(), 2u);
    line->set_dtr(false);
    line->pump(true);
}

// The names must differ from each other; a third signal would also be called Stopped here and
// needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Signals, LineBoxRevival, ::testing::Values(SIGKILL, SIGTERM),
                         [](const auto& p) { return p.param == SIGKILL ? "Killed" : "Stopped"; });

}  // namespace
}  // namespace pc
