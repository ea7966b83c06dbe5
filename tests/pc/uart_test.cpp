// The UART as a program sees it through its ports, with a scripted far end,
// the 8259 pair and a virtual clock.
#include "pc/uart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pc/clock.h"
#include "pc/pic.h"
#include "pc/ports.h"

namespace pc {
namespace {

constexpr uint16_t kBase = 0x3F8;
enum : uint16_t { RBR = 0, IER = 1, IIR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7 };
constexpr uint16_t FCR = IIR;

class UartTest : public ::testing::Test {
  protected:
    void make(UartType type, bool paced = false,
              uint8_t status = line_status::kCts | line_status::kDsr | line_status::kDcd) {
        auto l = std::make_unique<ScriptedLine>(status);
        line = l.get();
        UartConfig c;
        c.base = kBase;
        c.irq = 4;
        c.type = type;
        c.paced = paced;
        uart = std::make_unique<Uart>(c, std::move(l), pic, clock);
        ASSERT_TRUE(uart->attach(bus));
        pic.attach(bus);
    }
    uint8_t in(uint16_t reg) { return bus.in8(static_cast<uint16_t>(kBase + reg)); }
    void out(uint16_t reg, uint8_t v) { bus.out8(static_cast<uint16_t>(kBase + reg), v); }
    void set_divisor(uint16_t d, uint8_t lcr) {
        out(LCR, 0x80);
        out(RBR, static_cast<uint8_t>(d & 0xFF));
        out(IER, static_cast<uint8_t>(d >> 8));
        out(LCR, lcr);
    }
    bool irq_requested() const { return (pic.irr() >> 4) & 1; }
    std::string sent() const { return std::string(line->sent().begin(), line->sent().end()); }
    // Drains the receiver through RBR while polling, as a driver would.
    std::string drain(int polls) {
        std::string got;
        for (int i = 0; i < polls; ++i) {
            uart->poll();
            while (in(LSR)&0x01) got += static_cast<char>(in(RBR));
        }
        return got;
    }

    PortBus bus;
    Pic pic;
    VirtualClock clock;
    ScriptedLine* line = nullptr;
    std::unique_ptr<Uart> uart;
};

TEST_F(UartTest, DivisorLatchSharesTheFirstTwoRegisters) {
    make(UartType::ns16550a);
    out(IER, 0x05);
    out(LCR, 0x80);
    out(RBR, 0x34);
    out(IER, 0x12);
    EXPECT_EQ(in(RBR), 0x34);
    EXPECT_EQ(in(IER), 0x12);
    out(LCR, 0x03);
    EXPECT_EQ(in(IER), 0x05) << "the interrupt enable register kept its value";
    EXPECT_EQ(in(LCR), 0x03);
}

TEST_F(UartTest, SpeedAndFrameReachTheFarEndWhenTheLatchCloses) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        LineFormat expect;
    };
    const Case cases[] = {
        {1, 0x03, {115200, 8, 0, 1}}, {3, 0x03, {38400, 8, 0, 1}}, {384, 0x03, {300, 8, 0, 1}},
        {12, 0x1A, {9600, 7, 2, 1}},  {6, 0x0B, {19200, 8, 1, 1}}, {2, 0x07, {57600, 8, 0, 2}},
    };
    make(UartType::ns16550a);
    for (const Case& c : cases) {
        set_divisor(c.divisor, c.lcr);
        EXPECT_EQ(line->format(), c.expect) << "divisor " << c.divisor << " lcr " << int(c.lcr);
    }
    out(LCR, 0x80);
    out(RBR, 0x30);
    EXPECT_EQ(line->format().bps, 57600u) << "nothing is told while the latch is open";
}

TEST_F(UartTest, ScratchRegisterIsMissingOnlyOnThe8250) {
    for (UartType t : {UartType::i8250, UartType::ns16450, UartType::ns16550a}) {
        make(t);
        out(SCR, 0xA5);
        uint8_t a = in(SCR);
        out(SCR, 0x5A);
        uint8_t b = in(SCR);
        bool has = t != UartType::i8250;
        EXPECT_EQ(a == 0xA5 && b == 0x5A, has) << "type " << int(t);
        bus.detach(kBase);
    }
}

