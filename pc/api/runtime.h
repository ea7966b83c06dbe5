// The C runtime's pseudo-random numbers.
#pragma once

#include <cstdint>

namespace dos {

// The runtime's pseudo-random generator: 0..32767.
void srand(uint32_t seed);
int rand();

}  // namespace dos
