/*
 * Moves bytes between the program and the UART by interrupts. txchar and txnstring put bytes into
 * a ring and turn transmit interrupts on; sioint then empties the ring through drain_ring, which
 * turns them off once nothing is left. Received values go straight from sioint to recv_byte.
 * init_sioint comes first, since it sets the port and IRQ that the helpers use. The ring's fields
 * change only with interrupts off.
 */
#include "drivers/common/serial2i.h"

#include <cstring>

#include "drivers/common/serial2.h"
#include "drivers/common/serial2_revision.h"
#include "lib/uart_regs.h"

namespace {

using serial2::kRevision;
// The first revision only knows the master controller.
constexpr uint16_t kHighestIrq = kRevision == 1 ? 7 : 15;
constexpr uint16_t kFirstFreeIrq = 2;  // 0 and 1 are the timer's and the keyboard's

constexpr uint16_t kRingMask = BUFOUT_SIZE - 1;
constexpr uint16_t kRingRoom = BUFOUT_SIZE - 1;  // one slot stays free

uint16_t sio_irq = 0;
bool hooked = false;
dos::FarPtr oldsiovect;
uint8_t bufout[BUFOUT_SIZE];
uint16_t out_head = 0;
uint16_t out_tail = 0;
uint16_t out_count = 0;

uint8_t in(uint16_t reg) {
    return dos::inportb(static_cast<uint16_t>(get_sio_base() + reg));
}
void out(uint16_t reg, uint8_t v) {
    dos::outportb(static_cast<uint16_t>(get_sio_base() + reg), v);
}

bool on_slave() {
    return sio_irq >= 8;
}
// IRQ 4 gives vector 0Ch and IRQ 10 gives 72h, because the two controllers have separate vector
// ranges.
uint8_t vector_of(uint16_t irq) {
    return static_cast<uint8_t>(irq < 8 ? irq + 8 : irq + 0x68);
}
uint16_t mask_port() {
    return on_slave() ? pic8259::SLAVE_MASK : pic8259::MASTER_MASK;
}
uint8_t mask_bit() {
    return static_cast<uint8_t>(1u << (sio_irq & 7));
}

void mask_irq() {
    dos::outportb(mask_port(), static_cast<uint8_t>(dos::inportb(mask_port()) | mask_bit()));
}
void unmask_irq() {
    dos::outportb(mask_port(), static_cast<uint8_t>(dos::inportb(mask_port()) & ~mask_bit()));
}

// Sends at most one FIFO load per interrupt. With 20 bytes queued and a FIFO of 16, the first call
// sends 16; the next sends 4 and turns transmit interrupts off.
void drain_ring() {
    uint8_t allowance = get_FIFO_size();
    while (out_count != 0 && allowance != 0) {
        uint8_t c = bufout[out_tail];
        out_tail = (out_tail + 1) & kRingMask;
        --out_count;
        --allowance;
        txCOM(c);  // a byte that times out is lost
    }
    if (out_count == 0) out(uart::IER, static_cast<uint8_t>(in(uart::IER)&uart::IER_NO_TX));
}

}  // namespace

bool sio_irq_usable(uint16_t irq) {
    return irq >= kFirstFreeIrq && irq <= kHighestIrq;
}

void init_sioint(uint16_t irq, uint16_t base) {
    if (!sio_irq_usable(irq)) return;
    sio_irq = irq;
    set_sio_base(base);
    uint8_t vec = vector_of(irq);
    oldsiovect = dos::getvect(vec);

    dos::disable();
    dos::setvect(vec, dos::far_address(sioint));
    hooked = true;
    // On a PC serial port OUT2 connects the UART's interrupt output to the IRQ line; without it no
    // interrupt arrives.
    out(uart::MCR, static_cast<uint8_t>(in(uart::MCR) | uart::MCR_OUT2));
    out(uart::IER, uart::IER_RX_MODEM);
    unmask_irq();
    // Slave requests reach the processor through the master's cascade line, so that has to be open
    // too.
    if (on_slave()) {
        dos::outportb(
            pic8259::MASTER_MASK,
            static_cast<uint8_t>(dos::inportb(pic8259::MASTER_MASK) & ~pic8259::CASCADE_BIT));
    }
    dos::enable();
}

void fin_sioint() {
    // Without a hook there is no vector of ours to give back.
    if (!hooked) return;
    dos::disable();
    mask_irq();
    out(uart::MCR, static_cast<uint8_t>(in(uart::MCR) & ~uart::MCR_OUT2));
    out(uart::IER, 0);
    dos::setvect(vector_of(sio_irq), oldsiovect);
    hooked = false;
    dos::enable();
}

void txchar(uint8_t c) {
    dos::disable();
    if (out_count < kRingRoom) {
        bufout[out_head] = c;
        out_head = (out_head + 1) & kRingMask;
        ++out_count;
    }
    // Set even when the byte was dropped. Enabling this interrupt while the transmitter is empty
    // raises one at once, which starts the draining.
    out(uart::IER, uart::IER_RX_TX_MODEM);
    dos::enable();
}

void txnstring(const void* p, uint16_t n) {
    const auto* src = static_cast<const uint8_t*>(p);
    uint16_t left = src == nullptr ? 0 : n;
    dos::disable();
    for (;;) {
        uint16_t chunk = static_cast<uint16_t>(kRingRoom - out_count);
        // A copy stops at the end of the buffer. With the ring empty, out_head at 4090 and 10
        // bytes to queue, the first pass copies 6 and wraps out_head to 0, and the second copies
        // 4.
        if (chunk > BUFOUT_SIZE - out_head) chunk = static_cast<uint16_t>(BUFOUT_SIZE - out_head);
        if (chunk > left) chunk = left;
        if (chunk == 0) break;
        std::memcpy(bufout + out_head, src, chunk);
        out_head = (out_head + chunk) & kRingMask;
        out_count = static_cast<uint16_t>(out_count + chunk);
        src += chunk;
        left = static_cast<uint16_t>(left - chunk);
    }
    out(uart::IER, uart::IER_RX_TX_MODEM);
    dos::enable();
}

void txstring(const char* s) {
    if (s == nullptr) return;
    txnstring(s, static_cast<uint16_t>(std::strlen(s)));
}

uint16_t out_pending() {
    return out_count;
}

void sioint(dos::Regs&) {
    mask_irq();
    if (on_slave()) dos::outportb(pic8259::SLAVE_CMD, pic8259::EOI);
    dos::outportb(pic8259::MASTER_CMD, pic8259::EOI);

    // Pending causes are served until none is left: the controller reacts to a rising edge, and a
    // leftover cause would hold the line high and block later interrupts.
    for (;;) {
        uint8_t iir = in(uart::IIR);
        if (iir & uart::IIR_NONE_PENDING) break;
        switch (static_cast<uart::Cause>(iir & uart::IIR_CAUSE)) {
            case uart::Cause::modem:
                if (in(uart::MSR)&uart::MSR_DELTA_DCD) change_DCD();
                break;
            case uart::Cause::transmit:
                drain_ring();
                break;
            case uart::Cause::receive:  // also the 16550A character time-out (0Ch)
                do {
                    recv_byte(rxCOM());
                } while (in(uart::LSR)&uart::LSR_DATA_READY);
                break;
            case uart::Cause::line:
                in(uart::LSR);
                break;
        }
    }
    unmask_irq();
}
