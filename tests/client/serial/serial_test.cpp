// The client's serial driver on the machine's UART, end to end: a loopback
// TCP or RFC 2217 peer, or a scripted line where the test drives CTS.
#include "client/serial/serial.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cstring>
#include <memory>
#include <string>

#include "client/core/countdown.h"
#include "client/core/events.h"
#include "pc/api/cpu.h"
#include "pc/api/memory.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/uart.h"
#include "tests/client/support/client_reset.h"
#include "tests/pc/line_peer.h"

namespace {

using linetest::ms_now;
using linetest::Rfc2217Peer;
using linetest::TcpPeer;

// With all three inputs up, queued output is expected to leave. The CTS test starts from DSR and
// DCD alone and raises the line to this value later.
constexpr uint8_t kUp = pc::line_status::kCts | pc::line_status::kDsr | pc::line_status::kDcd;
constexpr uint16_t kCom1 = 0x3F8;

// Machine time per idle call: timed reads run out quickly and the same way
// each time.
constexpr uint64_t kIdleStepNs = 5'000'000;

class SerialTest : public ::testing::Test {
  protected:
    // A test may have shut the machine down itself; shut_down then finds machine_ null and
    // returns.
    void TearDown() override { shut_down(); }

    // Starts a fresh machine with the client on it. A test that boots twice calls shut_down in
    // between, so that the client closes its port while the old machine still exists. The idle
    // count restarts here, and escape_at_ is measured against it.
    void boot(const std::string& com1) {
        pc::Settings s;
        s.display = pc::Settings::DisplayKind::headless;
        s.clock = pc::Settings::ClockKind::virtual_clock;
        s.mouse = false;
        s.com[0] = com1;
        machine_ = std::make_unique<pc::Machine>(s);
        reset_client_state();
        pc::attach_serial_ports(*machine_);
        // Keys come from the test alone; none wanted is no reason to stop.
        machine_->keyboard().set_wanted_hook([] {});
        current_ = this;
        idles_ = 0;
        escape_at_ = -1;
        // The release of a time slice is where the client sleeps: the line's
        // news comes in there, and machine time moves on.
        previous_2f_ = dos::getvect(0x2F);
        // Hooked last: the handler dereferences current_ and machine_ and chains to previous_2f_,
        // so all three must be set first.
        dos::setvect(0x2F, dos::far_address(on_multiplex));
    }

    // The client's closing calls come first because they still need the machine's ports. current_
    // is cleared before the machine is destroyed, and the null machine_ makes a second call do
    // nothing.
    void shut_down() {
        if (!machine_) return;
        link_close();
        set_frame_mode(1);
        com_close();
        timeout_arm(0);
        pc::detach_serial_ports(*machine_);
        current_ = nullptr;
        machine_.reset();
    }

    // Serves the line before time advances, so bytes that have arrived are delivered before a
    // countdown can expire on the same call. Chaining last leaves the earlier handler to do its
    // own work on the registers.
    static void on_multiplex(dos::Regs& r) {
        SerialTest& t = *current_;
        pc::Machine& m = *t.machine_;
        pc::serial_ports_before_wait(m);
        pc::poll_serial_ports(m);
        m.virtual_clock()->advance_ns(kIdleStepNs);
        // The count is raised before the comparison, so escape_at_ = 10 pushes Escape (scan code
        // 1, character 27) on the tenth call after boot, and -1 matches none of them.
        if (++t.idles_ == t.escape_at_) m.keyboard().push(0x01, 27);
        dos::chain(t.previous_2f_, r);
    }

