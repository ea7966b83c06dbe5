// What a DOS C program does with the processor: software interrupts, interrupt
// vectors, the interrupt flag, I/O ports, far calls.
#pragma once

#include <cstdint>

#include "pc/cpu.h"
#include "pc/memory.h"

namespace dos {

using Regs = pc::Regs;
using FarPtr = pc::FarPtr;
using Handler = pc::Handler;

// INT n with the registers in r; the handler's registers come back in r.
void int86(uint8_t n, Regs& r);
FarPtr getvect(uint8_t n);
void setvect(uint8_t n, FarPtr handler);
// The far address at which a function of the program can be reached.
FarPtr far_address(Handler fn);
// CALL FAR; a far pointer to no code does nothing.
void call_far(FarPtr target, Regs& r);
// Chains to a saved vector the way an interrupt handler calls the old one.
void chain(FarPtr old_vector, Regs& r);

void disable();
void enable();
bool interrupts_enabled();

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);

}  // namespace dos
