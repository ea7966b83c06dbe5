#include "pc/pic.h"

#include <bit>

namespace pc {

namespace {
constexpr int kCascadeLine = 2;
}

Pic::Pic() {
    master_.base = 0x08;
    master_.icw4 = true;
    slave_.base = 0x70;
    slave_.icw4 = true;
}

void Pic::attach(PortBus& bus) {
    // The bus keeps pointers to these members, so the Pic must stay at its address while attached.
    bus.attach(0x20, 2, master_ports_);
    bus.attach(0xA0, 2, slave_ports_);
}

void Pic::raise(int irq) {
    if (irq < 0 || irq > 15) return;
    if (irq < 8) {
        master_.irr |= static_cast<uint8_t>(1u << irq);
    } else {
        slave_.irr |= static_cast<uint8_t>(1u << (irq - 8));
    }
}

void Pic::lower(int irq) {
    if (irq < 0 || irq > 15) return;
    if (irq < 8) {
        master_.irr &= static_cast<uint8_t>(~(1u << irq));
    } else {
        slave_.irr &= static_cast<uint8_t>(~(1u << (irq - 8)));
    }
}

// Fixed priority, line 0 highest. A request is eligible when it is unmasked and
// of higher priority than every line in service.
int Pic::Chip::highest(uint8_t requests) const {
    // The lowest line that is either requested or in service decides.
    unsigned both = requests | isr;
    if (both == 0) return -1;
    int line = std::countr_zero(both);
    return (isr >> line) & 1u ? -1 : line;
}

int Pic::pending_on(const Chip& c) const {
    // Between ICW1 and its last ICW a chip delivers nothing, though raise() still latches requests
    // on it.
    if (c.init_step != 0) return -1;
    return c.highest(static_cast<uint8_t>(c.irr & ~c.imr));
}

int Pic::pending() const {
    uint8_t requests = static_cast<uint8_t>(master_.irr & ~master_.imr);
    // The slave drives the master's cascade line while it has something to deliver.
    if (pending_on(slave_) >= 0 && !(master_.imr & (1u << kCascadeLine))) {
        requests |= 1u << kCascadeLine;
    }
    if (master_.init_step != 0) return -1;
    int line = master_.highest(requests);
    if (line < 0) return -1;
    if (line == kCascadeLine && (master_.irr & ~master_.imr & (1u << kCascadeLine)) == 0) {
        return 8 + pending_on(slave_);
    }
    return line;
}

int Pic::acknowledge() {
    int irq = pending();
    if (irq < 0) return -1;
    if (irq >= 8) {
        int s = irq - 8;
        slave_.irr &= static_cast<uint8_t>(~(1u << s));
        master_.isr |= 1u << kCascadeLine;
        if (!slave_.auto_eoi) slave_.isr |= static_cast<uint8_t>(1u << s);
        if (master_.auto_eoi) master_.isr &= static_cast<uint8_t>(~(1u << kCascadeLine));
        return slave_.base + s;
    }
    master_.irr &= static_cast<uint8_t>(~(1u << irq));
    if (!master_.auto_eoi) master_.isr |= static_cast<uint8_t>(1u << irq);
    return master_.base + irq;
}

void Pic::Chip::eoi_highest() {
    for (int i = 0; i < 8; ++i) {
        if (isr & (1u << i)) {
            isr &= static_cast<uint8_t>(~(1u << i));
            return;
        }
    }
}

uint8_t Pic::poll_chip(Chip& c) {
    if (c.init_step != 0) return 0;
    uint8_t requests = static_cast<uint8_t>(c.irr & ~c.imr);
    // The slave's output is the master's cascade request, masked like any other.
    if (&c == &master_ && pending_on(slave_) >= 0 && !(c.imr & (1u << kCascadeLine))) {
        requests |= 1u << kCascadeLine;
    }
    int line = c.highest(requests);
    if (line < 0) return 0;
    // When the cascade line wins, the slave's registers stay untouched; only polling the slave
    // tells which of its lines asked.
    c.irr &= static_cast<uint8_t>(~(1u << line));
    c.isr |= static_cast<uint8_t>(1u << line);
    return static_cast<uint8_t>(0x80 | line);
}

uint8_t Pic::read_chip(Chip& c, bool data) {
    if (data) return c.imr;
    if (c.poll) {
        c.poll = false;
        return poll_chip(c);
    }
    return c.read_isr ? c.isr : c.irr;
}

void Pic::write_chip(Chip& c, bool data, uint8_t v) {
    if (!data) {
        if (v & 0x10) {  // ICW1
            // Until init_step is back at 0, data port writes are taken as ICWs and not as a mask.
            c.init_step = 2;
            c.icw4 = v & 0x01;
            c.single = v & 0x02;
            c.imr = 0;
            c.isr = 0;
            c.irr = 0;
            c.read_isr = false;
            c.auto_eoi = false;
            return;
        }
        if ((v & 0x18) == 0x08) {  // OCW3
            // Without bit 1 the earlier choice stands: 0Ah selects IRR, 0Bh selects ISR, 0Ch
            // requests a poll and changes neither.
            if (v & 0x02) c.read_isr = v & 0x01;
            c.poll = v & 0x04;
            return;
        }
        // OCW2
        uint8_t cmd = v >> 5;
        if (cmd == 1) {
            c.eoi_highest();
        } else if (cmd == 3) {
            c.isr &= static_cast<uint8_t>(~(1u << (v & 7)));
        }
        return;
    }
    switch (c.init_step) {
        case 2:
            // The line number fills the low three bits of the vector, so they are dropped here.
            c.base = v & 0xF8;
            c.init_step = c.single ? (c.icw4 ? 4 : 0) : 3;
            return;
        case 3:
            c.init_step = c.icw4 ? 4 : 0;
            return;
        case 4:
            c.auto_eoi = v & 0x02;
            c.init_step = 0;
            return;
        default:
            c.imr = v;  // OCW1
    }
}

uint8_t Pic::read(uint16_t port) {
    Chip& c = (port & 0xF0) == 0xA0 ? slave_ : master_;
    return read_chip(c, port & 1);
}

void Pic::write(uint16_t port, uint8_t value) {
    Chip& c = (port & 0xF0) == 0xA0 ? slave_ : master_;
    write_chip(c, port & 1, value);
}

uint16_t Pic::irr() const {
    return static_cast<uint16_t>(master_.irr | (slave_.irr << 8));
}
uint16_t Pic::isr() const {
    return static_cast<uint16_t>(master_.isr | (slave_.isr << 8));
}
uint16_t Pic::imr() const {
    return static_cast<uint16_t>(master_.imr | (slave_.imr << 8));
}

}  // namespace pc
