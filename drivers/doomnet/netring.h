// NETRING: what the serial interrupt received, waiting for the game's next get.
#pragma once

#include <cstdint>

constexpr uint16_t NETRING_SIZE = 8192;

void netring_reset();
// The serial hook's work: a byte is stored unless the ring is full; line
// errors and "nothing" (256 and above) are dropped.
void netring_put(uint16_t v);
// 1 and the oldest byte in *b, or 0 when the ring is empty.
int16_t netring_take(uint8_t* b);
uint16_t netring_count();
