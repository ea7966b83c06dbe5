// The drivers' serial module on a register-level UART and the machine's 8259
// pair. Built once per revision; KORV_SERIAL_REVISION says which.
#include "drivers/common/serial2.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drivers/common/opx.h"
#include "drivers/common/serial2i.h"
#include "pc/api/cpu.h"
#include "pc/api/memory.h"
#include "pc/machine.h"
#include "tests/drivers/common/fake_uart.h"

namespace {

// The module calls recv_byte and change_DCD as plain functions, so what they saw is kept in
// globals that SetUp clears.
std::vector<uint16_t> g_received;
int g_dcd_changes = 0;

}  // namespace

// Defined outside the unnamed namespace because the module links to it by name. A value below 256
// is a byte; a larger one carries the line status in its high byte. It runs inside the interrupt
// handler.
void recv_byte(uint16_t v) {
    EXPECT_FALSE(dos::interrupts_enabled()) << "recv_byte runs with interrupts disabled";
    g_received.push_back(v);
}
void change_DCD() {
    ++g_dcd_changes;
}

namespace {

using drvtest::FakeUart;

constexpr int kRevision = KORV_SERIAL_REVISION;
constexpr uint16_t kBase = 0x338;  // away from the standard ports
constexpr int kIrq = 5;
constexpr uint8_t kDtrRts = 0x03;
// On a PC, OUT2 gates the UART's interrupt line onto the bus. Without it no interrupt reaches the
// 8259, whatever the enable register says.
constexpr uint8_t kOut2 = 0x08;

class Serial : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::Settings s;
        s.display = pc::Settings::DisplayKind::headless;
        s.clock = pc::Settings::ClockKind::virtual_clock;
        s.mouse = false;
        machine_ = std::make_unique<pc::Machine>(s);
        g_received.clear();
        g_dcd_changes = 0;
        // The flow control setting belongs to the module, not to the machine, and would otherwise
        // carry over from an earlier test.
        set_hw_flow_ctrl(0);
    }
    void TearDown() override {
        // Unhooking writes to the UART and the 8259, so it comes while both still exist. The UART
        // was built on the machine and goes before it.
        fin_sioint();
        uart_.reset();
        machine_.reset();
    }

    // Attaches a UART without hooking its IRQ, for the polled tests and for those that call
    // init_sioint themselves. The assignment builds the new UART before it destroys the old one,
    // so a loop that makes several resets uart_ itself first.
    FakeUart& make_uart(FakeUart::Chip chip, int irq = kIrq) {
        uart_ = std::make_unique<FakeUart>(*machine_, kBase, irq, chip);
        EXPECT_TRUE(uart_->attached());
        return *uart_;
    }
    // Opens the line and hooks the IRQ with an empty ring and an idle line.
    FakeUart& open(FakeUart::Chip chip, int irq = kIrq) {
        FakeUart& u = make_uart(chip, irq);
        // 0xB0 is 0x10 for CTS, 0x20 for DSR and 0x80 for DCD.
        u.set_inputs(0xB0);  // CTS, DSR, DCD
        initsio(kBase, 19200, 8, 0, 1);
        init_sioint(static_cast<uint16_t>(irq), kBase);
        // The ring outlives fin_sioint: send what an earlier test left behind.
        txnstring(nullptr, 0);
        drain();
        // Bytes and counts from emptying the ring must not show up in the test's own expectations.
        u.sent.clear();
        u.bytes_per_thre.clear();
        u.raises = 0;
        return u;
    }
    // Lets time pass until the ring and the transmitter are empty.
    void drain() {
        // The bound turns a ring that never empties into a failed expectation instead of a hang.
        for (int i = 0; i < 200000 && out_pending() != 0; ++i) {
            uart_->tick();
            machine_->safe_point();
        }
        // An empty ring means the last byte was handed over, not that it has left the transmitter,
        // so a few more rounds follow.
        for (int i = 0; i < 4; ++i) {
            uart_->tick();
            machine_->safe_point();
        }
    }
    // Interrupts that arrived while the program was not at a safe point.
    void settle() {
        dos::enable();
        machine_->safe_point();
    }

    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<FakeUart> uart_;
};