TEST_F(UartTest, FifoBitsAnswerOnlyOnThe16550A) {
    struct Case {
        UartType type;
        uint8_t fcr;
        uint8_t bits;
    };
    const Case cases[] = {
        {UartType::i8250, 0x01, 0x00},    {UartType::ns16450, 0x01, 0x00},
        {UartType::ns16450, 0x07, 0x00},  {UartType::ns16550a, 0x01, 0xC0},
        {UartType::ns16550a, 0x07, 0xC0}, {UartType::ns16550a, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        make(c.type);
        out(FCR, c.fcr);
        uint8_t iir = in(IIR);
        EXPECT_EQ(iir & 0xC0, c.bits) << "type " << int(c.type) << " fcr " << int(c.fcr);
        EXPECT_EQ(iir & 0x0F, 0x01) << "nothing pending";
        if (c.bits) {
            // With the latch open the identification still reads as itself:
            // what tells a 16550A from a later chip with an extra register there.
            out(LCR, 0x80);
            EXPECT_NE(in(IIR), 0x00);
            out(LCR, 0x03);
        }
        bus.detach(kBase);
    }
}

TEST_F(UartTest, IdentificationFollowsThePriorityOrder) {
    make(UartType::ns16450);
    // Loopback: two bytes into a one-byte receiver overrun it; the transmitter
    // is empty; raising RTS changes the looped-back CTS.
    out(MCR, 0x10);
    in(MSR);
    out(IER, 0x0F);
    out(RBR, 'a');
    out(RBR, 'b');
    out(MCR, 0x12);
    EXPECT_EQ(in(IIR), 0x06) << "line status first";
    EXPECT_EQ(in(LSR)&0x03, 0x03) << "overrun and data ready";
    EXPECT_EQ(in(IIR), 0x04) << "then received data";
    EXPECT_EQ(in(RBR), 'b') << "without a FIFO the newer byte replaced the older";
    EXPECT_EQ(in(IIR), 0x02) << "then the transmitter";
    EXPECT_EQ(in(IIR), 0x00) << "reading the identification took the transmitter interrupt";
    EXPECT_EQ(in(MSR), 0x11) << "CTS and its delta";
    EXPECT_EQ(in(IIR), 0x01);
}

TEST_F(UartTest, FifoOverrunKeepsTheFifoAndLosesTheNewByte) {
    make(UartType::ns16550a);
    out(FCR, 0x07);
    out(MCR, 0x10);
    for (int i = 0; i < 17; ++i) out(RBR, static_cast<uint8_t>('A' + i));
    EXPECT_EQ(in(LSR)&0x03, 0x03);
    std::string got;
    while (in(LSR)&0x01) got += static_cast<char>(in(RBR));
    EXPECT_EQ(got, "ABCDEFGHIJKLMNOP");
}

TEST_F(UartTest, TransmitterInterruptComesWhenEnabledAndAfterEachWrite) {
    make(UartType::ns16550a);
    EXPECT_EQ(in(IIR), 0x01);
    out(IER, 0x02);
    EXPECT_EQ(in(IIR), 0x02) << "enabling it with the holding register empty raises it";
    EXPECT_EQ(in(IIR), 0x01) << "reading the identification cleared it";
    out(RBR, 'x');
    EXPECT_EQ(in(IIR), 0x02) << "the byte left: empty again";
    out(IER, 0x00);
    EXPECT_EQ(in(IIR), 0x01);
    EXPECT_EQ(sent(), "x");
}

TEST_F(UartTest, UnpacedFifoGoesOutWholeAtTheMomentsADriverWaitsFor) {
    // A driver fills the FIFO a burst at a time; each way of waiting for it to
    // empty must see it empty, and nothing may stay behind when the program ends.
    enum class Then { fill, poll, wait_on_status, before_wait, detach };
    struct Case {
        Then then;
        const char* expect;
    };
    const Case cases[] = {
        {Then::fill, "0123456789ABCDEF"}, {Then::poll, "012"},   {Then::wait_on_status, "012"},
        {Then::before_wait, "012"},       {Then::detach, "012"},
    };
    for (const Case& c : cases) {
        make(UartType::ns16550a);
        out(FCR, 0x07);
        const char* text = c.then == Then::fill ? "0123456789ABCDEF" : "012";
        for (const char* p = text; *p; ++p) out(RBR, static_cast<uint8_t>(*p));
        if (c.then != Then::fill) {
            EXPECT_EQ(sent(), "") << int(c.then) << ": a part-filled FIFO waits";
            EXPECT_EQ(in(LSR)&0x20, 0);
        }
        switch (c.then) {
            case Then::fill:
                break;
            case Then::poll:
                // The look right after a write may find the driver still filling.
                uart->poll();
                uart->poll();
                break;
            case Then::wait_on_status: {
                int reads = 1;
                while (!(in(LSR)&0x20) && reads < 1000) ++reads;
                EXPECT_LT(reads, 1000) << "a driver polling the status sees it empty";
                break;
            }
            case Then::before_wait:
                uart->before_wait();
                break;
            case Then::detach:
                uart->detach(bus);
                break;
        }
        EXPECT_EQ(sent(), c.expect) << int(c.then);
        if (c.then != Then::detach) {
            EXPECT_EQ(in(LSR)&0x60, 0x60) << int(c.then);
            bus.detach(kBase);
        }
    }
}

TEST_F(UartTest, UnpacedDriverSendsInFifoBurstsNotAByteAtATime) {
    make(UartType::ns16550a);
    out(FCR, 0x07);
    out(MCR, 0x08);
    std::string text;
    for (int i = 0; i < 64; ++i) text += static_cast<char>('a' + i % 26);
    std::string ring;
    int bursts = 0;
    auto burst = [&] {
        ++bursts;
        for (int k = 0; k < 16 && !ring.empty(); ++k) {
            out(RBR, static_cast<uint8_t>(ring[0]));
            ring.erase(0, 1);
        }
        if (ring.empty()) out(IER, 0x00);
    };
    // A driver's put, byte by byte: into its ring, the transmitter interrupt
    // enabled, served if it comes, and a direct start when the chip is idle.
    for (char ch : text) {
        ring += ch;
        out(IER, 0x02);
        if (irq_requested() && in(IIR) == 0xC2) burst();
        if (in(LSR)&0x40) burst();
    }
    for (int i = 0; i < 100 && !ring.empty(); ++i) {
        uart->poll();
        if (irq_requested() && in(IIR) == 0xC2) burst();
    }
    uart->before_wait();
    EXPECT_EQ(sent(), text);
    EXPECT_LE(bursts, 12) << "a burst per FIFO's worth, as on a real line";
}

TEST_F(UartTest, PacedTransmitterSetsThreAndTemtAtFrameEnds) {
    make(UartType::ns16450, /*paced=*/true);
    set_divisor(12, 0x03);  // 9600 8N1: 10 bits a frame
    const uint64_t frame = uart->frame_ns();
    EXPECT_EQ(frame, 1041666u);
    EXPECT_EQ(in(LSR)&0x60, 0x60);
    out(RBR, '1');
    EXPECT_EQ(in(LSR)&0x60, 0x20) << "the byte went to the shift register at once";
    out(RBR, '2');
    EXPECT_EQ(in(LSR)&0x60, 0x00) << "the second waits in the holding register";
    clock.advance_ns(frame - 1);
    uart->poll();
    EXPECT_EQ(sent(), "");
    clock.advance_ns(1);
    uart->poll();
    EXPECT_EQ(sent(), "1");
    EXPECT_EQ(in(LSR)&0x60, 0x20);
    clock.advance_ns(frame);
    uart->poll();
    EXPECT_EQ(sent(), "12");
    EXPECT_EQ(in(LSR)&0x60, 0x60);
}

TEST_F(UartTest, AProgramReplacedByAnotherLetsEverythingItSentGoFirst) {
    // A launch acknowledges, closes its port and gives its place at once.
    make(UartType::ns16550a, /*paced=*/true);
    set_divisor(2, 0x03);
    out(FCR, 0x07);
    for (char c : std::string("ACKEXEC")) out(RBR, static_cast<uint8_t>(c));
    EXPECT_EQ(sent(), "");
    uart->hand_over();
    EXPECT_EQ(sent(), "ACKEXEC");
    EXPECT_EQ(in(LSR)&0x60, 0x60);
}

TEST_F(UartTest, PacedTransmitterMovesOnForADriverPollingTheStatusBetweenSafePoints) {
    make(UartType::ns16450, /*paced=*/true);
    set_divisor(1, 0x03);
    const uint64_t frame = uart->frame_ns();
    // A driver that writes a byte each time the status says the holding
    // register is empty, with no safe point in its loop.
    const std::string text = "DIVEZEDIZO";
    size_t next = 0;
    for (int polls = 0; polls < 1000 && next < text.size(); ++polls) {
        if (in(LSR)&0x20) out(RBR, static_cast<uint8_t>(text[next++]));
        clock.advance_ns(frame / 4);
    }
    EXPECT_EQ(next, text.size());
    clock.advance_ns(2 * frame);
    EXPECT_EQ(in(LSR)&0x60, 0x60);
    EXPECT_EQ(sent(), text);
}

// A driver answering its transmitter's interrupt late (the host ran it late)
// does not stop the line: the byte goes out when the interrupt was raised.
// A byte written after the driver had turned that interrupt off starts now.
TEST_F(UartTest, PacedLineKeepsItsTimeThroughALateTransmitInterrupt) {
    for (bool interrupt_on : {true, false}) {
        make(UartType::ns16450, /*paced=*/true);
        set_divisor(12, 0x03);
        const uint64_t frame = uart->frame_ns();
        out(IER, interrupt_on ? 0x02 : 0x00);
        out(RBR, 'a');
        clock.advance_ns(frame);
        uart->poll();
        ASSERT_EQ(sent(), "a");
        clock.advance_ns(5 * frame);  // the driver's answer comes five frames late
        out(RBR, 'b');
        uart->poll();
        EXPECT_EQ(sent(), interrupt_on ? "ab" : "a") << "interrupt on: " << interrupt_on;
        clock.advance_ns(frame);
        uart->poll();
        EXPECT_EQ(sent(), "ab");
        bus.detach(kBase);
    }
}

TEST_F(UartTest, PacedTransmitterCatchesUpAfterTheHostStalled) {
    make(UartType::ns16550a, /*paced=*/true);
    out(FCR, 0x07);
    set_divisor(12, 0x03);
    const uint64_t frame = uart->frame_ns();
    for (char c : std::string("0123456789")) out(RBR, static_cast<uint8_t>(c));
    // Nothing looked at the chip for a hundred frames: all ten are on the line,
    // and the next bytes follow the last one at the line's rate.
    clock.advance_ns(100 * frame);
    uart->poll();
    EXPECT_EQ(sent(), "0123456789");
}

// A byte that came while nobody looked is received from when the line was
// last seen empty, not from the late look; after the machine slept, from the
// look that woke it.
TEST_F(UartTest, PacedReceiverCountsFromWhenTheLineWasLastSeenEmpty) {
    make(UartType::ns16550a, /*paced=*/true);
    out(FCR, 0x07);
    set_divisor(12, 0x03);
    const uint64_t frame = uart->frame_ns();
    uart->poll();
    line->peer_send("abc");
    clock.advance_ns(3 * frame);
    uart->poll();
    EXPECT_EQ(drain(1), "abc");
    uart->before_wait();  // the machine sleeps; the line wakes it
    clock.advance_ns(3 * frame);
    line->peer_send("de");
    uart->poll();
    EXPECT_EQ(drain(1), "");
    clock.advance_ns(2 * frame);
    EXPECT_EQ(drain(1), "de");
}

// On the host's clock a status read lasts what a bus read lasted (about a
// microsecond): a driver's count of 20000 polls outlasts a frame at 9600.
TEST(UartBusTime, PolledStatusReadsLastAsLongAsOnAPcBus) {
    PortBus bus;
    Pic pic;
    HostClock host;
    auto l = std::make_unique<ScriptedLine>();
    ScriptedLine& line = *l;
    UartConfig c;
    c.type = UartType::ns16450;
    c.paced = true;
    Uart uart(c, std::move(l), pic, host);
    ASSERT_TRUE(uart.attach(bus));
    uart.write(LCR, 0x80);
    uart.write(RBR, 12);
    uart.write(IER, 0);
    uart.write(LCR, 0x03);
    uart.write(RBR, '1');
    uart.write(RBR, '2');  // waits in the holding register for a frame
    bool empty = false;
    for (int i = 0; i < 20000 && !empty; ++i) empty = uart.read(LSR) & 0x20;
    EXPECT_TRUE(empty) << "the poll count ran out before one frame had gone";
    EXPECT_EQ(std::string(line.sent().begin(), line.sent().end()), "1");
}

TEST_F(UartTest, FrameTimeCountsStartParityAndStopBits) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        uint64_t ns;
    };
    const Case cases[] = {
        {1, 0x03, 86805},     // 115200 8N1, 10 bits
        {12, 0x1A, 1041666},  // 9600 7E1, 10 bits
        {12, 0x07, 1145833},  // 9600 8N2, 11 bits
        {12, 0x0F, 1250000},  // 9600 8O2, 12 bits
        {12, 0x04, 781250},   // 9600 5N1.5, 7.5 bits
    };
    make(UartType::ns16550a, true);
    for (const Case& c : cases) {
        set_divisor(c.divisor, c.lcr);
        EXPECT_EQ(uart->frame_ns(), c.ns) << "lcr " << int(c.lcr);
    }
}

