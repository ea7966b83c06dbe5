// Far memory as a DOS C program sees it: far pointers and the far heap.
#pragma once

#include <cstdint>

#include "pc/memory.h"

namespace dos {

using FarPtr = pc::FarPtr;

// Host pointer to conventional memory at seg:off.
void* MK_FP(uint16_t seg, uint16_t off);
// The far address of a host pointer into conventional memory (normalised:
// offset below 16); a pointer outside it gives 0000:0000.
FarPtr far_of(const void* p);
uint16_t FP_SEG(const void* p);
uint16_t FP_OFF(const void* p);

// The far heap. farmalloc returns null when no block is large enough.
void* farmalloc(uint32_t bytes);
void farfree(void* block);
uint32_t farcoreleft();

uint8_t peekb(uint16_t seg, uint16_t off);
uint16_t peek(uint16_t seg, uint16_t off);
void pokeb(uint16_t seg, uint16_t off, uint8_t value);
void poke(uint16_t seg, uint16_t off, uint16_t value);

}  // namespace dos
