/*
 * Recognises a UART by testing its registers, and finds its IRQ by making it ask for an interrupt
 * while watching the two interrupt controllers. detect_uart_type checks that a UART answers at
 * all, then tells the models apart by FIFO and scratch register; detect_uart_irq expects a base
 * that passed this test. Both run with interrupts off, so no handler sees the probing, and the IRQ
 * probe puts back the enable, modem control and mask registers it borrows.
 */
#include "client/serial/uart_probe.h"

#include "lib/uart_regs.h"
#include "pc/api/cpu.h"

namespace {

using uart::IER;
using uart::IIR;
using uart::LCR;
using uart::LSR;
using uart::MCR;
using uart::MSR;
constexpr uint16_t SCRATCH = 7;

constexpr uint8_t kMcrLoop = 0x10;
constexpr uint8_t kMcrLoopRtsOut2 = 0x1A;
constexpr uint8_t kMcrAllOutputs = 0x0F;
constexpr uint8_t kMsrInputs = 0xF0;
constexpr uint8_t kMsrLoopEcho = 0x90;  // CTS and DCD, from RTS and OUT2
constexpr uint8_t kIerTransmit = 0x02;

constexpr uint8_t kReadRequests = 0x0A;
constexpr uint8_t kPoll = 0x0C;
constexpr uint8_t kPollPending = 0x80;
constexpr uint8_t kCascade = 2;

uint8_t in(uint16_t base, uint16_t reg) {
    return dos::inportb(static_cast<uint16_t>(base + reg));
}
void out(uint16_t base, uint16_t reg, uint8_t v) {
    dos::outportb(static_cast<uint16_t>(base + reg), v);
}

// Interrupts off for the probe; the caller's state comes back at the end.
class InterruptsOff {
  public:
    InterruptsOff() : was_on_(dos::interrupts_enabled()) { dos::disable(); }
    ~InterruptsOff() {
        if (was_on_) dos::enable();
    }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

  private:
    bool was_on_;
};

// An address with nothing behind it usually reads FFh, so a zero that reads back speaks for a real
// register.
bool enable_register_holds_zero(uint16_t base) {
    uint8_t saved = in(base, IER);
    out(base, IER, 0x00);
    uint8_t back = in(base, IER);
    out(base, IER, saved);
    return back == 0;
}

bool loopback_echoes(uint16_t base) {
    uint8_t saved_mcr = in(base, MCR);
    out(base, MCR, static_cast<uint8_t>(saved_mcr | kMcrLoop));
    uint8_t saved_msr = in(base, MSR);
    // In loopback 1Ah raises just RTS and OUT2, so the upper half of the status must read 90h,
    // with DSR and RI clear.
    out(base, MCR, kMcrLoopRtsOut2);
    uint8_t echoed = static_cast<uint8_t>(in(base, MSR) & kMsrInputs);
    out(base, MCR, saved_mcr);
    out(base, MSR, saved_msr);
    return echoed == kMsrLoopEcho;
}

int16_t fifo_type(uint16_t base) {
    uint8_t saved = in(base, LCR);
    out(base, LCR, static_cast<uint8_t>(saved | uart::LCR_DLAB));
    out(base, IIR, 0x00);
    out(base, LCR, saved);
    out(base, IIR, uart::FCR_PROBE);
    // The top two bits describe the FIFO: C0h >> 6 = 3 for a 16550A or a 16650, 80h >> 6 = 2 for a
    // 16550.
    switch (in(base, IIR) >> 6) {
        case 0:
            return UART_16450;
        case 1:
            return UART_UNKNOWN;
        case 2:
            return UART_16550;
        default: {
            // Behind the divisor latch a 16650 shows its zeroed feature register.
            out(base, LCR, static_cast<uint8_t>(saved | uart::LCR_DLAB));
            uint8_t hidden = in(base, IIR);
            out(base, LCR, saved);
            return hidden == 0 ? UART_16650 : UART_16550A;
        }
    }
}

bool has_scratch(uint16_t base) {
    uint8_t saved = in(base, SCRATCH);
    // The two patterns are each other's inverse, so each bit must hold both a 0 and a 1.
    out(base, SCRATCH, 0xA5);
    uint8_t first = in(base, SCRATCH);
    out(base, SCRATCH, 0x5A);
    uint8_t second = in(base, SCRATCH);
    out(base, SCRATCH, saved);
    return first == 0xA5 && second == 0x5A;
}

}  // namespace