TEST_F(UartTest, ModemStatusDeltasSetOnChangeAndClearOnRead) {
    struct Step {
        uint8_t status;
        uint8_t msr;
    };
    const Step steps[] = {
        {0x00, 0x00},  // opened with everything low: no change
        {0x10, 0x11},  // CTS rises
        {0x30, 0x32},  // DSR rises
        {0x70, 0x70},  // RI rises: only its trailing edge counts
        {0x30, 0x34},  // RI falls
        {0xB0, 0xB8},  // DCD rises
        {0x00, 0x0B},  // CTS, DSR and DCD fall together
    };
    make(UartType::ns16550a, false, 0x00);
    for (const Step& s : steps) {
        line->set_status(s.status);
        uart->poll();
        EXPECT_EQ(in(MSR), s.msr) << "status " << int(s.status);
        EXPECT_EQ(in(MSR), s.status) << "deltas are cleared by the read";
    }
}

TEST_F(UartTest, CarrierPresentAtOpenIsNoChange) {
    make(UartType::ns16550a, false, 0xB0);
    EXPECT_EQ(in(MSR), 0xB0);
}

TEST_F(UartTest, LoopbackRoutesControlToStatusAndTransmitterToReceiver) {
    struct Case {
        uint8_t mcr;
        uint8_t msr_high;
    };
    const Case cases[] = {
        {0x11, 0x20}, {0x12, 0x10}, {0x14, 0x40}, {0x18, 0x80}, {0x1A, 0x90}, {0x1F, 0xF0},
    };
    make(UartType::ns16550a, false, 0xB0);
    out(MCR, 0x03);
    for (const Case& c : cases) {
        out(MCR, c.mcr);
        EXPECT_EQ(in(MSR)&0xF0, c.msr_high) << "mcr " << int(c.mcr);
    }
    out(MCR, 0x10);
    out(RBR, 'L');
    line->peer_send("far");
    uart->poll();
    EXPECT_EQ(in(RBR), 'L');
    EXPECT_EQ(in(LSR)&0x01, 0) << "the line's bytes wait while looped back";
    EXPECT_EQ(sent(), "") << "nothing reaches the line";
    EXPECT_EQ(line->dtr(), 1) << "the far end keeps the levels it had before loopback";
    EXPECT_EQ(line->rts(), 1);
    out(MCR, 0x03);
    EXPECT_EQ(drain(3), "far");
}

