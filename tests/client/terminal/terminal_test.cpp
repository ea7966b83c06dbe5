/*
 * Feeds videotex bytes to the terminal and checks what they leave behind: the cell model, the
 * cursor, the pixels and the list of glyphs printed. State carries over from one feed to the next
 * within a test, so the order of the bytes matters: colours, sizes, a pending background and the
 * graphics mode affect what follows. Byte tables drive the cursor, character and mosaic checks
 * through parameterized fixtures built on TermTest, while single tests cover the effects that need
 * several steps. Cells are addressed by row, then column, both counted from 1, with row 0 as the
 * status row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/client/terminal/term_fixture.h"
#include "tests/client/terminal/term_invariants.h"

namespace termtest {
namespace {

// These are ints so that they mix with character literals in the vector<int> tables without
// narrowing. The test loops cast them to bytes just before term_put.
constexpr int ESC = 0x1B, US = 0x1F, SO = 0x0E, SI = 0x0F, REP = 0x12, SEP = 0x13, SS2 = 0x19,
              CAN = 0x18, LF = 0x0A, VT = 0x0B, BS = 0x08, HT = 0x09, CR = 0x0D, RS = 0x1E,
              FF = 0x0C, CON = 0x11, COF = 0x14;

// --- positioning --------------------------------------------------------

struct PositionCase {
    std::vector<int> bytes;
    // The expected cursor. A result of 5, 5 means that the sequence was ignored, since that is
    // where the test starts.
    int row, col;
};

class Positioning : public TermTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(Positioning, MovesTheCursorOrIgnoresTheSequence) {
    // Starting away from row 1, column 1 tells an ignored sequence from one that sends the cursor
    // home. 45h less 40h is 5.
    feed({US, 0x45, 0x45});  // start from row 5, column 5
    for (int b : GetParam().bytes) term_put(static_cast<uint8_t>(b));
    EXPECT_EQ(term_cursor().row, GetParam().row);
    EXPECT_EQ(term_cursor().col, GetParam().col);
}

// Rows 0 to 23 and columns 1 to 36 are accepted, so 57h 64h reaches the far corner: 57h - 40h = 23
// and 64h - 40h = 36. Two digits use up both parameters on the row, which leaves column 1. The
// last six cases fall outside these ranges and must leave the cursor where it was.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Positioning,
    ::testing::Values(PositionCase{{US, 0x41, 0x41}, 1, 1},   // row and column as 40h + n
                      PositionCase{{US, 0x31, 0x32}, 12, 1},  // two decimal digits
                      PositionCase{{US, 0x32, 0x33}, 23, 1},
                      PositionCase{{US, 0x40, 0x41}, 0, 1},  // the status row
                      PositionCase{{US, 0x57, 0x64}, 23, 36},
                      PositionCase{{US, 0x31, 0x4A}, 1, 10},  // digit row, 40h column
                      PositionCase{{US, 0x58, 0x41}, 5, 5},   // row 24
                      PositionCase{{US, 0x32, 0x34}, 5, 5},   // row 24 in digits
                      PositionCase{{US, 0x41, 0x65}, 5, 5},   // column 37
                      PositionCase{{US, 0x41, 0x40}, 5, 5},   // column 0
                      PositionCase{{US, 0x20, 0x20}, 5, 5},   // below the digits
                      PositionCase{{US, 0xFF, 0xFF}, 5, 5}));

TEST_F(TermTest, PositioningResetsTheAttributesAndTheSize) {
    // Red, inverse, double size, flash and mask are all switched on first, so the plain white x at
    // row 3 shows that the move cleared them together.
    feed({ESC, 0x41, ESC, 0x5D, ESC, 0x4F, ESC, 0x48, ESC, 0x58});
    feed({US, 0x43, 0x41, 'x'});
    const TermCell& c = cell(3, 1);
    EXPECT_EQ(c.foreground, 15);
    EXPECT_EQ(c.attributes, term::attr_written);
    EXPECT_EQ(c.size, 0);
}

TEST_F(TermTest, AnIgnoredPositionStillReturnsTheSizeToNormal) {
    // Double width is on when the move to row 24 is refused. The x then steps the cursor by one
    // column to 2; a wide x would have stepped to 3.
    feed({ESC, 0x4E, US, 0x58, 0x41, 'x'});
    EXPECT_EQ(cell(1, 1).size, 0);
    EXPECT_EQ(term_cursor().col, 2);
}

TEST_F(TermTest, PositioningTakesTheBackgroundOfTheNearestCellToTheLeft) {
    feed({US, 0x44, 0x41, ESC, 0x52, ' ', 'a', 'b'});  // green zone from column 1
    feed({US, 0x44, 0x44, ESC, 0x44, 'z'});            // column 4 inherits
    EXPECT_EQ(cell(4, 1).background, 10);
    // The model records that the cell inherits, not the green itself. The colour is looked up to
    // the left when drawing, which lets a later change of the zone reach this cell.
    EXPECT_EQ(cell(4, 4).background, term::inherit);
    EXPECT_EQ(px(4, 4, 0, 0), 10) << "drawn on the inherited green";
}

TEST_F(TermTest, TheStatusRowSavesTheCursorAndALineFeedReturns) {
    feed({US, 0x45, 0x4A, ESC, 0x41, 'a'});  // row 5, column 10, red
    feed({US, 0x40, 0x41});
    EXPECT_EQ(term_cursor().row, 0);
    feed("ON LINE");
    // This move must not replace the saved position. If it did, the line feed would return to the
    // status row instead of row 5.
    feed({US, 0x40, 0x50});  // a second move inside the status row
    feed({LF, 'b'});
    // The saved column is 11, because the a written at column 10 had already moved the cursor on.
    EXPECT_EQ(cell(5, 11).character, 'b');
    EXPECT_EQ(cell(5, 11).foreground, 4) << "attributes restored with the position";
    EXPECT_EQ(row_text(0, 1, 7), "ON LINE");
}

TEST_F(TermTest, TheStatusRowIsDrawnWhiteOnDarkGrey) {
    // Red text on a blue background is requested here, yet the status row keeps its own two
    // colours.
    feed({US, 0x40, 0x41, ESC, 0x41, ESC, 0x54, 'S'});
    EXPECT_EQ(px(0, 1, 0, 0), 8);
    ASSERT_FALSE(fb().glyphs.empty());
    EXPECT_EQ(fb().glyphs.back().colour, 15);
    EXPECT_EQ(fb().glyphs.back().y, 58);
}

TEST_F(TermTest, CancelPositioningLetsTheNextByteBeText) {
    // One parameter is still missing at this point. Without the cancel, H (48h) would be read as
    // column 8 of the status row.
    feed({US, 0x40});
    term_cancel_positioning();
    feed({'H'});
    EXPECT_EQ(cell(1, 1).character, 'H');
    EXPECT_EQ(term_cursor().row, 1);
}

// --- cursor moves ---------------------------------------------------------

struct MoveCase {
    // Serves in the failure message and as the generated test name, so it must stay unique once
    // its spaces have become underscores.
    const char* name;
    std::vector<int> bytes;
    // 1 scrolls the page at its top and bottom edges, 0 wraps around to the opposite edge.
    uint16_t scroll;
    int row, col;
};

class Moves : public TermTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Moves, FollowTheEdges) {
    // Must be set before the bytes, since a move off row 1 or row 23 consults it at once.
    scroll_mode = GetParam().scroll;
    for (int b : GetParam().bytes) term_put(static_cast<uint8_t>(b));
    EXPECT_EQ(term_cursor().row, GetParam().row) << GetParam().name;
    EXPECT_EQ(term_cursor().col, GetParam().col) << GetParam().name;
}

// A backspace in column 1 goes to column 36 of the row above. On row 1 that means row 23 in page
// mode, while in scroll mode the page moves and the cursor stays on row 1. A double height
// character also occupies the row above its own, so a wrap after one goes down two rows, from 5 to
// 7. From row 22 that would give 24 and is held at 23. The status row neither wraps nor lets the
// cursor out by BS, HT or VT.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Moves,
    ::testing::Values(
        MoveCase{"BS", {US, 0x45, 0x45, BS}, 1, 5, 4},
        MoveCase{"BS column 1", {US, 0x45, 0x41, BS}, 1, 4, 36},
        MoveCase{"BS row 1 page", {BS}, 0, 23, 36}, MoveCase{"BS row 1 scroll", {BS}, 1, 1, 36},
        MoveCase{"BS status row", {US, 0x40, 0x41, BS}, 1, 0, 1}, MoveCase{"HT", {HT, HT}, 1, 1, 3},
        MoveCase{"HT column 36", {US, 0x45, 0x64, HT}, 1, 6, 1},
        MoveCase{"HT row 23 page", {US, 0x57, 0x64, HT}, 0, 1, 1},
        MoveCase{"HT row 23 scroll", {US, 0x57, 0x64, HT}, 1, 23, 1},
        MoveCase{"HT status row end", {US, 0x40, 0x64, HT}, 1, 0, 36},
        MoveCase{"LF", {LF}, 1, 2, 1}, MoveCase{"LF row 23 page", {US, 0x57, 0x43, LF}, 0, 1, 3},
        MoveCase{"LF row 23 scroll", {US, 0x57, 0x43, LF}, 1, 23, 3},
        MoveCase{"VT", {US, 0x45, 0x43, VT}, 1, 4, 3}, MoveCase{"VT row 1 page", {VT}, 0, 23, 1},
        MoveCase{"VT row 1 scroll", {VT}, 1, 1, 1},
        MoveCase{"VT status row", {US, 0x40, 0x43, VT}, 1, 0, 3},
        MoveCase{"CR", {US, 0x45, 0x50, CR}, 1, 5, 1},
        MoveCase{"RS", {US, 0x45, 0x50, RS}, 1, 1, 1},
        MoveCase{"text wraps", {US, 0x45, 0x64, 'a'}, 1, 6, 1},
        MoveCase{"status row stays", {US, 0x40, 0x64, 'a', 'b'}, 1, 0, 36},
        MoveCase{"double height wraps two rows", {US, 0x45, 0x64, ESC, 0x4D, 'a'}, 1, 7, 1},
        MoveCase{"never beyond row 23", {US, 0x56, 0x64, ESC, 0x4D, 'a'}, 1, 23, 1},
        MoveCase{"double width steps two", {ESC, 0x4E, 'a', 'b'}, 1, 1, 5}),
    [](const ::testing::TestParamInfo<MoveCase>& p) {
        // gtest accepts only letters, digits and underscores here, so "BS column 1" becomes
        // BS_column_1. The cast matters because isalnum is undefined for negative char values.
        std::string n = p.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// --- characters -----------------------------------------------------------

struct GlyphCase {
    std::vector<int> bytes;
    std::vector<uint8_t> glyphs;  // row 1 from column 1; empty: nothing written
};

class Glyphs : public TermTest, public ::testing::WithParamInterface<GlyphCase> {};

TEST_P(Glyphs, AreWritten) {
    for (int b : GetParam().bytes) term_put(static_cast<uint8_t>(b));
    const auto& want = GetParam().glyphs;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(cell(1, static_cast<int>(i) + 1).character, want[i]) << "column " << i + 1;
    // The cursor must stand just after the expected glyphs, which catches an extra character that
    // the loop would miss. With an empty list it must still be in column 1.
    EXPECT_EQ(term_cursor().col, static_cast<int>(want.size()) + 1);
}

// After SS2, 41h, 42h, 43h, 48h and 4Bh hold an accent until the letter comes, and the pair fills
// one cell. An accent on a vowel that has no such form gives CDh, while 42h c, 41h x and 41h E
// write nothing at all. The repetition count is the byte less 40h and comes on top of the first
// character: X with 43h gives 1 + 3 = 4 cells. Repeating after an accented letter copies the
// composed glyph, not the bare letter.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Glyphs,
    ::testing::Values(
        GlyphCase{{'a', 'Z', ' ', 0x7A}, {'a', 'Z', ' ', 'z'}},
        GlyphCase{{0x5E, 0x5F, 0x60}, {0x18, 0xDC, 0xC4}},
        GlyphCase{{0x7B, 0x7C, 0x7D, 0x7E}, {0xDD, 0xB3, 0xDE, 0xDF}},
        GlyphCase{{0x80, 0x82, 0xAF}, {0x80, 0x82, 0xAF}},
        GlyphCase{{0x7F, 0xB0, 0xFF, 0x01, 0x1C, 0x1D, 0x10, 0x15}, {}},
        GlyphCase{{SS2, 0x42, 'e'}, {0x82}},  // é
        GlyphCase{{SS2, 0x48, 'i'}, {0x8B}},  // ï
        GlyphCase{{SS2, 0x23}, {0x9C}},       // £
        GlyphCase{{SS2, 0x41, 'a', SS2, 0x43, 'a', SS2, 0x48, 'a'}, {0x85, 0x83, 0x84}},
        GlyphCase{{SS2, 0x41, 'e', SS2, 0x43, 'e', SS2, 0x48, 'e'}, {0x8A, 0x88, 0x89}},
        GlyphCase{{SS2, 0x43, 'i', SS2, 0x43, 'o', SS2, 0x48, 'o'}, {0x8C, 0x93, 0x94}},
        GlyphCase{{SS2, 0x41, 'u', SS2, 0x43, 'u', SS2, 0x48, 'u'}, {0x97, 0x96, 0x81}},
        // The o with a grave shows as a with a grave, as the service's pages expect.
        GlyphCase{{SS2, 0x41, 'o'}, {0x85}},
        GlyphCase{{SS2, 0x42, 'a', SS2, 0x4B, 'e'}, {0xCD, 0xCD}},  // no such letter
        GlyphCase{{SS2, 0x4B, 'c'}, {0x87}},                        // ç
        GlyphCase{{SS2, 0x42, 'c', SS2, 0x41, 'x', SS2, 0x41, 'E'}, {}},
        GlyphCase{{SS2, 0x41, 0x42, 'e'}, {0x82}},  // a later accent replaces
        GlyphCase{{0x16, 0x42, 'e'}, {0x82}},       // 16h is a single shift too
        GlyphCase{{SS2, 0x2C, SS2, 0x2D, SS2, 0x2E, SS2, 0x2F}, {0x1B, 0x18, 0x1A, 0x19}},
        GlyphCase{{SS2, 0x30, SS2, 0x3C, SS2, 0x3D, SS2, 0x6A, SS2, 0x7A, SS2, 0x7B},
                  {0xF8, 0xAC, 0xAB, 0x92, 0x91, 0xE1}},
        GlyphCase{{SS2, 0x78, SS2, 0x0C}, {0xCD, 0xCD}},
        GlyphCase{{'X', REP, 0x43}, {'X', 'X', 'X', 'X'}},
        GlyphCase{{'X', REP, 0x40, 'Y'}, {'X', 'Y'}},  // a count of 0
        GlyphCase{{SS2, 0x42, 'e', REP, 0x41}, {0x82, 0x82}}));

TEST_F(TermTest, FrenchWordsWithTheirAccents) {
    feed({'D', SS2, 0x42, 'e', 'm', 'a',  'r', 'r', 'e', 'r', ' ', 'f', SS2,  0x43, 'e', 't', 'e',
          ' ', 'c', 'a',  'f', SS2, 0x42, 'e', ' ', 'g', 'a', 'r', SS2, 0x4B, 'c',  'o', 'n'});
    // A hex escape swallows each hex digit that follows it, so the letters after these escapes
    // must not be a to f. The 25 columns count one cell per accented letter, though such a letter
    // took three bytes.
    EXPECT_EQ(row_text(1, 1, 25), "D\x82marrer f\x88te caf\x82 gar\x87on");
}

TEST_F(TermTest, ColoursMapToTheBgiPalette) {
    // Indexed by the videotex colour number, the n of ESC 40h + n. The order differs from that of
    // BGI: number 1 is red, which is 4 in BGI, and number 4 is blue, drawn as 9.
    const uint8_t want[8] = {0, 4, 10, 14, 9, 5, 3, 15};
    for (int n = 0; n < 8; ++n) feed({ESC, 0x40 + n, 'a'});
    for (int n = 0; n < 8; ++n) EXPECT_EQ(cell(1, n + 1).foreground, want[n]) << n;
}

TEST_F(TermTest, AttributesAreRecordedInTheCells) {
    // Inverse, flash and mask are each switched on for one letter and off before the next, so a
    // flag that leaks shows up in the neighbouring cell.
    feed({ESC, 0x5D, 'i', ESC, 0x5C, ESC, 0x48, 'f', ESC, 0x49, ESC, 0x58, 'm', ESC, 0x5F, 'n'});
    EXPECT_EQ(cell(1, 1).attributes, term::attr_written | term::attr_inverse);
    EXPECT_EQ(cell(1, 2).attributes, term::attr_written | term::attr_flash);
    EXPECT_EQ(cell(1, 3).attributes, term::attr_written | term::attr_mask);
    EXPECT_EQ(cell(1, 4).attributes, term::attr_written);
}

TEST_F(TermTest, AnInverseCellSwapsItsColours) {
    // Yellow on black with inverse on: the box takes colour 14 and the letter colour 0.
    feed({ESC, 0x43, ESC, 0x5D, 'i'});
    EXPECT_EQ(px(1, 1, 0, 0), 14) << "filled with its foreground";
    ASSERT_FALSE(fb().glyphs.empty());
    EXPECT_EQ(fb().glyphs.back().colour, 0) << "text in the current background";
}

TEST_F(TermTest, SizesAreRecordedOnlyInAlphanumericMode) {
    // The columns follow from the widths: h takes 1, w takes 2 and 3, d takes 4 and 5, and n lands
    // on 6.
    feed({ESC, 0x4D, 'h', ESC, 0x4E, 'w', ESC, 0x4F, 'd', ESC, 0x4C, 'n'});
    EXPECT_EQ(cell(1, 1).size, term::size_double_height);
    EXPECT_EQ(cell(1, 2).size, term::size_double_width);
    EXPECT_EQ(cell(1, 4).size, term::size_double);
    EXPECT_EQ(cell(1, 6).size, term::size_normal);
    // In graphics mode the size code is consumed without effect, so the mosaic takes a single
    // column and the next one goes to column 8. Inverse is refused there in the same way.
    feed({SO, ESC, 0x4D, 0x21});
    EXPECT_EQ(cell(1, 7).size, term::size_normal);
    feed({SO, ESC, 0x5D, 0x21});
    EXPECT_EQ(cell(1, 8).attributes & term::attr_inverse, 0);
}

TEST_F(TermTest, DoubleHeightOnRowOneShowsOnlyItsBackground) {
    feed({ESC, 0x4D, 'A'});
    // The upper half would fall on the status row, so no glyph is printed. The model still keeps
    // the character.
    EXPECT_EQ(cell(1, 1).character, 'A');
    EXPECT_TRUE(fb().glyphs.empty());
    EXPECT_EQ(px(1, 1, 0, 0), 0);
}

TEST_F(TermTest, DoubleHeightBelowRowOneTakesTheRowAbove) {
    feed({US, 0x45, 0x41, ESC, 0x42, ESC, 0x4D, 'A'});
    ASSERT_EQ(fb().glyphs.size(), 1u);
    EXPECT_EQ(fb().glyphs[0].x, term::cell_x(1));
    // The glyph starts nine pixels above its own cell, inside row 4, because row 5 is the lower
    // half.
    EXPECT_EQ(fb().glyphs[0].y, term::cell_y(5) - 9);
    EXPECT_EQ(fb().glyphs[0].magnification, 1);
    // The covered cell above becomes a space in the character's colour, so the model holds the
    // letter once, at its lower cell.
    EXPECT_EQ(cell(4, 1).character, ' ');
    EXPECT_EQ(cell(4, 1).foreground, 10);
    EXPECT_EQ(px(4, 1, 0, 0), 0) << "the box reaches into row 4";
}

TEST_F(TermTest, DoubleSizeIsPrintedAtMagnificationTwo) {
    feed({US, 0x45, 0x41, ESC, 0x4F, 'A'});
    ASSERT_EQ(fb().glyphs.size(), 1u);
    EXPECT_EQ(fb().glyphs[0].y, term::cell_y(5) - 8);
    EXPECT_EQ(fb().glyphs[0].magnification, 2);
    // A double size character covers four cells. Row 5, column 1 keeps the letter, and the other
    // halves become spaces. The right one inherits its background, so it follows the zone of the
    // left one.
    EXPECT_EQ(cell(5, 2).character, ' ');
    EXPECT_EQ(cell(5, 2).background, term::inherit);
    EXPECT_EQ(cell(4, 2).character, ' ');
    EXPECT_EQ(term_cursor().col, 3);
}

TEST_F(TermTest, WideCharactersInTheLastColumnShowOnlyTheirBox) {
    // Column 36 leaves no room for the right half. The second size code is needed because the move
    // to row 8 sets the size back to normal.
    feed({US, 0x45, 0x64, ESC, 0x4E, 'A', US, 0x48, 0x64, ESC, 0x4F, 'B'});
    EXPECT_TRUE(fb().glyphs.empty());
    EXPECT_EQ(cell(5, 36).character, 'A');
    EXPECT_EQ(cell(8, 36).character, 'B');
}

// --- background zones ------------------------------------------------------

TEST_F(TermTest, ASpaceWithAPendingBackgroundStartsAZone) {
    // ESC 54h alone changes no cell. Blue waits for the space at column 3, which becomes the start
    // of the zone, and C then inherits from it.
    feed({'A', 'B', ESC, 0x54, ' ', 'C'});
    EXPECT_EQ(cell(1, 1).background, term::inherit);
    EXPECT_EQ(cell(1, 3).background, 9);
    EXPECT_EQ(cell(1, 4).background, term::inherit);
    EXPECT_EQ(px(1, 1, 0, 0), 0) << "A keeps its background";
    EXPECT_EQ(px(1, 2, 0, 0), 0) << "B keeps its background";
    EXPECT_EQ(px(1, 3, 0, 0), 9);
    EXPECT_EQ(px(1, 4, 0, 0), 9);
}

TEST_F(TermTest, TheZoneRepaintsTheFollowingInheritingCells) {
    // This leaves letters in columns 1 to 5, a red space in column 6 and x in column 7, with the
    // cursor back in column 1.
    feed({'a', 'b', 'c', 'd', 'e', ESC, 0x51, ' ', 'x', CR});  // a red zone at column 6
    feed({ESC, 0x56, ' '});                                    // cyan from column 1
    EXPECT_EQ(cell(1, 1).background, 3);
    // The repaint runs right through the inheriting cells and stops at column 6, the first one
    // with a background of its own.
    for (int c = 2; c <= 5; ++c) EXPECT_EQ(px(1, c, 0, 0), 3) << "column " << c;
    EXPECT_EQ(px(1, 6, 0, 0), 4) << "the red zone has its own background";
    EXPECT_EQ(px(1, 7, 0, 0), 4);
}

TEST_F(TermTest, AWideDelimiterRepaintsAfterBothHalves) {
    // The wide green space covers columns 1 and 2, so the repaint has to begin at column 3, where
    // the c stands.
    feed({'a', 'b', 'c', 'd', CR, ESC, 0x4E, ESC, 0x52, ' '});
    EXPECT_EQ(px(1, 3, 0, 0), 10);
    EXPECT_EQ(px(1, 4, 0, 0), 10);
}

TEST_F(TermTest, InGraphicsModeTheBackgroundIsCurrentAtOnce) {
    // No space is needed here: the red goes straight into the mosaic's cell, whereas in text it
    // would wait for a delimiter.
    feed({SO, ESC, 0x51, 0x7F});
    EXPECT_EQ(cell(1, 1).background, 4);
    EXPECT_EQ(cell(1, 1).mosaic, 1);
}

TEST_F(TermTest, ShiftOutMakesAPendingBackgroundCurrent) {
    // Yellow is still waiting for a space when SO comes. The switch to graphics puts it in force,
    // so the mosaic carries 14.
    feed({ESC, 0x53, SO, 0x21});
    EXPECT_EQ(cell(1, 1).background, 14);
}

TEST_F(TermTest, ShiftOutDropsABackgroundInheritedFromAMosaic) {
    // Column 3 lies to the right of a mosaic on red. Going through SI and SO before the next block
    // leaves it on black rather than on that red.
    feed({SO, ESC, 0x51, 0x7F, US, 0x41, 0x43, SI, SO, 0x7F});
    EXPECT_EQ(cell(1, 3).background, 0);
}

TEST_F(TermTest, BackgroundFromTheRowAfterACursorMove) {
    // The cursor ends in column 4 and two backspaces bring it to column 2, so the z replaces the a
    // inside the green zone.
    feed({ESC, 0x52, ' ', 'a', 'b', BS, BS});
    feed({'z'});
    EXPECT_EQ(px(1, 2, 0, 0), 10) << "the row's green is taken up again";
}

// --- semigraphics ----------------------------------------------------------

struct MosaicCase {
    int byte;
    bool lit[6];  // top left, top right, middle left, middle right, bottom left, bottom right
};

class Mosaics : public TermTest, public ::testing::WithParamInterface<MosaicCase> {};

TEST_P(Mosaics, LightTheirBlocks) {
    // ESC 42h makes the lit blocks green, colour 10, and leaves the unlit ones black.
    feed({ESC, 0x42, SO, GetParam().byte});
    EXPECT_EQ(cell(1, 1).mosaic, 1);
    // One sample point well inside each block. Block 3, the middle right one, is read at x = 5 and
    // y = 4; exact edges are left to a separate test.
    const int centre_x[2] = {2, 5};
    const int centre_y[3] = {1, 4, 8};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(px(1, 1, centre_x[i % 2], centre_y[i / 2]), GetParam().lit[i] ? 10 : 0)
            << "block " << i;
}

// Bits 0 to 4 light the first five blocks in order and bit 6 the last. Bit 5 lights nothing, so
// 20h is blank and 5Fh is as full as 7Fh. For example 2Ch has bits 2 and 3 set besides bit 5,
// which gives the middle pair.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Mosaics,
    ::testing::Values(MosaicCase{0x7F, {true, true, true, true, true, true}},
                      MosaicCase{0x5F, {true, true, true, true, true, true}},
                      MosaicCase{0x21, {true, false, false, false, false, false}},
                      MosaicCase{0x22, {false, true, false, false, false, false}},
                      MosaicCase{0x2C, {false, false, true, true, false, false}},
                      MosaicCase{0x30, {false, false, false, false, true, false}},
                      MosaicCase{0x60, {false, false, false, false, false, true}},
                      MosaicCase{0x41, {true, false, false, false, false, true}},  // as 61h
                      MosaicCase{0x20, {false, false, false, false, false, false}}));

TEST_F(TermTest, BlockEdgesFollowTheCellGeometry) {
    feed({ESC, 0x42, SO, 0x7F});
    // Joined blocks fill the whole cell, eight pixels by ten, so both opposite corners are lit.
    EXPECT_EQ(px(1, 1, 0, 0), 10);
    EXPECT_EQ(px(1, 1, 7, 9), 10);
    // In graphics mode ESC 5Ah separates the blocks; in text the same code starts underlining. The
    // top left block then covers x 1 to 3 and y 0 to 1, with dark gaps at x = 4 and y = 2.
    feed({ESC, 0x5A, 0x7F});  // disjoint
    EXPECT_EQ(px(1, 2, 0, 0), 0) << "shifted one pixel right";
    EXPECT_EQ(px(1, 2, 1, 0), 10);
    EXPECT_EQ(px(1, 2, 4, 0), 0);
    EXPECT_EQ(px(1, 2, 1, 2), 0) << "one pixel shorter";
    EXPECT_EQ(px(1, 2, 7, 8), 10);
    EXPECT_EQ(px(1, 2, 7, 9), 0);
}

TEST_F(TermTest, ShiftInReturnsToText) {
    // The same byte, 41h, is fed in both modes. It is a mosaic under SO and the letter A under SI.
    feed({SO, 0x41, SI, 0x41});
    EXPECT_EQ(cell(1, 1).mosaic, 1);
    EXPECT_EQ(cell(1, 2).mosaic, 0);
    EXPECT_EQ(cell(1, 2).character, 'A');
}

// --- line glyphs ---------------------------------------------------------

TEST_F(TermTest, LineGlyphsAreDrawnAsLines) {
    feed({0x7C, 0x60, 0x5F, 0x7B, 0x7D, 0x7E});
    // These six codes are drawn with lines instead of font characters, so the glyph list stays
    // empty and the pixels are the evidence.
    EXPECT_TRUE(fb().glyphs.empty());
    EXPECT_EQ(px(1, 1, 3, 0), 15);  // vertical at x+3
    EXPECT_EQ(px(1, 1, 3, 9), 15);
    EXPECT_EQ(px(1, 1, 2, 5), 0);
    EXPECT_EQ(px(1, 2, 0, 3), 15);  // middle line
    EXPECT_EQ(px(1, 2, 7, 3), 15);
    EXPECT_EQ(px(1, 3, 4, 9), 15);  // bottom line
    EXPECT_EQ(px(1, 4, 0, 5), 15);  // left line
    EXPECT_EQ(px(1, 5, 7, 5), 15);  // right line
    EXPECT_EQ(px(1, 6, 4, 0), 15);  // top line
    EXPECT_EQ(px(1, 6, 4, 1), 0);
}

TEST_F(TermTest, WideAndTallLineGlyphs) {
    feed({US, 0x45, 0x41, ESC, 0x4F, 0x7C, 0x7E});
    // A negative y reaches into the row above: -10 is the top of row 4, seen from row 5. Lines in
    // double size are two pixels thick.
    EXPECT_EQ(px(5, 1, 7, -10), 15);  // two verticals at x+7 and x+8 from y-10
    EXPECT_EQ(px(5, 1, 8, 9), 15);
    EXPECT_EQ(px(5, 1, 3, 0), 0);
    EXPECT_EQ(px(5, 3, 15, -10), 15);  // top line to x+15 at y-10 and y-9
    EXPECT_EQ(px(5, 3, 0, -9), 15);
    EXPECT_EQ(px(5, 3, 0, 0), 0);
}

// --- underlining -----------------------------------------------------------

TEST_F(TermTest, UnderliningStartsAtTheNextSpace) {
    // The a gets the underline flag and the delimiter flag, which marks underlining as requested
    // but not yet begun. The space in column 2 begins it, so b and c are the first letters with a
    // line, one pixel high at the bottom of the cell.
    feed({ESC, 0x5A, 'a', ' ', 'b', 'c'});
    EXPECT_TRUE(cell(1, 1).attributes & term::attr_underline);
    EXPECT_TRUE(cell(1, 1).attributes & term::attr_delimiter);
    EXPECT_EQ(px(1, 1, 3, 9), 0) << "not drawn while its start is pending";
    EXPECT_EQ(px(1, 3, 3, 9), 15);
    EXPECT_EQ(px(1, 4, 3, 9), 15);
    EXPECT_EQ(px(1, 4, 3, 8), 0);
}

TEST_F(TermTest, StopUnderliningRemovesItFromTheFollowingCells) {
    // Columns 2 to 5 hold underlined letters. The cursor returns to column 2, x replaces the a and
    // carries the request to stop, and the space in column 3 carries it out for columns 4 and 5.
    feed({ESC, 0x5A, ' ', 'a', 'b', 'c', 'd', CR, HT, ESC, 0x59, 'x', ' '});
    EXPECT_TRUE(cell(1, 2).attributes & term::attr_end_underline);
    EXPECT_FALSE(cell(1, 4).attributes & term::attr_underline);
    EXPECT_EQ(px(1, 4, 3, 9), 0);
    EXPECT_EQ(px(1, 5, 3, 9), 0);
    // Writing over column 4 must not bring the underline back from the cells further left.
    feed({'y'});
    EXPECT_FALSE(cell(1, 4).attributes & term::attr_underline);
}

TEST_F(TermTest, UnderlineGoesOnFromTheRow) {
    // LF and VT cancel out and leave the cursor in column 4 of row 1, so the c must take its
    // underline from the cells before it.
    feed({ESC, 0x5A, ' ', 'a', 'b', LF, VT, 'c'});
    EXPECT_TRUE(cell(1, 4).attributes & term::attr_underline);
}

// --- scrolling -------------------------------------------------------------

TEST_F(TermTest, PageModeWrapsWithoutScrolling) {
    scroll_mode = 0;
    // The line feed leaves row 23 in column 2 and arrives in row 1, column 2, so the n replaces
    // the o and the t survives.
    feed({'t', 'o', 'p', US, 0x57, 0x41, 'b', LF, 'n'});
    EXPECT_EQ(cell(1, 1).character, 't');
    EXPECT_EQ(cell(1, 2).character, 'n');
    EXPECT_EQ(cell(23, 1).character, 'b');
}

TEST_F(TermTest, ScrollModeMovesThePageUp) {
    // Red in row 1 and green in row 2 tell the two rows apart after the scroll. The last line
    // feed, given on row 23, sets it off.
    feed({ESC, 0x51, ' ', 'A', US, 0x42, 0x41, ESC, 0x52, ' ', 'B', US, 0x57, 0x41, 'Z', LF});
    EXPECT_EQ(cell(1, 2).character, 'B');
    EXPECT_EQ(cell(22, 1).character, 'Z');
    EXPECT_EQ(cell(23, 1).character, ' ');
    // The new row is blank and not even marked as written, unlike a row cleared by CAN.
    EXPECT_EQ(cell(23, 1).attributes, 0);
    EXPECT_EQ(px(1, 1, 0, 0), 10) << "the image moved ten pixels up";
    EXPECT_EQ(px(23, 1, 0, 0), 0) << "the new bottom row is black";
}

TEST_F(TermTest, ScrollModeMovesThePageDown) {
    // RS reaches row 1 without moving the page, so the VT that follows causes exactly one scroll
    // down.
    feed({ESC, 0x51, ' ', 'A', US, 0x57, 0x41, 'Z', RS, VT});
    EXPECT_EQ(cell(2, 2).character, 'A');
    EXPECT_EQ(cell(1, 2).character, ' ');
    EXPECT_EQ(cell(23, 1).character, ' ') << "row 23 fell off the page";
    EXPECT_EQ(px(2, 1, 0, 0), 4);
    EXPECT_EQ(px(1, 1, 0, 0), 0);
}

TEST_F(TermTest, ProtocolSequencesAndTheSeparatorSetTheScrollMode) {
    feed({ESC, 0x3A, 0x6A, 0x43});
    EXPECT_EQ(scroll_mode, 0);
    feed({ESC, 0x3A, 0x69, 0x43});
    EXPECT_EQ(scroll_mode, 1);
    // SEP 56h has no fixed direction. It flips the mode, from 1 to 0 here and back to 1 on the
    // next use.
    feed({SEP, 0x56});
    EXPECT_EQ(scroll_mode, 0);
    feed({SEP, 0x56});
    EXPECT_EQ(scroll_mode, 1);
    // Near misses: a different last byte after 6Ah, an unknown code after 3Ah and a different byte
    // after SEP. The mode must stay at 1, and the k in column 1 shows that no parameter was
    // printed.
    feed({ESC, 0x3A, 0x6A, 0x44, ESC, 0x3A, 0x41, SEP, 0x41, 'k'});
    EXPECT_EQ(scroll_mode, 1);
    EXPECT_EQ(cell(1, 1).character, 'k') << "every byte of those sequences was consumed";
}

// --- skipped sequences -----------------------------------------------------

TEST_F(TermTest, EscapeSequencesSkipTheirParameters) {
    // After ESC, both 5Bh and 25h take two more bytes, 35h takes the three given here and 6Fh
    // takes none. One letter too many or too few would shift the text.
    feed({ESC, 0x5B, 'x', 'y', 'a'});
    feed({ESC, 0x25, 'x', 'y', 'b'});
    feed({ESC, 0x35, 0x20, 0x2F, 0x30, 'c'});
    feed({ESC, 0x6F, 'd'});
    EXPECT_EQ(row_text(1, 1, 4), "abcd");
}

TEST_F(TermTest, AFormFeedEndsAnUnfinishedParameterSkip) {
    // The form feed both ends the skip and acts as a clear: the q is gone and the r lands in
    // column 1.
    feed({'q', ESC, 0x36, 0x01, 0x02, FF, 'r'});
    EXPECT_EQ(cell(1, 1).character, 'r');
    EXPECT_EQ(cell(1, 2).character, ' ');
}

// --- clearing --------------------------------------------------------------

TEST_F(TermTest, CancelClearsToTheEndOfTheRow) {
    // CR and HT put the cursor in column 2, so a stays and b, c and d go. Inverse and yellow are
    // in force when CAN comes, and the cleared cells take both.
    feed({'a', 'b', 'c', 'd', ESC, 0x52, ESC, 0x5D, CR, HT, ESC, 0x43, CAN});
    EXPECT_EQ(cell(1, 1).character, 'a');
    EXPECT_EQ(row_text(1, 2, 4), "   ");
    // The green requested before does not go into the cleared cells, which go on inheriting.
    EXPECT_EQ(cell(1, 2).background, term::inherit);
    EXPECT_EQ(cell(1, 3).foreground, 14);
    EXPECT_EQ(cell(1, 3).attributes, term::attr_written | term::attr_inverse);
    EXPECT_EQ(px(1, 2, 0, 0), 14) << "inverse fills with the foreground";
    // The fill has to reach the right edge of the window as well as the cells.
    EXPECT_EQ(fb().at(term::window_right, term::cell_y(1)), 14);
    EXPECT_EQ(term_cursor().col, 2);
}

TEST_F(TermTest, FormFeedClearsThePageAndKeepsTheStatusRow) {
    feed({US, 0x40, 0x41, 'S', LF, ESC, 0x41, ESC, 0x4F, SO, 'x', 'y', US, 0x45, 0x45, 'p'});
    feed({FF});
    // A form feed also clears the page's buttons, exactly once. The status row is left alone.
    EXPECT_EQ(page_button_clears, 1);
    EXPECT_EQ(cell(0, 1).character, 'S');
    EXPECT_EQ(page_fault(), "");
    EXPECT_EQ(px(5, 5, 0, 0), 0);
    feed({'n'});
    // The next character goes to row 1, column 1 in white text of the default look.
    EXPECT_EQ(cell(1, 1).foreground, 15);
    EXPECT_EQ(cell(1, 1).attributes, term::attr_written);
    EXPECT_EQ(cell(1, 1).mosaic, 0);
}

// --- cursor ----------------------------------------------------------------

TEST_F(TermTest, TheVisibleCursorIsALightShade) {
    feed({CON});
    ASSERT_FALSE(fb().glyphs.empty());
    // The cursor is printed as a glyph, so the order of the glyph list shows the order of drawing.
    EXPECT_EQ(fb().glyphs.back().code, 0xB0);
    EXPECT_EQ(fb().glyphs.back().x, term::cell_x(1));
    feed({'a'});
    EXPECT_EQ(fb().glyphs.back().code, 0xB0);
    EXPECT_EQ(fb().glyphs.back().x, term::cell_x(2));
    feed({BS});
    // A backspace prints two glyphs: the blank in column 2 to wipe the old cursor, then the shade
    // in column 1. In the opposite order a move could leave a stale cursor behind.
    EXPECT_EQ(fb().glyphs[fb().glyphs.size() - 2].code, 0x20) << "redrawn before the move";
    EXPECT_EQ(fb().glyphs.back().code, 0xB0);
    EXPECT_EQ(fb().glyphs.back().x, term::cell_x(1));
    EXPECT_EQ(cell(1, 1).character, 'a') << "the model keeps the character";
    const size_t n = fb().glyphs.size();
    feed({COF});
    // Hiding the cursor costs one glyph, the a that lay under it, read back from the model.
    ASSERT_EQ(fb().glyphs.size(), n + 1);
    EXPECT_EQ(fb().glyphs.back().code, 'a');
}

TEST_F(TermTest, TheCursorIsNotShownInGraphicsMode) {
    feed({CON, SO});
    // CON has put a shade in the list, so a different last glyph means that SO redrew the cell
    // over it.
    EXPECT_NE(fb().glyphs.back().code, 0xB0);
}

// --- other entry points ----------------------------------------------------

TEST_F(TermTest, BellBeeps) {
    // BEL sounds once, and the NUL after it neither prints nor moves the cursor.
    feed({0x07, 0x00});
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(term_cursor().col, 1);
}

TEST_F(TermTest, PrintfWritesStatusLines) {
    // CR and LF must both be sent: LF alone keeps the column, and OK would then start in column
    // 10.
    term_printf("Port COM%d\r\n%s", 2, "OK");
    EXPECT_EQ(row_text(1, 1, 8), "Port COM");
    EXPECT_EQ(cell(1, 9).character, '2');
    EXPECT_EQ(row_text(2, 1, 2), "OK");
}

TEST_F(TermTest, PrintfStopsAt999Characters) {
    scroll_mode = 0;
    std::string text(1200, 'a');
    // Index 998 holds the 999th character, the last one to be printed. The c at index 999 is the
    // first to be dropped.
    text[998] = 'b';
    text[999] = 'c';
    term_printf("%s", text.c_str());
    // 999 characters from row 1 column 1: the last lands on row 4 after 27 rows of wrap.
    const int last = 998;
    // 998 / 36 is 27 and 27 % 23 is 4, which gives row 5; 998 % 36 is 26, which gives column 27.
    // The sum holds in page mode, where the text wraps to row 1 without scrolling.
    const int row = 1 + (last / 36) % 23;
    const int col = 1 + last % 36;
    EXPECT_EQ(cell(row, col).character, 'b');
    // This cell still holds an a from the first pass over the page. A 1000th character would have
    // put the c here.
    EXPECT_EQ(cell(row, col + 1).character, 'a') << "no byte past 999";
}

TEST_F(TermTest, PrintfFormFeedClears) {
    feed("abc");
    // The format string takes the same path as received bytes, so its control codes act on the
    // page.
    term_printf("\f");
    EXPECT_EQ(page_fault(), "");
}

}  // namespace
}  // namespace termtest
