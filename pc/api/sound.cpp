/*
 * Drives the speaker through the PIT and port 61h, and waits on the machine's clock, real or
 * virtual.
 */
#include "pc/api/sound.h"

#include "pc/api/cpu.h"
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/machine.h"

namespace dos {

void sound(unsigned hz) {
    // The divisor must fit 16 bits: at about 1.193 MHz, 19 Hz gives some 62,800, but 18 Hz would
    // exceed 65,535.
    if (hz < 19) hz = 19;
    uint32_t divisor = static_cast<uint32_t>(pc::Timer::kPitHz / hz);
    outportb(0x43, 0xB6);
    outportb(0x42, static_cast<uint8_t>(divisor & 0xFF));
    outportb(0x42, static_cast<uint8_t>(divisor >> 8));
    outportb(0x61, static_cast<uint8_t>(inportb(0x61) | 0x03));
}

void nosound() {
    outportb(0x61, static_cast<uint8_t>(inportb(0x61) & ~0x03));
}

void delay(unsigned ms) {
    pc::Machine& m = pc::Machine::current();
    uint64_t until = m.clock().now_ns() + uint64_t{ms} * 1'000'000;
    bool saved = m.cpu().interrupts_enabled();
    // Timer and other handlers must keep running during the wait, even if the caller had
    // interrupts off.
    m.cpu().set_interrupt_flag(true);
    while (m.clock().now_ns() < until) {
        if (m.virtual_clock()) {
            // Nobody else moves a virtual clock while the program waits.
            m.virtual_clock()->advance_ns(until - m.clock().now_ns());
            m.safe_point();
            break;
        }
        m.idle();
    }
    m.cpu().set_interrupt_flag(saved);
}

uint32_t bios_ticks() {
    return pc::Machine::current().bios().tick_count();
}

}  // namespace dos