    pc::Uart& com1() { return *pc::serial_port(*machine_, 0); }
    // Needs a booted machine. The raw pointer is taken before the move, which hands the line to
    // the UART and empties l; the reference is good only while the UART keeps that line.
    pc::ScriptedLine& scripted(uint8_t status) {
        auto l = std::make_unique<pc::ScriptedLine>(status);
        pc::ScriptedLine* p = l.get();
        com1().set_line(std::move(l));
        return *p;
    }
    // Opens the port without the link above it, for tests that use com_write and com_get_byte
    // directly.
    void open_com1() { com_open(0, com_bios_base(1), 4, 8, 0, 1); }
    // Raw bytes: the frame parser would take frame markers out of them.
    void open_link() {
        PortSettings ps{1, 0, 0, 0};
        link_open(&ps);
        set_frame_mode(0);
    }
    // Lets the machine run until `done` or the host deadline.
    template <typename F>
    bool run_until(F done, int timeout_ms = 3000) {
        // The deadline is in host time because socket peers run by the host's clock, while machine
        // time moves only in steps. The condition is tested before the deadline, so a result from
        // the last idle call still counts.
        int64_t until = ms_now() + timeout_ms;
        while (!done()) {
            if (ms_now() > until) return false;
            event_idle();
        }
        return true;
    }
    // Neighbouring bytes differ by 31 modulo 256, and since 31 is odd the sequence repeats only
    // after 256 bytes, so a lost or swapped byte shows in the comparison. With salt 1 it starts 1,
    // 32, 63.
    static std::string pattern(size_t n, int salt) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + salt) & 0xFF);
        return s;
    }

    std::unique_ptr<pc::Machine> machine_;
    dos::FarPtr previous_2f_;
    int idles_ = 0;
    int escape_at_ = -1;
    // The interrupt handler is a static function without a context argument, so it reaches the
    // running fixture through this pointer.
    static inline SerialTest* current_ = nullptr;
};

TEST_F(SerialTest, WrittenBytesReachTheTcpPeerInOrder) {
    TcpPeer peer;
    boot(peer.line_setting());
    open_com1();
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(carrier(), 1) << "a connected tcp line has its carrier up";
    std::string out = pattern(6000, 1);
    com_write(out.data(), static_cast<uint16_t>(out.size()));
    com_write_string("fin");
    std::string got;
    // The socket is read inside the condition, so the peer keeps draining while the client idles.
    // The target is 6003 bytes: the pattern and then "fin".
    EXPECT_TRUE(run_until([&] {
        peer.receive(got);
        return got.size() >= out.size() + 3;
    }));
    EXPECT_TRUE(got == out + "fin");
}

TEST_F(SerialTest, PeerBytesArriveThroughTheReceivePump) {
    TcpPeer peer;
    boot(peer.line_setting());
    open_link();
    ASSERT_TRUE(peer.accept());
    std::string in = pattern(3000, 7);
    ASSERT_TRUE(peer.send(in));
    std::string got;
    EXPECT_TRUE(run_until([&] {
        // The result stays in an int16_t until it is tested: a byte of 0xFF is 255 there, distinct
        // from the negative value that means nothing is waiting.
        for (int16_t b; (b = next_serial_byte()) >= 0;) got += static_cast<char>(b);
        return got.size() >= in.size();
    }));
    EXPECT_TRUE(got == in);
}

TEST_F(SerialTest, FullByteQueueKeepsThePendingByteAndLosesNothing) {
    TcpPeer peer;
    boot(peer.line_setting());
    open_link();
    ASSERT_TRUE(peer.accept());
    // More than the byte queue's 4096: the pump stops at the first byte that
    // does not fit, keeps it pending, and the driver's ring holds the rest.
    std::string in = pattern(4096 + 700, 11);
    ASSERT_TRUE(peer.send(in));
    int fd = com1().line().fd();
    // Bytes can still be on their way in three places: the host's socket buffer, the line object,
    // and the UART, whose line status register at base + 5 shows data ready in bit 0. All three
    // must be empty.
    ASSERT_TRUE(run_until([&] {
        receive_pump();
        int queued = 0;
        ioctl(fd, FIONREAD, &queued);
        return queued == 0 && com1().line().available() == 0 &&
               !(machine_->ports().in8(kCom1 + 5) & 0x01);
    }));
    // The pump runs once more with its queue already full, since 4796 bytes came in and none was
    // read. The pending byte must survive this call too.
    receive_pump();
    std::string got;
    int16_t b = next_serial_byte();
    ASSERT_GE(b, 0);
    got += static_cast<char>(b);
    EXPECT_TRUE(run_until([&] {
        for (int16_t c; (c = next_serial_byte()) >= 0;) got += static_cast<char>(c);
        return got.size() >= in.size();
    }));
    EXPECT_TRUE(got == in) << "every byte, in order, got " << got.size();
}

