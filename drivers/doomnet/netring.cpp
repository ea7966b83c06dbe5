#include "drivers/doomnet/netring.h"

#include "drivers/common/serial2i.h"

namespace {

constexpr uint16_t kMask = NETRING_SIZE - 1;
constexpr uint16_t kRoom = NETRING_SIZE - 1;  // one slot stays free

uint8_t netring[NETRING_SIZE];
uint16_t ring_in = 0;
uint16_t ring_out = 0;
// Changed by one increment (interrupt) or one decrement (the game's get).
uint16_t ring_count = 0;

}  // namespace

void netring_reset() {
    ring_in = ring_out = 0;
    ring_count = 0;
}

void netring_put(uint16_t v) {
    if (v > 0xFF || ring_count >= kRoom) return;
    netring[ring_in] = static_cast<uint8_t>(v);
    ring_in = (ring_in + 1) & kMask;
    ++ring_count;
}

int16_t netring_take(uint8_t* b) {
    if (ring_count == 0) return 0;
    *b = netring[ring_out];
    ring_out = (ring_out + 1) & kMask;
    --ring_count;
    return 1;
}

uint16_t netring_count() {
    return ring_count;
}

// The serial module's hooks, the same in both drivers.
void recv_byte(uint16_t v) {
    netring_put(v);
}

void change_DCD() {}
