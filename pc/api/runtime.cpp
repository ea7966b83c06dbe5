/*
 * Steps one shared 32-bit seed, wrapping on overflow, and returns its bits 16 to 30.
 */
#include "pc/api/runtime.h"

namespace dos {

namespace {
uint32_t g_seed = 1;
}  // namespace

void srand(uint32_t seed) {
    g_seed = seed;
}

int rand() {
    g_seed = g_seed * 1103515245u + 12345u;
    return static_cast<int>((g_seed >> 16) & 0x7FFF);
}

}  // namespace dos