// FIFO_size only ever grows: this test must see the module before any 16550A.
TEST_F(Serial, An8250KeepsOneBytePerTransmitInterrupt) {
    FakeUart& u = open(FakeUart::Chip::i8250);
    EXPECT_EQ(get_FIFO_size(), 1);
    EXPECT_FALSE(u.fifo_on);
    std::vector<uint8_t> data(40);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    txnstring(data.data(), static_cast<uint16_t>(data.size()));
    drain();
    EXPECT_EQ(u.sent, data);
    ASSERT_FALSE(u.bytes_per_thre.empty());
    // At most one rather than exactly one, which leaves room for an interrupt that finds nothing
    // to write.
    for (int n : u.bytes_per_thre) EXPECT_LE(n, 1);
}

TEST_F(Serial, A16550AGetsItsFifoAndSixteenBytesPerInterrupt) {
    FakeUart& u = open(FakeUart::Chip::ns16550a);
    EXPECT_EQ(get_FIFO_size(), 16);
    EXPECT_EQ(u.fcr, 0x07) << "FIFO on, both cleared, trigger at 1";
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(200 - i);
    txnstring(data.data(), static_cast<uint16_t>(data.size()));
    drain();
    EXPECT_EQ(u.sent, data);
    ASSERT_FALSE(u.bytes_per_thre.empty());
    // With 100 bytes waiting the first interrupt can fill the FIFO. 100 = 6 * 16 + 4, so a later
    // one has to write fewer.
    EXPECT_EQ(u.bytes_per_thre.front(), 16);
    for (int n : u.bytes_per_thre) EXPECT_LE(n, 16);
}

TEST_F(Serial, InitsioProgramsDivisorAndLineControl) {
    struct Case {
        uint16_t rate;
        uint8_t bits, parity, stop;
        uint16_t divisor;
        uint8_t lcr;
    };
    // The divisor is 115200 / rate, for example 115200 / 2400 = 48. Rate 0 gives divisor 1, that
    // is 115200, which does not fit in 16 bits. In the line control byte, 0x1A is 7 bits (0x02)
    // with even parity (0x18), and 0x0E is 7 bits, two stop bits (0x04) and odd parity (0x08).
    // Parity 3 acts like 1 and parity 4 like 2.
    const Case cases[] = {
        {0, 8, 0, 1, 1, 0x03},     {57600, 8, 0, 1, 2, 0x03}, {19200, 8, 0, 1, 6, 0x03},
        {2400, 7, 2, 1, 48, 0x1A}, {9600, 7, 1, 2, 12, 0x0E}, {300, 5, 0, 2, 384, 0x04},
        {38400, 6, 4, 1, 3, 0x19}, {14400, 8, 3, 1, 8, 0x0B},
    };
    FakeUart& u = make_uart(FakeUart::Chip::i8250);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(initsio(kBase, c.rate, c.bits, c.parity, c.stop), 0);
        // The case of 300 baud needs both halves: 384 = 0x180, so dlm is 1 and dll is 0x80.
        EXPECT_EQ(u.dll | (u.dlm << 8), c.divisor);
        // While the latch is open the first two ports reach the divisor instead of the data and
        // interrupt enable registers, so leaving it open would break every later access to them.
        EXPECT_EQ(u.lcr, c.lcr) << "and the divisor latch is closed again";
        EXPECT_EQ(u.mcr, kDtrRts) << "DTR and RTS on, OUT2 off";
        // initsio leaves the line polled. Interrupts are turned on by init_sioint.
        EXPECT_EQ(u.ier, 0);
    }
    EXPECT_EQ(get_sio_base(), kBase);
}

TEST_F(Serial, RxcomGivesBytesNothingOrTheLineStatus) {
    FakeUart& u = make_uart(FakeUart::Chip::i8250);
    initsio(kBase, 19200, 8, 0, 1);
    EXPECT_EQ(rxCOM(), RX_NOTHING);
    u.receive(0x41);
    EXPECT_EQ(rxCOM(), 0x41);
    u.receive(0x00);
    EXPECT_EQ(rxCOM(), 0x00) << "a NUL byte is a byte, not nothing";
    // Overrun, parity, framing and break each alone, then overrun and framing together.
    const uint8_t errors[] = {0x02, 0x04, 0x08, 0x10, 0x0A};
    for (uint8_t e : errors) {
        SCOPED_TRACE(e);
        u.receive(0x55, e);
        u.receive(0x66);
        uint16_t v = rxCOM();
        EXPECT_GE(v, 256);
        EXPECT_EQ(v & 0xFF, 0);
        // 0x61 is data ready (0x01), holding register empty (0x20) and transmitter empty (0x40). A
        // framing error (0x08) makes it 0x69, so rxCOM returns 0x6900.
        EXPECT_EQ(v >> 8, 0x61 | e) << "line status with data ready and the transmitter empty";
        EXPECT_EQ(rxCOM(), 0x66) << "the damaged byte was taken in its place";
    }
}

