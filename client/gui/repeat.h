// A held button repeats at the pace of a held key (the keyboard's typematic
// defaults), whatever the speed of the loop that polls it.
#pragma once

#include <cstdint>

// The PC keyboard's defaults: a second step after half a second, then 10.9
// a second. In timer ticks (18.2 a second).
inline constexpr uint32_t REPEAT_DELAY_TICKS = 9;
inline constexpr uint32_t REPEAT_STEPS_PER_5_TICKS = 3;

struct Repeat {
    int16_t button = 0;  // the button held, 0 for none
    uint32_t since = 0;  // tick count when it went down
    uint32_t done = 0;   // steps taken since then
};

// 1 when the button shown pressed (0 for none) should act now, at tick count
// now: at once when it goes down, then at the typematic pace while it stays
// down; 0 otherwise.
int16_t repeat_due(Repeat* r, int16_t pressed, uint32_t now);
