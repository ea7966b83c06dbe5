// A terminal at its program-load state, drawing into the test framebuffer.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "client/terminal/terminal.h"
#include "tests/client/terminal/term_framebuffer.h"

namespace termtest {

// Both counters live at namespace scope so that the capture-free lambdas given to term_set_links
// can reach them; SetUp sets them back to zero.
inline int beeps = 0;
inline int page_button_clears = 0;

class TermTest : public ::testing::Test {
  protected:
    void SetUp() override {
        term_reset();
        fb().reset();
        beeps = 0;
        page_button_clears = 0;
        term_set_surface(surface());
        term_set_links({[] { ++beeps; }, [] { ++page_button_clears; }});
    }
    // Checks the drawing rules after each test, so a test need not ask for them itself. The
    // surface and links are then removed, leaving nothing of this fixture for the next test.
    void TearDown() override {
        EXPECT_EQ(fb().outside, 0) << "drawn outside the terminal window";
        EXPECT_EQ(fb().unhidden_draws, 0) << "drawn with the pointer showing";
        term_set_surface(nullptr);
        term_set_links({nullptr, nullptr});
    }

    static void feed(std::initializer_list<int> bytes) {
        for (int b : bytes) term_put(static_cast<uint8_t>(b));
    }
    // The cast matters where char is signed: the byte 0xE9 must reach term_put as 233, not as a
    // negative number.
    static void feed(const std::string& bytes) {
        for (char b : bytes) term_put(static_cast<uint8_t>(b));
    }
    static const TermCell& cell(int row, int col) { return term_cell(row, col); }
    // The colour of a pixel relative to a cell's top left corner.
    static uint8_t px(int row, int col, int dx, int dy) {
        return fb().at(term::cell_x(col) + dx, term::cell_y(row) + dy);
    }
    // Both ends are included, and columns count from 1: from 1 to 3 gives three characters.
    static std::string row_text(int row, int from, int to) {
        std::string s;
        for (int c = from; c <= to; ++c) s += static_cast<char>(term_cell(row, c).character);
        return s;
    }
};

}  // namespace termtest