TEST_F(Serial, BiosTableGivesPortCountAndBases) {
    // Bits 9 to 11 of the BIOS equipment word at 0040:0010 hold the number of serial ports. They
    // are replaced by 3 and the other bits kept.
    dos::poke(0x40, 0x10, static_cast<uint16_t>((dos::peek(0x40, 0x10) & ~0x0E00) | (3 << 9)));
    const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0};
    // The BIOS keeps the port bases as four words from 0040:0000, so port i + 1 sits at offset 2 *
    // i.
    for (uint16_t i = 0; i < 4; ++i) dos::poke(0x40, static_cast<uint16_t>(2 * i), bases[i]);
    EXPECT_EQ(nbCOM(), 3);
    EXPECT_EQ(adrCOM(1), 0x3F8);
    EXPECT_EQ(adrCOM(2), 0x2F8);
    EXPECT_EQ(adrCOM(3), 0x3E8);
    EXPECT_EQ(adrCOM(4), 0);
    EXPECT_EQ(adrCOM(5), 0x3F8) << "numbers wrap modulo 4";
}

TEST_F(Serial, TxcomHonoursFlowControlAndItsPollLimit) {
    FakeUart& u = make_uart(FakeUart::Chip::i8250);
    initsio(kBase, 19200, 8, 0, 1);
    u.set_inputs(0x00);
    EXPECT_EQ(txCOM('a'), 0) << "without flow control CTS is not looked at";
    set_hw_flow_ctrl(1);
    // Lets 'a' leave first. Otherwise a busy transmitter, and not the missing CTS, could be what
    // makes the next call fail.
    for (int i = 0; i < 8; ++i) u.tick();
    int before = u.lsr_reads;
    EXPECT_EQ(txCOM('b'), 1);
    // The poll limit is counted in reads of the line status register and differs between the
    // revisions.
    EXPECT_EQ(u.lsr_reads - before, kRevision == 1 ? 65536 : 20000);
    u.set_inputs(0x10);
    EXPECT_EQ(txCOM('c'), 0);
    for (int i = 0; i < 8; ++i) u.tick();
    // 'b' ran out of polls and is gone. It is not kept for when CTS returns.
    EXPECT_EQ(u.sent, (std::vector<uint8_t>{'a', 'c'}));
}

TEST_F(Serial, HookAndUnhookLeaveTheModemOnLine) {
    // IRQs 0 to 7 use vectors 8 to 15, so IRQ 5 is vector 0x0D.
    uint8_t vector = static_cast<uint8_t>(kIrq + 8);
    dos::FarPtr before = dos::getvect(vector);
    // Masks the IRQ beforehand, so that the cleared bit after open can be credited to init_sioint.
    dos::outportb(0x21, static_cast<uint8_t>(dos::inportb(0x21) | (1 << kIrq)));
    FakeUart& u = open(FakeUart::Chip::i8250);
    EXPECT_EQ(dos::getvect(vector), dos::far_address(sioint));
    EXPECT_EQ(u.mcr, kDtrRts | kOut2);
    // 0x09 is received data (0x01) and modem status (0x08). The transmit interrupt (0x02) stays
    // off while the ring is empty.
    EXPECT_EQ(u.ier, 0x09);
    EXPECT_EQ(dos::inportb(0x21) & (1 << kIrq), 0) << "the IRQ is unmasked";
    EXPECT_TRUE(dos::interrupts_enabled());

    fin_sioint();
    EXPECT_EQ(dos::getvect(vector), before);
    EXPECT_EQ(u.mcr, kDtrRts) << "OUT2 off, DTR and RTS still up";
    EXPECT_EQ(u.ier, 0);
    EXPECT_NE(dos::inportb(0x21) & (1 << kIrq), 0);
    EXPECT_TRUE(dos::interrupts_enabled());
}

