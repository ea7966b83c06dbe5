/*
 * Reads the bitmaps of the code page 437 line drawing characters and works out from the pixels
 * alone how each one is drawn. The edge rows and columns tell how many lines leave the cell on
 * each side, and a flood fill counts the separate strokes. A parameterized test compares these
 * with a table for both the 8 and the 16 row font. A second test lays the double frame pieces side
 * by side and checks that their touching edges match.
 */
#include "pc/font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pc {
namespace {

// A line drawing character: its arms (0 none, 1 single, 2 double) and how many
// separate strokes it is drawn with (a double corner is two nested strokes).
struct Box {
    // Becomes the last part of the test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    uint8_t code;
    // For example 0xB9 has two lines up, down and left and three strokes: one straight vertical
    // line and two corners.
    int up, down, left, right, strokes;
};

// A view of one bitmap, one byte per row from the top. It borrows the rows and does not own them.
struct Glyph {
    const uint8_t* rows;
    int height;
    // The leftmost pixel is the highest bit: x = 0 tests 0x80, x = 7 tests 0x01. The row is not
    // checked, so y must stay below the height.
    bool at(int x, int y) const { return rows[y] & (0x80 >> x); }
};

// The row the single horizontal line takes, read off the plain one.
int middle(const Glyph& g) {
    // The plain line comes from the font of the same height as the glyph, since the two fonts have
    // different middle rows.
    const Glyph dash{g.height == 8 ? font::glyph8x8(0xC4) : font::glyph8x16(0xC4), g.height};
    for (int y = 0; y < g.height; ++y) {
        // Character 0xC4 reaches the left edge, so its first lit pixel in column 0 gives the row.
        if (dash.at(0, y)) return y;
    }
    // Without such a row, across_arm can match neither of its patterns and reports -1 for any lit
    // edge.
    return -1;
}

// What crosses the top or bottom edge: 0, 1 or 2 lines, from the row's pixels.
int upright_arm(const Glyph& g, int y) {
    // 0x18 lights columns 3 and 4, one line two pixels wide. 0x66 lights columns 1, 2, 5 and 6,
    // two such lines.
    switch (g.rows[y]) {
        case 0x00:
            return 0;
        case 0x18:
            return 1;
        case 0x66:
            return 2;
        default:
            // No table entry expects -1, so a shifted, thicker or broken line fails the test.
            return -1;
    }
}

// What crosses the left or right edge, from the column's pixels.
int across_arm(const Glyph& g, int x) {
    const int mid = middle(g);
    std::vector<int> lit;
    for (int y = 0; y < g.height; ++y) {
        if (g.at(x, y)) lit.push_back(y);
    }
    if (lit.empty()) return 0;
    if (lit == std::vector<int>{mid}) return 1;
    // A double line straddles the single one: with the middle at row 7 it must light rows 6 and 8
    // and leave row 7 dark.
    if (lit == std::vector<int>{mid - 1, mid + 1}) return 2;
    return -1;
}

// Counts groups of lit pixels that touch by a side. Pixels that meet only at a corner belong to
// different strokes.
int strokes(const Glyph& g) {
    std::vector<int> seen(static_cast<size_t>(8 * g.height), 0);
    int count = 0;
    for (int start = 0; start < 8 * g.height; ++start) {
        // A lit pixel not reached from an earlier start begins a new stroke; the fill below then
        // marks the rest of it.
        if (seen[static_cast<size_t>(start)] || !g.at(start % 8, start / 8)) continue;
        ++count;
        std::vector<int> todo{start};
        seen[static_cast<size_t>(start)] = 1;
        while (!todo.empty()) {
            const int p = todo.back();
            todo.pop_back();
            const int x = p % 8, y = p / 8;
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int nx = x + dx, ny = y + dy;
                // This must come before the index is computed: a step right from column 7 would
                // otherwise land in column 0 of the next row.
                if (nx < 0 || nx > 7 || ny < 0 || ny >= g.height) continue;
                const int q = ny * 8 + nx;
                if (seen[static_cast<size_t>(q)] || !g.at(nx, ny)) continue;
                // Marked when pushed, not when popped, so no pixel enters the list twice.
                seen[static_cast<size_t>(q)] = 1;
                todo.push_back(q);
            }
        }
    }
    return count;
}

class BoxGlyphs : public testing::TestWithParam<Box> {};

TEST_P(BoxGlyphs, AreDrawnAsTheyAre) {
    const Box& b = GetParam();
    for (Glyph g : {Glyph{font::glyph8x8(b.code), 8}, Glyph{font::glyph8x16(b.code), 16}}) {
        // Names the font height in a failure, as both heights share one test case.
        SCOPED_TRACE("8x" + std::to_string(g.height));
        EXPECT_EQ(upright_arm(g, 0), b.up);
        EXPECT_EQ(upright_arm(g, g.height - 1), b.down);
        EXPECT_EQ(across_arm(g, 0), b.left);
        EXPECT_EQ(across_arm(g, 7), b.right);
        EXPECT_EQ(strokes(g), b.strokes);
    }
}