int16_t detect_uart_type(uint16_t base) {
    InterruptsOff off;
    if (!enable_register_holds_zero(base)) return UART_ABSENT;
    if (!loopback_echoes(base)) return UART_ABSENT;
    int16_t type = fifo_type(base);
    // Neither has a FIFO; the 8250 also lacks the scratch register.
    if (type == UART_16450 && !has_scratch(base)) type = UART_8250;
    return type;
}

int16_t detect_uart_irq(uint16_t base) {
    InterruptsOff off;
    uint8_t saved_ier = in(base, IER);
    out(base, IER, 0x00);
    // With the transmitter empty, switching its interrupt on raises a request at once, which the
    // steps below rely on.
    while (!(in(base, LSR) & uart::LSR_THR_EMPTY)) {
    }
    uint8_t saved_mcr = in(base, MCR);
    // OUT2 gates the UART's interrupt line on a PC; without it no request would reach the
    // controllers.
    out(base, MCR, kMcrAllOutputs);

    uint8_t saved_master = dos::inportb(pic8259::MASTER_MASK);
    uint8_t saved_slave = dos::inportb(pic8259::SLAVE_MASK);
    dos::outportb(pic8259::SLAVE_CMD, kReadRequests);
    dos::outportb(pic8259::MASTER_CMD, kReadRequests);
    dos::outportb(pic8259::SLAVE_MASK, 0x00);

    // The lines that follow the UART up, down and up again are its own.
    out(base, IER, kIerTransmit);
    // With the UART on IRQ 4 and the timer waiting on IRQ 0, the three master reads give 11h, 01h
    // and 11h: 11h & ~01h = 10h, and & 11h keeps 10h. A steady line drops out.
    uint8_t m = dos::inportb(pic8259::MASTER_CMD);
    uint8_t s = dos::inportb(pic8259::SLAVE_CMD);
    out(base, IER, 0x00);
    m = static_cast<uint8_t>(m & ~dos::inportb(pic8259::MASTER_CMD));
    s = static_cast<uint8_t>(s & ~dos::inportb(pic8259::SLAVE_CMD));
    out(base, IER, kIerTransmit);
    m &= dos::inportb(pic8259::MASTER_CMD);
    s &= dos::inportb(pic8259::SLAVE_CMD);

    // Only the lines that followed stay unmasked, so the poll can't name another device's request.
    dos::outportb(pic8259::SLAVE_MASK, static_cast<uint8_t>(~s));
    dos::outportb(pic8259::MASTER_MASK, static_cast<uint8_t>(~m));
    dos::outportb(pic8259::SLAVE_CMD, kPoll);
    dos::outportb(pic8259::MASTER_CMD, kPoll);
    // A poll read answers 80h plus the line number and acknowledges the request like a real
    // interrupt, hence the end-of-interrupt commands further down.
    uint8_t poll_slave = dos::inportb(pic8259::SLAVE_CMD);
    uint8_t poll_master = dos::inportb(pic8259::MASTER_CMD);

    // Reading the cause withdraws the transmit request before the masks are restored.
    in(base, IIR);
    out(base, MCR, saved_mcr);
    out(base, IER, saved_ier);
    if (s != 0) dos::outportb(pic8259::SLAVE_CMD, pic8259::EOI);
    if (m != 0) dos::outportb(pic8259::MASTER_CMD, pic8259::EOI);
    dos::outportb(pic8259::SLAVE_MASK, saved_slave);
    dos::outportb(pic8259::MASTER_MASK, saved_master);

    bool master_pending = poll_master & kPollPending;
    bool slave_pending = poll_slave & kPollPending;
    // 84h from the master means IRQ 4. 82h is only the cascade: with 82h from the slave too, the
    // result is 8 + 2 = 10.
    if (master_pending && (poll_master & 7) != kCascade) return poll_master & 7;
    // The cascade line, or nothing on the master: the slave's answer names the
    // line, and only a line that followed the UART counts.
    if (slave_pending && (s & (1u << (poll_slave & 7)))) {
        return static_cast<int16_t>(8 + (poll_slave & 7));
    }
    return -1;
}

const char* uart_type_name(int16_t type) {
    // The order must follow the UART_ values, which index this table.
    static const char* const kNames[] = {"absent", "8250",  "16450",       "16550",
                                         "16550A", "16650", "type inconnu"};
    if (type < UART_ABSENT || type > UART_UNKNOWN) return kNames[UART_UNKNOWN];
    return kNames[type];
}

uint16_t standard_port_of(uint16_t base) {
    switch (base) {
        case 0x3F8:
            return 1;
        case 0x2F8:
            return 2;
        case 0x3E8:
            return 3;
        case 0x2E8:
            return 4;
        default:
            return 0;
    }
}