TEST_F(UartTest, DtrAndRtsReachTheFarEndOnlyWhenWritten) {
    make(UartType::ns16550a);
    in(LSR);
    EXPECT_EQ(line->dtr(), -1) << "a new program's UART leaves the far end as it was";
    out(MCR, 0x0B);
    EXPECT_EQ(line->dtr(), 1);
    EXPECT_EQ(line->rts(), 1);
    out(MCR, 0x02);
    EXPECT_EQ(line->dtr(), 0);
    EXPECT_EQ(line->rts(), 1);
}

TEST_F(UartTest, InterruptReachesThePicOnlyWithOut2AndAnEnabledCause) {
    struct Case {
        uint8_t mcr;
        uint8_t ier;
        bool raised;
    };
    const Case cases[] = {
        {0x03, 0x01, false},                       // OUT2 off: the card's buffer is open
        {0x0B, 0x00, false},                       // nothing enabled
        {0x0B, 0x08, false},                       // modem status enabled, no change
        {0x0B, 0x01, true},                        // received data
        {0x0B, 0x09, true},  {0x1B, 0x01, false},  // loopback takes OUT2 off the pin
    };
    for (const Case& c : cases) {
        make(UartType::ns16550a);
        pic.lower(4);
        out(MCR, c.mcr);
        out(IER, c.ier);
        line->peer_send("z");
        uart->poll();
        EXPECT_EQ(irq_requested(), c.raised) << "mcr " << int(c.mcr) << " ier " << int(c.ier);
        bus.detach(kBase);
    }
}

