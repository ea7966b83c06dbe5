/*
 * Drives an emulated video card by BIOS interrupt calls, direct cell and memory writes and a
 * graphics engine, then checks what comes back out. The same state is read by several routes that
 * have to agree: registers, the BIOS data area, single cells, the text search, rendered pixels and
 * PNG files. Two small fixtures each bundle memory with a card, one left in the text mode it
 * starts in and one switched to 640x480 graphics. Each test builds its own, so no screen contents
 * carry over.
 */
#include "pc/video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pc/api/bgi.h"
#include "pc/bgi.h"
#include "pc/cp437.h"
#include "pc/font.h"
#include "pc/screenshot.h"

namespace {

using pc::Regs;
using pc::Settings;
using pc::VideoCard;

// The card is built on a reference to mem, so mem must stay declared first: members are
// constructed in declaration order and destroyed in reverse.
struct Card {
    pc::Memory mem;
    VideoCard video{mem, Settings::VideoKind::vga};

    void write(int row, int col, std::string_view text, uint8_t attr = 0x07) {
        for (size_t i = 0; i < text.size(); ++i)
            video.put_cell(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
    }
};

// A graphics-mode card with an engine of its own.
struct Screen {
    pc::Memory mem;
    VideoCard video{mem, Settings::VideoKind::vga};
    pc::Bgi g{video};
    // The driver is registered before initgraph selects it. initgraph takes pointers, hence the
    // two local variables.
    Screen() {
        g.register_driver(&bgi::egavga_driver);
        int d = bgi::VGA, m = bgi::VGAHI;
        g.initgraph(&d, &m, "");
    }
};

TEST(VideoBios, DisplayCombinationTellsVgaFromEga) {
    struct Case {
        Settings::VideoKind kind;
        uint8_t code;
    };
    for (auto c : {Case{Settings::VideoKind::vga, 0x08}, Case{Settings::VideoKind::ega, 0x04}}) {
        pc::Memory mem;
        VideoCard v(mem, c.kind);
        Regs r;
        r.ax = 0x1A00;
        v.service_int10(r);
        EXPECT_EQ(r.al(), 0x1A);
        EXPECT_EQ(r.bl(), c.code);
    }
}

TEST(VideoBios, ModeCursorAndShapeRoundTrip) {
    Card c;
    Regs r;
    r.ax = 0x0F00;
    c.video.service_int10(r);
    EXPECT_EQ(r.al(), 0x03);
    EXPECT_EQ(r.ah(), 80);

    r.ax = 0x0200;
    r.dx = 0x0C22;  // row 12, column 34
    c.video.service_int10(r);
    r.ax = 0x0100;
    // The start byte 0x20 has the cursor-off bit set, so the round trip covers that bit as well as
    // the scan lines.
    r.cx = 0x2022;
    c.video.service_int10(r);
    // A fresh register set, because r still holds the values just written and would match even if
    // the call returned nothing.
    Regs q;
    q.ax = 0x0300;
    c.video.service_int10(q);
    EXPECT_EQ(q.dx, 0x0C22);
    EXPECT_EQ(q.cx, 0x2022);
    // Programs that read the BIOS data area see the same.
    EXPECT_EQ(c.mem.read8(0x450), 34);
    EXPECT_EQ(c.mem.read8(0x451), 12);

    r.ax = 0x0012;
    c.video.service_int10(r);
    EXPECT_TRUE(c.video.graphics());
    EXPECT_EQ(c.mem.read8(0x449), 0x12);
}

TEST(VideoBios, ScrollUpMovesOnlyTheWindow) {
    Card c;
    c.write(0, 0, "outside");
    c.write(5, 10, "first");
    c.write(6, 10, "second");
    Regs r;
    // AL = 1 scrolls by one line, and BH = 0x1E is the attribute given to the row that opens at
    // the bottom. Both corners are inclusive, so "second" replaces "first" on row 5 and row 6
    // turns blank.
    r.ax = 0x0601;
    r.bx = 0x1E00;
    r.cx = 0x050A;  // rows 5..6, columns 10..20
    r.dx = 0x0614;
    c.video.service_int10(r);
    EXPECT_EQ(c.video.char_at(5, 10), 's');
    EXPECT_EQ(c.video.char_at(6, 10), ' ');
    EXPECT_EQ(c.video.attr_at(6, 10), 0x1E);
    EXPECT_EQ(c.video.char_at(0, 0), 'o');
}

TEST(VideoBios, TeletypeWrapsAndScrollsTheScreen) {
    Card c;
    c.write(0, 0, "top");
    // The last cell of the screen: writing there moves the cursor past column 79 and past row 24,
    // so everything moves up one row and the 'x' ends on row 23.
    c.video.set_cursor(24, 79);
    c.video.teletype('x');
    EXPECT_EQ(c.video.cursor_row(), 24);
    EXPECT_EQ(c.video.cursor_col(), 0);
    EXPECT_EQ(c.video.char_at(23, 79), 'x');
    EXPECT_EQ(c.video.char_at(0, 0), ' ');  // "top" scrolled away
}

TEST(VideoCardGeneration, FollowsDirectWritesToTheTextBuffer) {
    Card c;
    uint64_t g0 = c.video.generation();
    EXPECT_EQ(c.video.generation(), g0);
    // A cell takes two bytes, so cell 81 is row 1, column 1, and the even offset is its character.
    // The write goes through memory, so the card has to notice it without being called.
    c.mem.write8(VideoCard::kTextBase + 2 * 81, 'Z');
    uint64_t g1 = c.video.generation();
    EXPECT_NE(g1, g0);
    EXPECT_EQ(c.video.generation(), g1);
    c.video.set_cursor(3, 3);
    EXPECT_NE(c.video.generation(), g1);
}

TEST(VideoText, ShowsTextOnOneRowOnly) {
    Card c;
    c.write(3, 70, "Bon fu");
    c.write(4, 0, "n");
    c.write(10, 5, "Tapez une touche pour continuer");
    EXPECT_TRUE(c.video.shows_text("une touche"));
    EXPECT_FALSE(c.video.shows_text("une touchE"));
    EXPECT_FALSE(c.video.shows_text("Bon fun"));  // text does not wrap
    // The five leading blanks are columns 0 to 4; the newline straight after the last word shows
    // that trailing blanks are dropped.
    std::string rows = c.video.text_rows();
    EXPECT_NE(rows.find("     Tapez une touche pour continuer\n"), std::string::npos);
}

TEST(VideoText, TextRowsAreUtf8) {
    Card c;
    c.write(0, 0, "\x90tat \xC9\xCD\xBB");
    EXPECT_EQ(c.video.text_rows().substr(0, c.video.text_rows().find('\n')), "État ╔═╗");
}

TEST(VideoText, RenderShowsCellsAndCursor) {
    Card c;
    c.write(0, 0, "A", 0x1E);  // yellow on blue
    c.video.set_cursor(0, 0);
    // Hidden so that the cursor cannot paint over the glyph lines compared below.
    c.video.set_cursor_shape(VideoCard::kHiddenCursor);
    std::vector<uint32_t> rgb;
    int w = 0, h = 0;
    c.video.render_rgb(rgb, w, h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    const uint8_t* g = pc::font::glyph8x16('A');
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Bit 7 of a glyph row is the leftmost pixel. Attribute 0x1E splits into foreground 14
            // and background 1.
            uint32_t want = (g[y] & (0x80 >> x)) ? 0xFFFF55 : 0x0000AA;
            ASSERT_EQ(rgb[static_cast<size_t>(y * w + x)], want) << x << "," << y;
        }
    }
    // The normal cursor covers the bottom lines of its cell.
    c.video.set_cursor(1, 1);
    c.video.set_cursor_shape(VideoCard::kNormalCursor);
    c.video.render_rgb(rgb, w, h);
    EXPECT_EQ(rgb[static_cast<size_t>((16 + 13) * w + 8)], 0xAAAAAA);
    EXPECT_EQ(rgb[static_cast<size_t>((16 + 2) * w + 8)], 0x000000);
}

TEST(VideoGraphics, FindsTextAtBothMagnificationsAnywhere) {
    struct Case {
        int x, y, size, colour;
    };
    // The positions include ones off the 8-pixel grid and ones touching the screen edge: at size 2
    // seven letters are 112 pixels wide, so x = 528 ends exactly at 640. Colour 0 is visible
    // because the bar behind it is colour 7.
    for (auto c : {Case{0, 0, 1, 15}, Case{333, 217, 1, 4}, Case{631 - 8 * 7, 472, 1, 0},
                   Case{101, 57, 2, 14}, Case{640 - 16 * 7, 480 - 16, 2, 9}}) {
        Screen s;
        s.g.setfillstyle(bgi::SOLID_FILL, 7);
        s.g.bar(0, 0, 639, 479);
        s.g.setcolor(c.colour);
        s.g.settextstyle(bgi::DEFAULT_FONT, bgi::HORIZ_DIR, c.size);
        s.g.outtextxy(c.x, c.y, "Bon fun");
        EXPECT_TRUE(s.video.shows_text("Bon fun")) << c.x << "," << c.y;
        EXPECT_TRUE(s.video.shows_text("on f")) << c.x << "," << c.y;
        EXPECT_FALSE(s.video.shows_text("Bon fum")) << c.x << "," << c.y;
    }
}

TEST(VideoGraphics, TextIsNotFoundWhenPartlyCoveredOrInvisible) {
    Screen s;
    s.g.setcolor(15);
    s.g.outtextxy(100, 100, "CONNECT");
    ASSERT_TRUE(s.video.shows_text("CONNECT"));
    // A lit pixel of the wrong colour breaks the match.
    s.g.putpixel(100 + 8 * 3 + 1, 100 + 1, 12);
    s.g.putpixel(100 + 8 * 3 + 2, 100 + 1, 12);
    s.g.putpixel(100 + 8 * 3 + 3, 100 + 1, 12);
    s.g.putpixel(100 + 8 * 3 + 4, 100 + 1, 12);
    EXPECT_FALSE(s.video.shows_text("CONNECT"));
    // The damaged pixels, x = 125 to 128, lie within the second N, whose cell spans 124 to 131.
    // "ECT" starts at 132 and is untouched.
    EXPECT_TRUE(s.video.shows_text("ECT"));
    // Drawn in the background's own colour the text is not on the screen.
    Screen t;
    t.g.setcolor(0);
    t.g.outtextxy(10, 10, "CONNECT");
    EXPECT_FALSE(t.video.shows_text("CONNECT"));
}

TEST(Screenshot, PaletteIndicesSurviveAPngRoundTrip) {
    Screen s;
    // Sixteen bars of 40 pixels fill the 640-pixel width, so every palette index occurs in the
    // file.
    for (int c = 0; c < 16; ++c) {
        s.g.setfillstyle(bgi::SOLID_FILL, c);
        s.g.bar(c * 40, 0, c * 40 + 39, 479);
    }
    s.g.setcolor(15);
    s.g.outtextxy(8, 8, "Ar\x8Anes");
    std::string path = ::testing::TempDir() + "/video_roundtrip.png";
    std::string error;
    ASSERT_TRUE(pc::write_screenshot(s.video, path, error)) << error;
    std::vector<uint8_t> back;
    int w = 0, h = 0;
    ASSERT_TRUE(pc::load_png_indices(path, back, w, h, error)) << error;
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    // Compares indices rather than colours, so two entries swapped in the palette order would be
    // caught.
    EXPECT_EQ(std::vector<uint8_t>(s.video.frame(), s.video.frame() + 640 * 480), back);
}

TEST(Screenshot, TextModeIsWrittenAs640x400) {
    Card c;
    c.write(0, 0, "A:\\>", 0x07);
    std::string path = ::testing::TempDir() + "/video_text.png";
    std::string error;
    ASSERT_TRUE(pc::write_screenshot(c.video, path, error)) << error;
    std::vector<uint8_t> back;
    int w = 0, h = 0;
    ASSERT_TRUE(pc::load_png_indices(path, back, w, h, error)) << error;
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 400);
}

TEST(Screenshot, MissingFileIsAnError) {
    std::vector<uint8_t> back;
    int w = 0, h = 0;
    std::string error;
    EXPECT_FALSE(pc::load_png_indices("/nonexistent/x.png", back, w, h, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
