#include "pc/mouse.h"

#include <gtest/gtest.h>

#include <string>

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

// A host sequence and what the program's reads see. Steps: 'L' or 'R' press
// (lower case releases), '0'..'3' reads the state and expects those buttons.
struct ClickCase {
    const char* name;
    const char* steps;
};

class MouseClicks : public testing::TestWithParam<ClickCase> {};

TEST_P(MouseClicks, EveryChangeIsReadOnce) {
    Mouse m(true);
    uint16_t held = 0;
    int read = 0;
    for (const char* p = GetParam().steps; *p; ++p) {
        switch (*p) {
            case 'L':
                held |= Mouse::kLeft;
                break;
            case 'l':
                held &= ~Mouse::kLeft;
                break;
            case 'R':
                held |= Mouse::kRight;
                break;
            case 'r':
                held &= ~Mouse::kRight;
                break;
            default:
                EXPECT_EQ(call(m, 3).bx, *p - '0') << "read " << read << " of " << GetParam().steps;
                ++read;
                continue;
        }
        m.set_buttons(held);
        EXPECT_EQ(m.buttons(), held);  // the host's own view is always the present one
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, MouseClicks,
    testing::Values(ClickCase{"held", "0L11l00"},
                    // A tap: press and release between two reads.
                    ClickCase{"tap", "0Ll100"}, ClickCase{"two_taps", "LlLl1010"},
                    // Let go and pressed again while held: the program sees it up once.
                    ClickCase{"regrip", "L1lL011"},
                    ClickCase{"right_tap_while_left_held", "L1Rr3111"},
                    ClickCase{"both_at_once", "LRlr13200"},
                    // A burst longer than the queue keeps the last state right.
                    ClickCase{"burst", "LlLlLlLlLlLlLlLlLlLlLlL10101010101010111"}),
    [](const testing::TestParamInfo<ClickCase>& i) { return std::string(i.param.name); });

TEST(Mouse, ResetForgetsUnreadChanges) {
    Mouse m(true);
    m.set_buttons(Mouse::kLeft);
    m.set_buttons(0);
    call(m, 0);
    EXPECT_EQ(call(m, 3).bx, 0);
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
