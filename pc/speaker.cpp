/*
 * Turns port writes into tones: the handlers set up by attach keep the counter 2 divisor and the
 * port 61h byte, and update calls on_tone_ when the resulting frequency changes. The handlers hold
 * this, so the Speaker must outlive their use by the bus.
 */
#include "pc/speaker.h"

#include "pc/clock.h"

namespace pc {

Speaker::Speaker(std::function<void(unsigned)> on_tone) : on_tone_(std::move(on_tone)) {}

void Speaker::attach(PortBus& bus) {
    bus.attach(
        0x42, 2, [](uint16_t) -> uint8_t { return 0; },
        [this](uint16_t port, uint8_t v) {
            if (port == 0x43) {
                // Counter 2 selected: load LSB then MSB.
                if ((v >> 6) == 2) low_next_ = true;
                return;
            }
            if (low_next_) {
                divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | v);
            } else {
                divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (v << 8));
                update();
            }
            low_next_ = !low_next_;
        });
    bus.attach(
        0x61, 1, [this](uint16_t) { return port61_; },
        [this](uint16_t, uint8_t v) {
            port61_ = v;
            update();
        });
}

unsigned Speaker::frequency() const {
    if ((port61_ & 0x03) != 0x03) return 0;
    // A divisor of 0 counts as 65536, the longest period of the 16-bit counter, which also avoids
    // dividing by zero.
    uint32_t d = divisor_ ? divisor_ : 65536u;
    return static_cast<unsigned>(Timer::kPitHz / d);
}

void Speaker::update() {
    unsigned f = frequency();
    if (f == last_) return;
    last_ = f;
    if (on_tone_) on_tone_(f);
}

}  // namespace pc