// The table covers each code from 0xB3 to 0xDA. Where a single line meets a double one the strokes
// merge: 0xB5 has one line up and down and two left, yet counts as one stroke.
INSTANTIATE_TEST_SUITE_P(
    CodePage437, BoxGlyphs,
    testing::Values(
        Box{"single_vertical", 0xB3, 1, 1, 0, 0, 1}, Box{"single_left_tee", 0xB4, 1, 1, 1, 0, 1},
        Box{"vertical_single_left_double", 0xB5, 1, 1, 2, 0, 1},
        Box{"vertical_double_left_single", 0xB6, 2, 2, 1, 0, 2},
        Box{"down_double_left_single", 0xB7, 0, 2, 1, 0, 1},
        Box{"down_single_left_double", 0xB8, 0, 1, 2, 0, 1},
        Box{"double_left_tee", 0xB9, 2, 2, 2, 0, 3}, Box{"double_vertical", 0xBA, 2, 2, 0, 0, 2},
        Box{"double_top_right", 0xBB, 0, 2, 2, 0, 2},
        Box{"double_bottom_right", 0xBC, 2, 0, 2, 0, 2},
        Box{"up_double_left_single", 0xBD, 2, 0, 1, 0, 1},
        Box{"up_single_left_double", 0xBE, 1, 0, 2, 0, 1},
        Box{"single_top_right", 0xBF, 0, 1, 1, 0, 1},
        Box{"single_bottom_left", 0xC0, 1, 0, 0, 1, 1}, Box{"single_up_tee", 0xC1, 1, 0, 1, 1, 1},
        Box{"single_down_tee", 0xC2, 0, 1, 1, 1, 1}, Box{"single_right_tee", 0xC3, 1, 1, 0, 1, 1},
        Box{"single_horizontal", 0xC4, 0, 0, 1, 1, 1}, Box{"single_cross", 0xC5, 1, 1, 1, 1, 1},
        Box{"vertical_single_right_double", 0xC6, 1, 1, 0, 2, 1},
        Box{"vertical_double_right_single", 0xC7, 2, 2, 0, 1, 2},
        Box{"double_bottom_left", 0xC8, 2, 0, 0, 2, 2}, Box{"double_top_left", 0xC9, 0, 2, 0, 2, 2},
        Box{"double_up_tee", 0xCA, 2, 0, 2, 2, 3}, Box{"double_down_tee", 0xCB, 0, 2, 2, 2, 3},
        Box{"double_right_tee", 0xCC, 2, 2, 0, 2, 3}, Box{"double_horizontal", 0xCD, 0, 0, 2, 2, 2},
        Box{"double_cross", 0xCE, 2, 2, 2, 2, 4},
        Box{"up_single_horizontal_double", 0xCF, 1, 0, 2, 2, 2},
        Box{"up_double_horizontal_single", 0xD0, 2, 0, 1, 1, 1},
        Box{"down_single_horizontal_double", 0xD1, 0, 1, 2, 2, 2},
        Box{"down_double_horizontal_single", 0xD2, 0, 2, 1, 1, 1},
        Box{"up_double_right_single", 0xD3, 2, 0, 0, 1, 1},
        Box{"up_single_right_double", 0xD4, 1, 0, 0, 2, 1},
        Box{"down_single_right_double", 0xD5, 0, 1, 0, 2, 1},
        Box{"down_double_right_single", 0xD6, 0, 2, 0, 1, 1},
        Box{"vertical_double_horizontal_single", 0xD7, 2, 2, 1, 1, 1},
        Box{"vertical_single_horizontal_double", 0xD8, 1, 1, 2, 2, 1},
        Box{"single_bottom_right", 0xD9, 1, 0, 1, 0, 1},
        Box{"single_top_left", 0xDA, 0, 1, 0, 1, 1}),
    [](const testing::TestParamInfo<Box>& i) { return std::string(i.param.name); });

// The installer's double frame: its pieces join cell to cell.
TEST(BoxGlyphs, DoubleFrameJoinsAcrossCells) {
    for (int height : {8, 16}) {
        auto glyph = [&](uint8_t c) {
            return Glyph{height == 8 ? font::glyph8x8(c) : font::glyph8x16(c), height};
        };
        // Right edge of the corner, left edge of the line: the same rows.
        for (int y = 0; y < height; ++y) {
            EXPECT_EQ(glyph(0xC9).at(7, y), glyph(0xCD).at(0, y)) << height << " row " << y;
            EXPECT_EQ(glyph(0xCD).at(7, y), glyph(0xBB).at(0, y)) << height << " row " << y;
        }
        // The same holds downwards: the bottom row of the upper corner equals the top row of the
        // vertical line, and that line's bottom row equals the top of the lower corner.
        EXPECT_EQ(glyph(0xC9).rows[height - 1], glyph(0xBA).rows[0]);
        EXPECT_EQ(glyph(0xBA).rows[height - 1], glyph(0xC8).rows[0]);
    }
}

}  // namespace
}  // namespace pc