TEST_F(Serial, ReceivedValuesReachTheHookInOrderWithErrorsInPlace) {
    FakeUart& u = open(FakeUart::Chip::ns16550a);
    // All three bytes are in the FIFO before settle lets an interrupt through, so one interrupt
    // has to take them all.
    u.receive(std::vector<uint8_t>{1, 2, 3});
    settle();
    EXPECT_EQ(u.raises, 1) << "the whole FIFO is emptied in one interrupt";
    u.receive(4, 0x08);
    u.receive(std::vector<uint8_t>{5, 6});
    settle();
    // Six bytes came in and six values go out, so the damaged one keeps its position and the
    // receiver can tell where the gap is.
    ASSERT_EQ(g_received.size(), 6u);
    EXPECT_EQ(g_received[0], 1);
    EXPECT_EQ(g_received[2], 3);
    EXPECT_EQ(g_received[3], 0x6900) << "the framing error takes the lost byte's place";
    EXPECT_EQ(g_received[4], 5);
    EXPECT_EQ(g_received[5], 6);
    // A line still marked in service would hold back further interrupts of its own and of lower
    // priority.
    EXPECT_EQ(machine_->pic().isr(), 0) << "end of interrupt was sent";
    EXPECT_EQ(dos::inportb(0x21) & (1 << kIrq), 0) << "and the IRQ unmasked again";
}

// The loop's own status read (is more data ready?) clears the error bits of
// the next byte in the FIFO, so that byte arrives as data. The sums of the
// frames catch it; the loop is kept as it is.
TEST_F(Serial, AnErrorBehindAnotherByteInTheFifoIsReadAsData) {
    FakeUart& u = open(FakeUart::Chip::ns16550a);
    u.receive(1);
    u.receive(2, 0x08);
    settle();
    EXPECT_EQ(g_received, (std::vector<uint16_t>{1, 2}));
}

TEST_F(Serial, CharacterTimeoutIsServedAsReceivedData) {
    FakeUart& u = open(FakeUart::Chip::ns16550a);
    // The chip gives a character timeout its own identification code. The handler has to take that
    // code as received data too, or the bytes would stay in the FIFO.
    u.report_timeouts(true);
    u.receive(std::vector<uint8_t>{0x10, 0x20});
    settle();
    EXPECT_EQ(g_received, (std::vector<uint16_t>{0x10, 0x20}));
}

TEST_F(Serial, CarrierChangeCallsTheHook) {
    FakeUart& u = open(FakeUart::Chip::i8250);
    EXPECT_NE(testDCD(), 0);
    // 0x30 keeps CTS and DSR and drops DCD.
    u.set_inputs(0x30);
    settle();
    EXPECT_EQ(g_dcd_changes, 1);
    EXPECT_EQ(testDCD(), 0);
    // CTS raises the same modem status interrupt, so the handler has to look at which line changed
    // before it calls the hook.
    u.set_inputs(0x20);  // CTS drops: no carrier change
    settle();
    EXPECT_EQ(g_dcd_changes, 1);
}

TEST_F(Serial, RingKeeps4095BytesAndDropsTheRest) {
    FakeUart& u = open(FakeUart::Chip::i8250);
    ASSERT_EQ(out_pending(), 0);
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    // With the IRQ masked nothing leaves while the ring fills.
    dos::outportb(0x21, static_cast<uint8_t>(dos::inportb(0x21) | (1 << kIrq)));
    txnstring(data.data(), 5000);
    // The first 4095 bytes stay and the last 905 are dropped. Data that overruns the ring loses
    // its end, not its start.
    EXPECT_EQ(out_pending(), 4095);
    EXPECT_TRUE(dos::interrupts_enabled());

    // Clears the interrupt enable register by hand, so the 0x0B read below must have been written
    // by txchar. It is 0x09 plus the transmit interrupt, 0x02.
    dos::outportb(kBase + 1, 0);
    txchar(0xEE);
    EXPECT_EQ(out_pending(), 4095) << "a full ring drops the byte";
    EXPECT_EQ(u.ier, 0x0B) << "but still asks for a transmit interrupt";

    dos::outportb(0x21, static_cast<uint8_t>(dos::inportb(0x21) & ~(1 << kIrq)));
    drain();
    // Neither the 905 bytes that found no room nor the later 0xEE appear.
    EXPECT_EQ(u.sent, std::vector<uint8_t>(data.begin(), data.begin() + 4095));
    EXPECT_EQ(u.ier, 0x09) << "an empty ring turns the transmit interrupt off";
}

