// The pace of a held button, on the BIOS tick count.
#include <gtest/gtest.h>

#include "client/gui/repeat.h"

namespace {

// Steps owed when the button is polled once a tick from tick `start` on.
int steps_over(uint32_t start, int ticks) {
    Repeat r;
    int steps = 0;
    for (int t = 0; t <= ticks; ++t) steps += repeat_due(&r, 4, start + static_cast<uint32_t>(t));
    return steps;
}

TEST(Repeat, HeldAcrossMidnightKeepsItsPace) {
    // The tick count goes back to 0 after 1800AFh.
    constexpr uint32_t kLastTick = 0x1800AF;
    Repeat r;
    int steps = 0;
    for (int t = 0; t <= 18; ++t) {
        const uint32_t now = (kLastTick - 5 + static_cast<uint32_t>(t)) % (kLastTick + 1);
        steps += repeat_due(&r, 4, now);
    }
    EXPECT_EQ(steps, steps_over(100, 18));
    EXPECT_EQ(steps, 7);
}

TEST(Repeat, AnotherButtonOrNoneStartsAgain) {
    Repeat r;
    EXPECT_EQ(repeat_due(&r, 4, 10), 1);
    EXPECT_EQ(repeat_due(&r, 4, 11), 0);
    EXPECT_EQ(repeat_due(&r, 5, 12), 1) << "the other arrow steps at once";
    EXPECT_EQ(repeat_due(&r, 0, 13), 0);
    EXPECT_EQ(repeat_due(&r, 5, 14), 1) << "pressed again: at once";
}

}  // namespace
