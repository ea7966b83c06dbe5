/*
 * Drives one UART by polling, through the port base kept in sio_base, which initsio or
 * set_sio_base has to set before any register access. initsio probes the FIFO, programs speed and
 * frame and clears what the chip still holds; txCOM and rxCOM then move single bytes. The
 * interrupt side works on the same base and FIFO size through the getters.
 */
#include "drivers/common/serial2.h"

#include "drivers/common/serial2_revision.h"
#include "lib/uart_regs.h"
#include "pc/api/cpu.h"
#include "pc/api/memory.h"

namespace {

using serial2::kRevision;
// The second revision gives up sooner on a transmitter that stays busy.
constexpr uint32_t kPollLimit = kRevision == 1 ? 65536 : 20000;

constexpr uint16_t kBiosSeg = 0x0040;
constexpr uint16_t kEquipment = 0x0010;

uint8_t hw_flow_ctrl = 0;
uint8_t FIFO_size = 1;
uint16_t sio_base = 0;

uint8_t in(uint16_t reg) {
    return dos::inportb(static_cast<uint16_t>(sio_base + reg));
}
void out(uint16_t reg, uint8_t v) {
    dos::outportb(static_cast<uint16_t>(sio_base + reg), v);
}

}  // namespace

void set_hw_flow_ctrl(uint8_t on) {
    hw_flow_ctrl = on;
}
uint8_t get_FIFO_size() {
    return FIFO_size;
}
uint16_t get_sio_base() {
    return sio_base;
}
void set_sio_base(uint16_t base) {
    sio_base = base;
}

uint16_t txCOM(uint8_t c) {
    // The limit counts polls, not time. With flow control on, THR empty and CTS must both be seen
    // in the same pass.
    for (uint32_t i = 0; i < kPollLimit; ++i) {
        if ((in(uart::LSR)&uart::LSR_THR_EMPTY) &&
            (hw_flow_ctrl == 0 || (in(uart::MSR)&uart::MSR_CTS))) {
            out(uart::RBR, c);
            return 0;
        }
    }
    return 1;
}

uint16_t rxCOM() {
    uint8_t lsr = in(uart::LSR);
    if (lsr & uart::LSR_ERRORS) {
        // Reading the data register discards the damaged byte, so the next call does not return
        // it.
        in(uart::RBR);
        return static_cast<uint16_t>(lsr << 8);
    }
    if (lsr & uart::LSR_DATA_READY) return in(uart::RBR);
    in(uart::RBR);
    return RX_NOTHING;
}

uint16_t nbCOM() {
    return (dos::peek(kBiosSeg, kEquipment) >> 9) & 0x07;
}

uint16_t adrCOM(uint16_t n) {
    // COM1 reads offset 0 and COM4 offset 6; the mask wraps other numbers, so 5 reads offset 0
    // again.
    return dos::peek(kBiosSeg, static_cast<uint16_t>(2 * ((n - 1u) & 3u)));
}

uint16_t initsio(uint16_t base, uint16_t rate, uint8_t bits, uint8_t parity, uint8_t stop) {
    sio_base = base;
    out(uart::IIR, uart::FCR_PROBE);
    if ((in(uart::IIR)&uart::IIR_FIFO_ON) == uart::IIR_FIFO_ON) {
        FIFO_size = 16;
        out(uart::IIR, uart::FCR_ON_CLEAR_TRIGGER1);
    }
    in(uart::RBR);

    out(uart::LCR, uart::LCR_DLAB);
    // 115200 / 1 does not fit the 16-bit latch: the low 16 bits go out.
    uint16_t divisor = rate == 0 ? 1 : static_cast<uint16_t>(115200u / rate);
    // 9600 gives 12, sent as 0Ch then 0. While DLAB is set, these two registers are the divisor
    // latch.
    out(uart::RBR, static_cast<uint8_t>(divisor & 0xFF));
    out(uart::IER, static_cast<uint8_t>(divisor >> 8));

    // 8 bits, even parity and one stop bit give 03h + 08h + 10h = 1Bh.
    uint8_t lcr = static_cast<uint8_t>((bits - 5) & 0x03);
    if (stop == 2) lcr |= 0x04;
    if (parity != 0) {
        lcr |= 0x08;
        if ((parity & 1) == 0) lcr |= 0x10;
    }
    out(uart::LCR, lcr);
    out(uart::MCR, uart::MCR_DTR_RTS);
    out(uart::IER, 0);

    // These reads clear stale status, modem changes and a leftover byte before interrupts are
    // turned on.
    in(uart::LSR);
    in(uart::MSR);
    in(uart::RBR);
    in(uart::IIR);
    return 0;
}

uint16_t testDCD() {
    return in(uart::MSR)&uart::MSR_DCD;
}
