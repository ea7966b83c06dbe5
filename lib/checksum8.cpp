/*
 * Bytes 01h 02h sum to FBh complemented, giving 04h; no bytes give FFh.
 */
#include "lib/checksum8.h"

uint8_t checksum8(const uint8_t* p, uint16_t n) {
    uint8_t sum = 0;
    for (uint16_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(~p[i]));
    return static_cast<uint8_t>(~sum);
}