TEST_F(UartTest, InterruptRequestIsWithdrawnWhenTheCauseGoes) {
    make(UartType::ns16550a);
    out(MCR, 0x0B);
    out(IER, 0x02);
    EXPECT_TRUE(irq_requested());
    out(IER, 0x00);
    EXPECT_FALSE(irq_requested());
    out(IER, 0x02);
    EXPECT_TRUE(irq_requested()) << "a new edge";
    EXPECT_EQ(pic.acknowledge(), 0x0C);
}

TEST_F(UartTest, UnpacedReceiverRefillsAsTheHandlerDrainsAndLosesNothing) {
    struct Case {
        UartType type;
        uint8_t fcr;
    };
    const Case cases[] = {
        {UartType::i8250, 0x07}, {UartType::ns16550a, 0x00}, {UartType::ns16550a, 0x07}};
    for (const Case& c : cases) {
        make(c.type);
        out(FCR, c.fcr);
        std::string text;
        for (int i = 0; i < 100; ++i) text += static_cast<char>(' ' + i % 90);
        line->peer_send(text);
        uart->poll();
        int n = 0;
        while (in(LSR)&0x01) {
            in(RBR);
            ++n;
        }
        EXPECT_EQ(n, Uart::kMaxCredit)
            << "type " << int(c.type) << ": a fresh port's credit, no more without looks";
        uart->poll();
        uart->poll();
        EXPECT_EQ(in(LSR)&0x02, 0) << "bytes wait at the line instead of overrunning";
        std::string rest = drain(200);
        EXPECT_EQ(rest, text.substr(static_cast<size_t>(n)));
        bus.detach(kBase);
    }
}

