// Receive targets for the direct receiver, as a game's listening ECBs would
// be: a 30-byte header and the payload split over two more fragments, so that
// frames cross fragment boundaries. Completed targets wait for the program.
#pragma once

#include <cstdint>

#include "drivers/common/opx.h"

namespace opxpeer {

struct Arrival {
    uint8_t dest;
    uint8_t source;
    const uint8_t* payload;  // valid until the target is posted again
    uint16_t size;
};

// Every target listening; the direct receiver is pointed at them.
void direct_start();
// The oldest completed target: 1 and *out, or 0 when none. Post it again
// with direct_repost once it has been looked at.
int16_t direct_take(Arrival* out);
void direct_repost();
// Frames that found no listening target (they are lost to the receiver).
uint16_t direct_missed();

}  // namespace opxpeer
