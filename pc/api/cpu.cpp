#include "pc/api/cpu.h"

#include "pc/machine.h"

namespace dos {

using pc::Machine;

void int86(uint8_t n, Regs& r) {
    Machine& m = Machine::current();
    m.safe_point();
    m.cpu().interrupt(n, r);
}

FarPtr getvect(uint8_t n) {
    return Machine::current().cpu().get_vector(n);
}

void setvect(uint8_t n, FarPtr handler) {
    Machine::current().cpu().set_vector(n, handler);
}

FarPtr far_address(Handler fn) {
    return Machine::current().cpu().code_address(fn);
}

void call_far(FarPtr target, Regs& r) {
    // A game that calls its driver's entry in a loop, and never idles, must
    // still see the driver's interrupts: on a PC they come whatever it does.
    Machine& m = Machine::current();
    m.safe_point();
    m.cpu().call_far(target, r);
}

void chain(FarPtr old_vector, Regs& r) {
    Machine::current().cpu().call_far(old_vector, r);
}

void disable() {
    Machine::current().cpu().set_interrupt_flag(false);
}

void enable() {
    Machine& m = Machine::current();
    m.cpu().set_interrupt_flag(true);
    m.safe_point();
}

bool interrupts_enabled() {
    return Machine::current().cpu().interrupts_enabled();
}

uint8_t inportb(uint16_t port) {
    Machine& m = Machine::current();
    uint8_t v = m.ports().in8(port);
    m.safe_point();
    return v;
}

void outportb(uint16_t port, uint8_t value) {
    Machine& m = Machine::current();
    m.ports().out8(port, value);
    m.safe_point();
}

}  // namespace dos