TEST_F(Serial, RingWrapsAcrossItsEnd) {
    FakeUart& u = open(FakeUart::Chip::ns16550a);
    std::vector<uint8_t> all;
    // Each round puts in 1503 bytes, which fit in the ring, and drains them. Five rounds make
    // 7515, so the ring's end is crossed wherever the indices stood at the start.
    for (int round = 0; round < 5; ++round) {
        std::vector<uint8_t> data(1500);
        // The round shifts the pattern, so stale bytes from the round before would show.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + round * 31);
        txnstring(data.data(), static_cast<uint16_t>(data.size()));
        txstring("zz");
        txchar('!');
        all.insert(all.end(), data.begin(), data.end());
        all.insert(all.end(), {'z', 'z', '!'});
        drain();
    }
    EXPECT_EQ(u.sent, all);
}

// With a FIFO the whole allowance is spent in one interrupt. (On an 8250 a
// byte that times out writes nothing, so no new transmit interrupt comes and
// the rest waits for the next txchar; that is the chip's rule.)
TEST_F(Serial, WithoutCtsBytesAreLostAndTheProgramGoesOn) {
    FakeUart& u = open(FakeUart::Chip::ns16550a);
    set_hw_flow_ctrl(1);
    u.set_inputs(0xA0);  // DSR and DCD, no CTS
    // Lets the interrupt for the dropped CTS be served before anything is sent.
    settle();
    txstring("ab");
    drain();
    EXPECT_EQ(out_pending(), 0) << "the ring empties at the pace of the poll limit";
    EXPECT_TRUE(u.sent.empty());
    set_hw_flow_ctrl(0);
    // Sending works again without a new initsio, so the lost bytes left nothing stuck behind them.
    txchar('c');
    drain();
    EXPECT_EQ(u.sent, std::vector<uint8_t>{'c'});
}

TEST_F(Serial, IrqsAboveSevenFollowTheRevision) {
    constexpr int kHigh = 11;
    // IRQs 8 to 15 use vectors 0x70 to 0x77, so IRQ 11 is 0x68 + 11 = 0x73.
    const uint8_t vec = 0x68 + kHigh;
    // The rule for the low lines, IRQ + 8, would give 0x13 here, which is a BIOS service. The
    // vector is saved to show that it stays as it was.
    dos::FarPtr video = dos::getvect(0x10 + kHigh - 8);
    dos::FarPtr before = dos::getvect(vec);
    // Masks both the cascade on the master and the line on the slave, so that the cleared bits
    // below show init_sioint opened both.
    dos::outportb(0x21, static_cast<uint8_t>(dos::inportb(0x21) | 0x04));
    dos::outportb(0xA1, static_cast<uint8_t>(dos::inportb(0xA1) | (1 << (kHigh - 8))));
    FakeUart& u = make_uart(FakeUart::Chip::i8250, kHigh);
    u.set_inputs(0xB0);
    initsio(kBase, 19200, 8, 0, 1);
    init_sioint(kHigh, kBase);
    EXPECT_EQ(dos::getvect(0x10 + kHigh - 8), video) << "no vector of the BIOS is touched";
    // Revision 1 refuses the line and changes nothing, so there is no transfer to try and the test
    // ends here.
    if (kRevision == 1) {
        EXPECT_EQ(dos::getvect(vec), before);
        EXPECT_EQ(u.mcr, kDtrRts) << "not hooked: OUT2 stays off";
        EXPECT_EQ(u.ier, 0);
        return;
    }
    EXPECT_EQ(dos::getvect(vec), dos::far_address(sioint));
    EXPECT_EQ(dos::inportb(0xA1) & (1 << (kHigh - 8)), 0);
    EXPECT_EQ(dos::inportb(0x21) & 0x04, 0) << "the cascade is unmasked";
    u.receive(std::vector<uint8_t>{7, 8, 9});
    settle();
    EXPECT_EQ(g_received, (std::vector<uint16_t>{7, 8, 9}));
    EXPECT_EQ(machine_->pic().isr(), 0) << "end of interrupt to slave and master";
    txstring("xy");
    drain();
    EXPECT_EQ(u.sent, (std::vector<uint8_t>{'x', 'y'}));
    fin_sioint();
    EXPECT_EQ(dos::getvect(vec), before);
    EXPECT_NE(dos::inportb(0xA1) & (1 << (kHigh - 8)), 0);
}