TEST_F(UartTest, PacedReceiverCarriesTheLineRate) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        int per_second;
    };
    const Case cases[] = {{12, 0x03, 960}, {12, 0x07, 872}, {48, 0x03, 240}, {1, 0x03, 11520}};
    for (const Case& c : cases) {
        make(UartType::ns16550a, true);
        out(FCR, 0x07);
        set_divisor(c.divisor, c.lcr);
        line->peer_send(std::string(20000, 'r'));
        uart->poll();
        int got = 0;
        // A second of machine time, looked at every 250 microseconds.
        for (int step = 0; step < 4000; ++step) {
            clock.advance_ns(250'000);
            uart->poll();
            while (in(LSR)&0x01) {
                in(RBR);
                ++got;
            }
        }
        EXPECT_NEAR(got, c.per_second, 1) << "divisor " << c.divisor << " lcr " << int(c.lcr);
        bus.detach(kBase);
    }
}

TEST_F(UartTest, PacedReceiverCatchesUpNoFasterThanItsFifo) {
    make(UartType::ns16550a, true);
    out(FCR, 0x07);
    set_divisor(12, 0x03);
    line->peer_send(std::string(100, 'c'));
    uart->poll();
    clock.advance_ns(50 * uart->frame_ns());  // the program was busy
    uart->poll();
    int burst = 0;
    while (in(LSR)&0x01) {
        in(RBR);
        ++burst;
    }
    EXPECT_EQ(burst, 16);
    EXPECT_EQ(line->available(), 84u) << "the rest waited";
}