TEST_F(SerialTest, UnreadOverflowKeepsTheNewest8191Bytes) {
    TcpPeer peer;
    boot(peer.line_setting());
    open_com1();
    ASSERT_TRUE(peer.accept());
    std::string in = pattern(8192, 3);
    ASSERT_TRUE(peer.send(in));
    // Everything the peer sent has passed the UART into the ring.
    int fd = com1().line().fd();
    // Nothing takes bytes out during this wait, so all 8192 meet in the ring, one more than it
    // keeps. Reading earlier would make room and hide the overflow.
    ASSERT_TRUE(run_until([&] {
        int queued = 0;
        ioctl(fd, FIONREAD, &queued);
        return queued == 0 && com1().line().available() == 0 &&
               !(machine_->ports().in8(kCom1 + 5) & 0x01);
    }));
    std::string got;
    for (int16_t b; (b = com_get_byte()) >= 0;) got += static_cast<char>(b);
    EXPECT_EQ(got.size(), 8191u);
    EXPECT_TRUE(got == in.substr(1)) << "the oldest byte went";
}

TEST_F(SerialTest, CtsLowHoldsTheDataAndItGoesWhenCtsRises) {
    boot("");
    pc::ScriptedLine& line = scripted(pc::line_status::kDsr | pc::line_status::kDcd);
    open_com1();
    std::string out = pattern(500, 9);
    com_write(out.data(), static_cast<uint16_t>(out.size()));
    // At 5 ms an idle call this gives the driver about 100 ms of machine time in which to send, if
    // it ignored CTS.
    for (int i = 0; i < 20; ++i) event_idle();
    EXPECT_TRUE(line.sent().empty());
    line.set_status(kUp);
    EXPECT_TRUE(run_until([&] { return line.sent().size() >= out.size(); }));
    EXPECT_TRUE(std::string(line.sent().begin(), line.sent().end()) == out);
}

TEST_F(SerialTest, WaitForStringsFindsTheFirstCompleteText) {
    boot("");
    pc::ScriptedLine& line = scripted(kUp);
    open_link();
    uint32_t before = dos::farcoreleft();
    line.peer_send("ERROR");
    // "ERR" is complete after three of the five bytes and is the second text, hence 2. Counting
    // from 1 leaves 0 free for the time-out.
    EXPECT_EQ(wait_for_strings(1, 2, "OK", "ERR"), 2);
    // Equal free memory before and after shows that the call released what it allocated.
    EXPECT_EQ(dos::farcoreleft(), before);
    EXPECT_EQ(timeout_armed(), 0);
}

TEST_F(SerialTest, WaitForStringsTimesOutOnNearMisses) {
    boot("");
    pc::ScriptedLine& line = scripted(kUp);
    open_link();
    uint32_t before = dos::farcoreleft();
    // The space between the letters breaks the match for "OK", so neither text completes.
    line.peer_send("O K");
    EXPECT_EQ(wait_for_strings(1, 2, "OK", "ERR"), 0);
    EXPECT_EQ(dos::farcoreleft(), before);
    uint64_t elapsed = machine_->clock().now_ns();
    EXPECT_GE(elapsed, 50 * pc::Timer::kTickNs) << "not before 50 ticks";
    EXPECT_LT(elapsed, 53 * pc::Timer::kTickNs);
}

TEST_F(SerialTest, EscapeEndsWaitForStringsAndFreesItsTable) {
    boot("");
    scripted(kUp);
    open_link();
    uint32_t before = dos::farcoreleft();
    // The line stays silent, so Escape after ten idle calls comes long before the time-out could
    // end the wait.
    escape_at_ = 10;
    EXPECT_EQ(wait_for_strings(1, 2, "OK", "ERR"), SERIAL_ABORTED);
    EXPECT_EQ(dos::farcoreleft(), before);
    EXPECT_EQ(timeout_armed(), 0) << "the countdown is disarmed";
}

TEST_F(SerialTest, ReadLineTimedStopsAtMaxWithoutTheTerminator) {
    boot("");
    pc::ScriptedLine& line = scripted(kUp);
    open_link();
    line.peer_send(std::string(150, 'a'));
    char buf[107 + 16];
    // The fill makes the zero checked at buf[106] one that the call must have written: 106
    // characters take indexes 0 to 105 and the terminator follows.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(read_line_timed(buf, 13, 106, 1), 0);
    EXPECT_EQ(buf[106], '\0');
    EXPECT_EQ(std::string(buf, 106), std::string(106, 'a'));
    EXPECT_EQ(timeout_armed(), 0);
}

