#include "client/gui/repeat.h"

namespace {

// The tick count goes back to 0 at midnight.
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

uint32_t steps_due(uint32_t held) {
    if (held < REPEAT_DELAY_TICKS) return 1;
    return 2 + (held - REPEAT_DELAY_TICKS) * REPEAT_STEPS_PER_5_TICKS / 5;
}

}  // namespace

int16_t repeat_due(Repeat* r, int16_t pressed, uint32_t now) {
    if (pressed != r->button) {
        r->button = pressed;
        r->since = now;
        r->done = 0;
    }
    if (pressed == 0) return 0;
    const uint32_t held = now >= r->since ? now - r->since : now + TICKS_PER_DAY - r->since;
    const uint32_t due = steps_due(held);
    if (due <= r->done) return 0;
    // One step at a time: a loop that fell behind does not get a burst.
    r->done = due;
    return 1;
}
