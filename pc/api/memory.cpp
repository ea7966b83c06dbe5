/*
 * Gives DOS-style access to the current machine's memory: far addresses become host pointers and
 * back, and heap blocks travel as host pointers that farfree() turns into far addresses again.
 */
#include "pc/api/memory.h"

#include "pc/machine.h"

namespace dos {

using pc::Machine;

void* MK_FP(uint16_t seg, uint16_t off) {
    return Machine::current().memory().host(FarPtr{seg, off}.linear());
}

FarPtr far_of(const void* p) {
    int64_t lin = Machine::current().memory().linear_of(p);
    if (lin < 0) return {};
    // Many seg:off pairs name one byte: a pointer made from 0040:006C (linear 0x46C) comes back as
    // 0046:000C.
    return FarPtr::from_linear(static_cast<uint32_t>(lin));
}

uint16_t FP_SEG(const void* p) {
    return far_of(p).seg;
}
uint16_t FP_OFF(const void* p) {
    return far_of(p).off;
}

void* farmalloc(uint32_t bytes) {
    Machine& m = Machine::current();
    FarPtr p = m.heap().alloc(bytes);
    if (p.is_null()) return nullptr;
    return m.memory().host(p.linear(), bytes);
}

void farfree(void* block) {
    if (!block) return;
    // The block must be the pointer farmalloc() gave, since its far address is what identifies it
    // to the heap.
    Machine::current().heap().free(far_of(block));
}

uint32_t farcoreleft() {
    return Machine::current().heap().core_left();
}

uint8_t peekb(uint16_t seg, uint16_t off) {
    return Machine::current().memory().read8(FarPtr{seg, off});
}
uint16_t peek(uint16_t seg, uint16_t off) {
    return Machine::current().memory().read16(FarPtr{seg, off});
}
void pokeb(uint16_t seg, uint16_t off, uint8_t value) {
    Machine::current().memory().write8(FarPtr{seg, off}, value);
}
void poke(uint16_t seg, uint16_t off, uint16_t value) {
    Machine::current().memory().write16(FarPtr{seg, off}, value);
}

}  // namespace dos
