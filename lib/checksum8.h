// The 8-bit check of the frame headers on the line, the client's and the
// OPX frames' alike.
#pragma once

#include <cstdint>

// The complement of the modulo-256 sum of the complemented bytes.
uint8_t checksum8(const uint8_t* p, uint16_t n);
