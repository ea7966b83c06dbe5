#include "pc/mouse.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

Regs call(Mouse& m, uint16_t ax) {
    Regs r;
    r.ax = ax;
    m.service_int33(r);
    return r;
}

TEST(Mouse, ResetAnswersPresentCentredAndHidden) {
    Mouse m(true);
    m.set_position(10, 10);
    call(m, 1);
    Regs r = call(m, 0);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 2);
    EXPECT_FALSE(m.visible());
    r = call(m, 3);
    EXPECT_EQ(r.cx, 320);
    EXPECT_EQ(r.dx, 240);
}

TEST(Mouse, ShowAndHideCount) {
    Mouse m(true);
    call(m, 0);
    call(m, 1);
    EXPECT_TRUE(m.visible());
    // Show never counts above visible: one hide hides again.
    call(m, 1);
    call(m, 2);
    EXPECT_FALSE(m.visible());
    call(m, 2);
    call(m, 1);
    EXPECT_FALSE(m.visible());
    call(m, 1);
    EXPECT_TRUE(m.visible());
}

TEST(Mouse, StateGivesButtonsAndPositionAndIsCounted) {
    Mouse m(true);
    m.set_position(639, 479);
    m.set_buttons(Mouse::kLeft | Mouse::kRight | 4);
    Regs r = call(m, 3);
    EXPECT_EQ(r.bx, 3);
    EXPECT_EQ(r.cx, 639);
    EXPECT_EQ(r.dx, 479);
    m.set_position(-5, 900);
    r = call(m, 3);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.dx, 479);
    EXPECT_EQ(m.state_reads(), 2u);
}

TEST(Mouse, InformationIsAPs2MouseOnIrq12) {
    Mouse m(true);
    Regs r = call(m, 0x24);
    EXPECT_NE(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 0x0626);
    EXPECT_EQ(r.ch(), 4);
    EXPECT_EQ(r.cl(), 12);
}

TEST(Mouse, AbsentMouseLeavesRegistersAlone) {
    Mouse m(false);
    for (uint16_t fn : {0x0000, 0x0003, 0x0024}) {
        Regs r = call(m, fn);
        EXPECT_EQ(r.ax, fn);
        EXPECT_EQ(r.bx, 0);
    }
    EXPECT_EQ(m.state_reads(), 0u);
}

}  // namespace
}  // namespace pc