TEST_F(SerialTest, ReadLineTimedEndsOnTheTerminatorOrTheTimeout) {
    boot("");
    pc::ScriptedLine& line = scripted(kUp);
    open_link();
    line.peer_send("OK\rrest");
    char buf[32];
    // The terminator, 13, is stored with the text, and the result 1 tells this ending from 0 for a
    // full buffer and -1 for a time-out.
    EXPECT_EQ(read_line_timed(buf, 13, 30, 1), 1);
    EXPECT_STREQ(buf, "OK\r");
    // "rest" has no terminator: the time-out ends the read.
    EXPECT_EQ(read_line_timed(buf, 13, 30, 1), -1);
    EXPECT_EQ(buf[0], '\0');
    // The earlier reads have already used idle calls, so the key is set relative to the current
    // count; a fixed small number might have passed.
    escape_at_ = idles_ + 5;
    EXPECT_EQ(read_line_timed(buf, 13, 30, 1), SERIAL_ABORTED);
    EXPECT_EQ(timeout_armed(), 0);
}

TEST_F(SerialTest, EscapeEndsReadByteBlocking) {
    boot("");
    pc::ScriptedLine& line = scripted(kUp);
    open_link();
    line.peer_send("Z");
    EXPECT_EQ(read_byte_blocking(), 'Z');
    // This read takes no time-out, so with no more bytes sent, the key is what lets the test go
    // on.
    escape_at_ = 3;
    EXPECT_EQ(read_byte_blocking(), SERIAL_ABORTED);
}

TEST_F(SerialTest, TheCallOutlivesTheProgramAndDtrDropHangsUp) {
    Rfc2217Peer peer(kUp);
    boot(peer.line_setting());
    open_link();
    EXPECT_TRUE(Rfc2217Peer::wait_for([&] {
        event_idle();
        return peer.dtr() == 1;
    }));
    // The program ends with the link open.
    shut_down();
    // The machine is gone at this point, so this wait, unlike the others, must not call
    // event_idle.
    EXPECT_TRUE(Rfc2217Peer::wait_for([&] { return !peer.connected(); }));
    EXPECT_EQ(peer.dtr(), 1) << "DTR stayed up through the program's end";

    // The next program finds the carrier at once.
    boot(peer.line_setting());
    open_link();
    EXPECT_EQ(carrier(), 1);
    EXPECT_EQ(peer.connections(), 2);
    EXPECT_EQ(peer.dtr(), 1);

    // Dropping DTR is the hang-up.
    dos::outportb(kCom1 + 4, 0x08);
    EXPECT_TRUE(Rfc2217Peer::wait_for([&] {
        event_idle();
        return peer.dtr() == 0;
    }));
}

TEST_F(SerialTest, AFloodingOrVanishingPeerNeverStopsTheClient) {
    TcpPeer peer;
    boot(peer.line_setting());
    open_link();
    ASSERT_TRUE(peer.accept());
    std::string junk = pattern(65536, 5);
    size_t sent = 0;
    int64_t until = ms_now() + 300;
    // Stops after 300 ms of host time or 256 KiB, whichever comes first. Each pass offers up to
    // 65536 bytes but takes at most 50, so a backlog builds up.
    while (ms_now() < until && sent < (1u << 18)) {
        sent += peer.send_some(junk);
        for (int i = 0; i < 50; ++i) {
            event_idle();
            next_serial_byte();
        }
    }
    EXPECT_GT(sent, 65536u);
    peer.drop();
    // What the peer sent before it went is delivered first.
    EXPECT_TRUE(run_until(
        [&] {
            // The backlog has to be drained inside the condition, because the carrier falls only
            // after the last byte is read; hence also the longer deadline.
            while (next_serial_byte() >= 0) {
            }
            return carrier() == 0;
        },
        10000))
        << "the carrier drops when the peer goes";
    // Writing with the peer gone must still return.
    com_write_string("still here");
}

}  // namespace