TEST_F(UartTest, CharacterTimeoutBelowTheTriggerLevel) {
    make(UartType::ns16550a, true);
    out(FCR, 0xC7);  // trigger at 14
    set_divisor(12, 0x03);
    out(IER, 0x01);
    line->peer_send("abc");
    uart->poll();
    const uint64_t frame = uart->frame_ns();
    for (int i = 0; i < 3; ++i) {
        clock.advance_ns(frame);
        uart->poll();
    }
    EXPECT_EQ(in(LSR)&0x01, 1);
    EXPECT_EQ(in(IIR), 0xC1) << "three bytes are below the trigger";
    clock.advance_ns(4 * frame);
    uart->poll();
    EXPECT_EQ(in(IIR), 0xCC) << "time-out after four frames of silence";
    in(RBR);
    EXPECT_EQ(in(IIR), 0xC1) << "a read restarts the time-out";
}

TEST_F(UartTest, FifoControlClearsAndSwitchesModes) {
    make(UartType::ns16550a);
    out(FCR, 0x01);
    line->peer_send("0123456789");
    uart->poll();
    out(FCR, 0x03);
    EXPECT_EQ(in(LSR)&0x01, 0) << "receive FIFO cleared";
    line->peer_send("ab");
    uart->poll();
    out(FCR, 0x00);
    EXPECT_EQ(in(LSR)&0x01, 0) << "leaving FIFO mode empties the FIFOs";
    EXPECT_EQ(in(IIR)&0xC0, 0);
}

TEST_F(UartTest, NothingBehindThePortReadsNothingAndShowsNoCarrier) {
    UartConfig c;
    uart = std::make_unique<Uart>(c, nullptr, pic, clock);
    ASSERT_TRUE(uart->attach(bus));
    out(MCR, 0x0B);
    out(RBR, 'x');
    uart->poll();
    EXPECT_EQ(in(LSR)&0x01, 0);
    EXPECT_EQ(in(MSR)&0xF0, 0);
    EXPECT_EQ(uart->before_wait(), Uart::kNoEvent);
}

TEST_F(UartTest, PacedWaitNamesTheNextFrameEnd) {
    make(UartType::ns16550a, true);
    set_divisor(12, 0x03);
    EXPECT_EQ(uart->before_wait(), Uart::kNoEvent);
    out(RBR, 'w');
    EXPECT_EQ(uart->before_wait(), uart->frame_ns());
    clock.advance_ns(1000);
    EXPECT_EQ(uart->before_wait(), uart->frame_ns() - 1000);
}

TEST_F(UartTest, UnpacedReceiverGivesNoMoreThanAByteALookOnAverage) {
    // A driver's handler empties the FIFO into its ring at once, and the
    // program takes one byte from the ring per look: the ring must not grow.
    make(UartType::ns16550a);
    out(FCR, 0x07);
    std::string text;
    for (int i = 0; i < 5000; ++i) text += static_cast<char>(i % 251);
    line->peer_send(text);
    std::string ring;
    std::string taken;
    size_t largest = 0;
    for (int look = 0; look < 6000 && taken.size() < text.size(); ++look) {
        uart->poll();
        while (in(LSR)&0x01) ring += static_cast<char>(in(RBR));
        largest = std::max(largest, ring.size());
        if (!ring.empty()) {
            taken += ring[0];
            ring.erase(0, 1);
        }
    }
    EXPECT_EQ(taken, text);
    EXPECT_LE(largest, size_t{Uart::kMaxCredit});
    EXPECT_EQ(uart->before_wait(), Uart::kNoEvent) << "nothing held back once all is taken";
}

TEST_F(UartTest, UnpacedBytesHeldBackKeepTheMachineAwake) {
    make(UartType::ns16550a);
    out(FCR, 0x07);
    line->peer_send(std::string(Uart::kMaxCredit + 40, 'x'));
    uart->poll();
    while (in(LSR)&0x01) in(RBR);
    uart->poll();
    EXPECT_EQ(in(LSR)&0x01, 0) << "one look earns one byte, not a buffer";
    EXPECT_EQ(uart->before_wait(), 0u) << "idle must not sleep on bytes the line holds back";
    for (int i = 0; i < 15; ++i) uart->poll();
    EXPECT_EQ(in(LSR)&0x01, 1) << "sixteen looks earn a FIFO's worth";
}

}  // namespace
}  // namespace pc