// Which lines the module hooks: all but the timer's and the keyboard's, up to
// what the revision serves. A line it refuses is left as it was found.
TEST_F(Serial, TheLinesHookedAreAllButTheTimersAndTheKeyboards) {
    struct Case {
        int irq;
        bool hooked;
    } cases[] = {
        {0, false},          {1, false},           {2, true},   {3, true}, {4, true}, {7, true},
        {8, kRevision == 2}, {15, kRevision == 2}, {16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "IRQ " << c.irq);
        EXPECT_EQ(sio_irq_usable(static_cast<uint16_t>(c.irq)), c.hooked);
        // For 16, which is no line of the 8259 pair, this gives 0x78. The check is then simply
        // that the vector is left alone.
        const uint8_t vec = static_cast<uint8_t>(c.irq < 8 ? c.irq + 8 : c.irq + 0x68);
        const dos::FarPtr before = dos::getvect(vec);
        // A UART cannot sit on IRQ 16, so for that case it is put on kIrq and init_sioint alone
        // gets the bad number.
        FakeUart& u = make_uart(FakeUart::Chip::i8250, c.irq < 16 ? c.irq : kIrq);
        u.set_inputs(0xB0);
        initsio(kBase, 19200, 8, 0, 1);
        init_sioint(static_cast<uint16_t>(c.irq), kBase);
        EXPECT_EQ(dos::getvect(vec) == dos::far_address(sioint), c.hooked);
        EXPECT_EQ(u.mcr, c.hooked ? kDtrRts | kOut2 : kDtrRts);
        // Also called after a refused init_sioint, where it must not put back a vector that was
        // never taken.
        fin_sioint();
        EXPECT_EQ(dos::getvect(vec), before);
        uart_.reset();
    }
}

// IRQ 2 is a line like the others on this machine: bytes come and go.
TEST_F(Serial, IrqTwoCarriesTheLine) {
    FakeUart& u = open(FakeUart::Chip::ns16550a, 2);
    EXPECT_EQ(dos::getvect(0x0A), dos::far_address(sioint));
    // Bit 2 of the master's mask is the one that the IRQ 11 test uses as the cascade. Here it
    // stands for the line itself.
    EXPECT_EQ(dos::inportb(0x21) & 0x04, 0);
    u.receive(std::vector<uint8_t>{1, 2, 3});
    settle();
    EXPECT_EQ(g_received, (std::vector<uint16_t>{1, 2, 3}));
    txstring("ok");
    drain();
    EXPECT_EQ(u.sent, (std::vector<uint8_t>{'o', 'k'}));
}

// The OPX writer over txnstring, looped back into the frame-buffer receiver.
void to_ring(const void* p, uint16_t n) {
    txnstring(p, n);
}

TEST_F(Serial, OpxFramesLeaveThroughTheRingAndComeBack) {
    FakeUart& u = open(FakeUart::Chip::ns16550a);
    set_OPXoutput(to_ring);
    set_OPXsend_marker(OPX_SFANION0, OPX_SFANION1);
    const uint8_t payload[] = {1, 2, 3, 4, 5};
    send_OPXpacket(OPX_BROADCAST, 2, payload, 5);
    drain();
    const std::vector<uint8_t> expected = {0x8D, 0xD1, 0x0C, 0x00, 0x2F, 0x0C, 0x4A,
                                           0x01, 0x02, 0x03, 0x04, 0x05, 0x0F, 0x00};
    EXPECT_EQ(u.sent, expected);

    // The marker is a word with its first byte low: 0x8D, then 0xD1. It is set to what the writer
    // sends, so that the frame can be looped back.
    set_OPXrecv_marker(0xD18D);
    reset_OPXrecv();
    u.receive(expected);
    settle();
    static uint8_t frame[OPX_FRAME_SIZE];
    int16_t frames = 0;
    for (uint16_t v : g_received) {
        // A value of 256 or more would be a line error, and the cast to a byte below would hide
        // it.
        ASSERT_LT(v, 256);
        frames = static_cast<int16_t>(frames +
                                      recv_OPXbyte(static_cast<uint8_t>(v), frame, sizeof frame));
    }
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(OPX_frame_ok(frame), 1);
    set_OPXoutput(nullptr);
}

}  // namespace
