/*
 * Checks the Bgi drawing calls by reading pixels back from the VideoCard they draw on, and
 * compares one whole picture with a stored file. Each test builds its own Screen, and those that
 * draw call start() first, because drawing has no effect outside graphics mode. Results are mostly
 * read from the card directly, so a fault in Bgi's own reading cannot hide one in its drawing.
 * Counting the pixels of one colour over the whole frame catches strays that checks of single
 * points would miss.
 */
#include "pc/bgi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/api/bgi.h"
#include "pc/cp437.h"
#include "pc/font.h"
#include "pc/screenshot.h"
#include "tests/support/golden.h"

namespace {

using pc::Settings;
using pc::VideoCard;

// The member order matters: the card is built on the memory and the drawing layer on the card, and
// members are initialised in the order they are declared.
struct Screen {
    pc::Memory mem;
    VideoCard video;
    pc::Bgi g{video};
    explicit Screen(Settings::VideoKind kind = Settings::VideoKind::vga) : video(mem, kind) {}
    int start() {
        g.register_driver(&bgi::egavga_driver);
        // These are variables because initgraph takes pointers, and on failure it writes the error
        // code back through the driver one.
        int d = bgi::VGA, m = bgi::VGAHI;
        g.initgraph(&d, &m, "");
        // Reading the result also clears it, so callers must use this return value; asking again
        // gives grOk.
        return g.graphresult();
    }
    // A copy with one byte per pixel, so later drawing does not change a frame that was kept for
    // comparison.
    std::vector<uint8_t> frame() const { return {video.frame(), video.frame() + 640 * 480}; }
    int lit(int colour) const {
        int n = 0;
        for (int i = 0; i < 640 * 480; ++i) n += video.frame()[i] == colour;
        return n;
    }
};

TEST(BgiStart, OnlyTheRegisteredVgaDriverInVgahiStarts) {
    // The reg field says whether the driver is registered before initgraph is called.
    struct Case {
        const char* what;
        Settings::VideoKind kind;
        bool reg;
        int driver, mode, result;
    };
    const Case cases[] = {
        {"vga hi", Settings::VideoKind::vga, true, bgi::VGA, bgi::VGAHI, bgi::grOk},
        {"detect", Settings::VideoKind::vga, true, bgi::DETECT, 0, bgi::grOk},
        {"not registered", Settings::VideoKind::vga, false, bgi::VGA, bgi::VGAHI,
         bgi::grFileNotFound},
        {"vga med", Settings::VideoKind::vga, true, bgi::VGA, bgi::VGAMED, bgi::grInvalidMode},
        {"other driver", Settings::VideoKind::vga, true, 1, 0, bgi::grInvalidDriver},
        {"ega card", Settings::VideoKind::ega, true, bgi::VGA, bgi::VGAHI, bgi::grNotDetected},
        {"ega detect", Settings::VideoKind::ega, true, bgi::DETECT, 0, bgi::grNotDetected},
    };
    for (const auto& c : cases) {
        Screen s(c.kind);
        if (c.reg) {
            EXPECT_GE(s.g.register_driver(&bgi::egavga_driver), 0) << c.what;
        }
        int d = c.driver, m = c.mode;
        s.g.initgraph(&d, &m, "");
        EXPECT_EQ(s.g.graphresult(), c.result) << c.what;
        EXPECT_EQ(s.g.graphresult(), bgi::grOk) << c.what << ": graphresult clears";
        // A failed start must leave the card out of graphics mode, whichever reason it had.
        EXPECT_EQ(s.video.graphics(), c.result == bgi::grOk) << c.what;
        if (c.result != bgi::grOk) {
            EXPECT_EQ(d, c.result) << c.what;
        }
    }
}

TEST(BgiStart, UnknownDriverIsRefusedAndClosegraphGoesBackToText) {
    Screen s;
    int dummy = 0;
    EXPECT_LT(s.g.register_driver(&dummy), 0);
    ASSERT_EQ(s.start(), bgi::grOk);
    // These are the last valid coordinates, one less than the width and height.
    EXPECT_EQ(s.g.getmaxx(), 639);
    EXPECT_EQ(s.g.getmaxy(), 479);
    s.g.closegraph();
    EXPECT_EQ(s.video.mode(), VideoCard::kTextMode);
    // Without graphics, drawing leaves the framebuffer alone.
    s.g.bar(0, 0, 10, 10);
    EXPECT_EQ(s.video.pixel(5, 5), 0);
}

TEST(BgiImage, SizeFollowsThePlanarRuleAndItsLimit) {
    Screen s;
    struct Case {
        // Both corners belong to the image, so 0 to 8 is nine pixels wide.
        int l, t, r, b;
        unsigned size;
    };
    // The size is a header of 4 bytes plus, for each row, four planes of width / 8 bytes rounded
    // up. A full-width row takes 4 * 80 = 320 bytes, so 204 rows give 4 + 65280 = 65284. With 205
    // rows it would be 65604, which no longer fits in 16 bits, and 0xFFFF is reported instead.
    const Case cases[] = {
        {0, 0, 0, 0, 4 + 4},              // one pixel: one byte per plane
        {0, 0, 8, 0, 4 + 8},              // nine pixels wide: two bytes per plane
        {10, 10, 17, 13, 4 + 4 * 4},      // eight pixels, four rows
        {0, 0, 639, 119, 4 + 320 * 120},  // a 640x120 strip is representable
        {0, 0, 639, 203, 4 + 320 * 204},  // the largest full-width strip
        {0, 0, 639, 204, 0xFFFF},         // one row more does not fit
        {0, 0, 639, 239, 0xFFFF},         // 240 rows
        {0, 0, 639, 479, 0xFFFF},         // the whole screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.g.imagesize(c.l, c.t, c.r, c.b), c.size) << c.r << "x" << c.b;
}

TEST(BgiImage, GetAndPutRoundTripAnywhere) {
    Screen s;
    ASSERT_EQ(s.start(), bgi::grOk);
    for (int y = 0; y < 480; ++y) {
        // The colour depends on both x and y, so a copy shifted by a row or a column does not
        // match.
        for (int x = 0; x < 640; ++x)
            s.video.set_pixel(x, y, static_cast<uint8_t>((x * 7 + y * 3 + x * y) & 15));
    }
    std::vector<uint8_t> want = s.frame();
    const unsigned size =
        s.g.imagesize(13, 20, 13 + 36, 20 + 10);  // 37 pixels: not a multiple of 8
    // The 16 extra bytes are a guard zone: they must still hold 0xA5 after getimage. The image
    // proper takes 4 + 11 rows * 4 planes * 5 bytes = 224.
    std::vector<uint8_t> img(size + 16, 0xA5);
    s.g.getimage(13, 20, 49, 30, img.data());
    for (size_t i = size; i < img.size(); ++i)
        ASSERT_EQ(img[i], 0xA5) << "wrote past imagesize at " << i;
    EXPECT_EQ(img[0] | (img[1] << 8), 36);  // width - 1
    EXPECT_EQ(img[2] | (img[3] << 8), 10);  // height - 1
    s.g.setfillstyle(bgi::SOLID_FILL, 0);
    // Blanks the screen, so the pixels found below can have come from putimage alone.
    s.g.bar(0, 0, 639, 479);
    s.g.putimage(200, 300, img.data(), bgi::COPY_PUT);
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(s.video.pixel(200 + x, 300 + y),
                      want[static_cast<size_t>((20 + y) * 640 + 13 + x)]);
    }
    EXPECT_EQ(s.video.pixel(237, 300), 0);  // the padding bits are not drawn
}

TEST(BgiImage, OperationsCombineSourceAndScreen) {
    struct Case {
        int op;
        uint8_t screen, source, result;
    };
    // Operations work on the four bits of the colour: for XOR 0110 and 1100 give 1010. NOT_PUT
    // inverts the source, so 0011 becomes 1100, and does not mix in the screen.
    const Case cases[] = {
        {bgi::COPY_PUT, 0x5, 0xA, 0xA}, {bgi::XOR_PUT, 0x6, 0xC, 0xA}, {bgi::OR_PUT, 0x5, 0x2, 0x7},
        {bgi::AND_PUT, 0x6, 0xC, 0x4},  {bgi::NOT_PUT, 0x0, 0x3, 0xC},
    };
    for (const auto& c : cases) {
        Screen s;
        ASSERT_EQ(s.start(), bgi::grOk);
        s.g.putpixel(0, 0, c.source);
        // A single pixel is the smallest image, 8 bytes long, and it carries the source colour to
        // the place being tested.
        std::vector<uint8_t> img(s.g.imagesize(0, 0, 0, 0));
        s.g.getimage(0, 0, 0, 0, img.data());
        s.g.putpixel(50, 60, c.screen);
        s.g.putimage(50, 60, img.data(), c.op);
        EXPECT_EQ(s.video.pixel(50, 60), c.result) << "op " << c.op;
    }
}

// Whole rows of an image, at a place all inside the clip and at one that the
// viewport cuts: every pixel follows the planar layout and the operation.
TEST(BgiImage, EveryPixelOfARowFollowsTheLayoutAndTheOperation) {
    auto pattern = [](int x, int y) { return static_cast<uint8_t>((x * 5 + y * 11 + x * y) & 15); };
    for (int op : {bgi::COPY_PUT, bgi::XOR_PUT, bgi::OR_PUT, bgi::AND_PUT, bgi::NOT_PUT}) {
        for (bool cut : {false, true}) {
            Screen s;
            ASSERT_EQ(s.start(), bgi::grOk);
            for (int y = 0; y < 480; ++y) {
                for (int x = 0; x < 640; ++x) s.video.set_pixel(x, y, pattern(x, y));
            }
            const int w = 37, h = 5, rb = (w + 7) / 8;  // four whole bytes and five pixels
            std::vector<uint8_t> img(s.g.imagesize(0, 0, w - 1, h - 1));
            // The image starts at x 3, off any byte boundary, yet its first pixel must land in the
            // top bit of the first byte.
            s.g.getimage(3, 7, 3 + w - 1, 7 + h - 1, img.data());
            for (int y = 0; y < h; ++y) {
                // Goes three columns past the width, to 40 = 5 * 8, so the unused bits of each
                // row's last byte are checked to be zero.
                for (int x = 0; x < w + 3; ++x) {
                    uint8_t v = 0;
                    for (int plane = 0; plane < 4; ++plane) {
                        // Rows follow each other, and within a row the planes do, rb = 5 bytes
                        // each. Pixel 10 of row 1 in plane 2 is in byte 4 + 20 + 10 + 1 = 35 under
                        // mask 0x20. Plane n supplies bit n of the colour.
                        if (img[4 + static_cast<size_t>(y * 4 * rb + plane * rb + x / 8)] &
                            (0x80 >> (x % 8)))
                            v |= static_cast<uint8_t>(1 << plane);
                    }
                    ASSERT_EQ(v, x < w ? pattern(3 + x, 7 + y) : 0) << x << "," << y;
                }
            }
            const std::vector<uint8_t> before = s.frame();
            // The viewport keeps its origin at 0,0, so the coordinates given to putimage mean the
            // same in both cases.
            if (cut) s.g.setviewport(0, 0, 219, 479, 1);  // cuts the image at x 219
            s.g.putimage(200, 300, img.data(), op);
            for (int y = 0; y < h; ++y) {
                // Starts one pixel before the image and ends one after it, to see that the
                // neighbours are untouched.
                for (int x = -1; x <= w; ++x) {
                    const uint8_t d = before[static_cast<size_t>((300 + y) * 640 + 200 + x)];
                    uint8_t want = d;
                    // When cut, columns 0 to 19 are drawn and 20 to 36 keep the screen's colour.
                    // The edge falls inside the third byte of a row, not between two bytes.
                    if (x >= 0 && x < w && !(cut && 200 + x > 219)) {
                        const uint8_t v = pattern(3 + x, 7 + y);
                        // Inverting works on an int and sets its high bits too, so the result is
                        // cut back to the four colour bits.
                        want = op == bgi::XOR_PUT   ? v ^ d
                               : op == bgi::OR_PUT  ? v | d
                               : op == bgi::AND_PUT ? v & d
                               : op == bgi::NOT_PUT ? ~v & 15
                                                    : v;
                    }
                    ASSERT_EQ(s.video.pixel(200 + x, 300 + y), want)
                        << "op " << op << (cut ? " cut" : "") << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(BgiImage, XorTwiceRestoresTheScreen) {
    Screen s;
    ASSERT_EQ(s.start(), bgi::grOk);
    s.g.setcolor(14);
    s.g.outtextxy(20, 20, "Inviter");
    std::vector<uint8_t> img(s.g.imagesize(0, 0, 99, 49));
    s.g.getimage(0, 0, 99, 49, img.data());
    s.g.setfillstyle(bgi::SOLID_FILL, 3);
    // The bar lies under the whole area where the image goes, so the XOR works on a colour other
    // than zero.
    s.g.bar(300, 300, 450, 400);
    std::vector<uint8_t> before = s.frame();
    s.g.putimage(320, 310, img.data(), bgi::XOR_PUT);
    // Without this check a putimage that draws nothing would pass the test.
    EXPECT_NE(s.frame(), before);
    s.g.putimage(320, 310, img.data(), bgi::XOR_PUT);
    EXPECT_EQ(s.frame(), before);
}

TEST(BgiImage, OversizedImageIsNotTakenAndEdgesClip) {
    Screen s;
    ASSERT_EQ(s.start(), bgi::grOk);
    // Far smaller than a whole screen would need, so a getimage that ignored the size limit would
    // overrun it.
    std::vector<uint8_t> small(64, 0x5A);
    s.g.getimage(0, 0, 639, 479, small.data());  // reported 0xFFFF: nothing written
    for (uint8_t b : small) EXPECT_EQ(b, 0x5A);
    // An image put across the right and bottom edges draws what fits and
    // does not spill onto the next rows.
    s.g.setfillstyle(bgi::SOLID_FILL, 9);
    s.g.bar(0, 0, 39, 39);
    std::vector<uint8_t> img(s.g.imagesize(0, 0, 39, 39));
    s.g.getimage(0, 0, 39, 39, img.data());
    s.g.setfillstyle(bgi::SOLID_FILL, 0);
    s.g.bar(0, 0, 639, 479);
    s.g.putimage(620, 460, img.data(), bgi::COPY_PUT);
    s.g.putimage(-20, -30, img.data(), bgi::COPY_PUT);
    // The first put shows 20 by 20 pixels in the bottom right corner. The second, at -20, -30,
    // leaves columns 20 to 39 and rows 30 to 39 of the image, 20 by 10. Pixels spilled onto other
    // rows would raise the count.
    EXPECT_EQ(s.lit(9), 20 * 20 + 20 * 10);
    EXPECT_EQ(s.video.pixel(639, 479), 9);
    EXPECT_EQ(s.video.pixel(0, 0), 9);
}

TEST(BgiLines, UserPatternRunsFromTheStartPixelBit15First) {
    Screen s;
    ASSERT_EQ(s.start(), bgi::grOk);
    s.g.setcolor(15);
    s.g.setlinestyle(bgi::USERBIT_LINE, 0xF0C1, bgi::NORM_WIDTH);  // 1111 0000 1100 0001
    // Both ends are drawn, so each line is 32 pixels long and goes through the 16-bit pattern
    // twice.
    s.g.line(10, 5, 41, 5);
    s.g.line(100, 40, 100, 9);  // drawn upwards: the pattern starts at y=40
    const std::string want = "11110000110000011111000011000001";
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(s.video.pixel(10 + i, 5), want[static_cast<size_t>(i)] == '1' ? 15 : 0)
            << "x=" << 10 + i;
        EXPECT_EQ(s.video.pixel(100, 40 - i), want[static_cast<size_t>(i)] == '1' ? 15 : 0)
            << "y=" << 40 - i;
    }
    // The pattern would begin again with a lit pixel here, so a line one pixel too long would
    // show.
    EXPECT_EQ(s.video.pixel(42, 5), 0);
}

TEST(BgiLines, PredefinedStylesAndThickness) {
    Screen s;
    ASSERT_EQ(s.start(), bgi::grOk);
    s.g.setcolor(2);
    // The pattern argument is 0, yet dots appear: it does not count for the predefined styles.
    // Half of the 16 pixels are lit.
    s.g.setlinestyle(bgi::DOTTED_LINE, 0, bgi::NORM_WIDTH);
    s.g.line(0, 0, 15, 0);
    EXPECT_EQ(s.lit(2), 8);
    s.g.setlinestyle(bgi::SOLID_LINE, 0, bgi::THICK_WIDTH);
    s.g.line(100, 100, 199, 100);  // mostly horizontal: three rows
    s.g.line(300, 100, 300, 199);  // mostly vertical: three columns
    EXPECT_EQ(s.video.pixel(150, 99), 2);
    EXPECT_EQ(s.video.pixel(150, 101), 2);
    EXPECT_EQ(s.video.pixel(299, 150), 2);
    EXPECT_EQ(s.video.pixel(301, 150), 2);
    // Each thick line is 100 pixels long and three wide, with nothing added at its ends.
    EXPECT_EQ(s.lit(2), 8 + 300 + 300);
    s.g.setlinestyle(7, 0, bgi::NORM_WIDTH);
    EXPECT_EQ(s.g.graphresult(), bgi::grError);
}

TEST(BgiLines, BresenhamPicksTheNearestPixels) {
    Screen s;
    ASSERT_EQ(s.start(), bgi::grOk);
    s.g.setcolor(1);
    s.g.line(0, 0, 6, 2);
    // The ideal line rises a third of a pixel per step: 0.67 at x 2 rounds up to 1, 1.33 at x 4
    // stays at 1, and 1.67 at x 5 becomes 2.
    const int want[7][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}};
    for (const auto& p : want) EXPECT_EQ(s.video.pixel(p[0], p[1]), 1) << p[0] << "," << p[1];
    EXPECT_EQ(s.lit(1), 7);
}

TEST(BgiLines, XorModeUndoesItselfAndRectangleKeepsCorners) {
    Screen s;
    ASSERT_EQ(s.start(), bgi::grOk);
    s.g.setfillstyle(bgi::SOLID_FILL, 6);
    // A background other than zero lets the test tell XOR, which gives 6 ^ 15 = 9, from plain
    // drawing, which would give 15.
    s.g.bar(0, 0, 639, 479);
    std::vector<uint8_t> before = s.frame();
    s.g.setwritemode(bgi::XOR_PUT);
    s.g.setcolor(15);
    s.g.rectangle(10, 10, 50, 30);
    // Every outline pixel once, the corners included.
    for (auto p : {std::pair{10, 10}, std::pair{50, 10}, std::pair{10, 30}, std::pair{50, 30},
                   std::pair{30, 10}}) {
        EXPECT_EQ(s.video.pixel(p.first, p.second), 6 ^ 15);
    }
    // Two rows of 41 pixels include the corners, and two columns of 19 fill the space between
    // them, 120 in all. A corner drawn twice would flip back to 6 and lower the count.
    EXPECT_EQ(s.lit(6 ^ 15), 2 * 41 + 2 * 19);
    s.g.line(5, 200, 600, 250);
    // This second rectangle cancels the one drawn above, and the two lines around it cancel each
    // other, whatever the order.
    s.g.rectangle(10, 10, 50, 30);
    s.g.line(5, 200, 600, 250);
    EXPECT_EQ(s.frame(), before);
}

TEST(BgiClip, NothingIsDrawnOutsideTheViewportOrTheScreen) {
    Screen s;
    ASSERT_EQ(s.start(), bgi::grOk);
    s.g.setviewport(100, 100, 199, 149, 1);
    s.g.setcolor(12);
    s.g.setfillstyle(bgi::SOLID_FILL, 12);
    // The ends lie far off the screen and do not fit in 16 bits, so clipping has to cope with
    // large coordinates.
    s.g.line(-100000, -5000, 100000, 5000);
    s.g.line(50, -10, 50, 1000);
    s.g.bar(-50, -50, 5000, 5000);
    s.g.rectangle(-10, -10, 2000, 2000);
    // The first glyph would cover columns 95 to 102 and so straddles the viewport's right edge at
    // 99.
    s.g.outtextxy(95, 10, "XYZ");
    // The two points are the nearest ones outside, one on each side of the 100 columns.
    s.g.putpixel(-1, 0, 12);
    s.g.putpixel(100, 0, 12);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            bool inside = x >= 100 && x <= 199 && y >= 100 && y <= 149;
            if (!inside) {
                ASSERT_EQ(s.video.pixel(x, y), 0) << x << "," << y;
            }
        }
    }
    // The bar fills the viewport entirely, so the count must equal its area, no more and no less.
    EXPECT_EQ(s.lit(12), 100 * 50);
    // Coordinates are relative to the viewport.
    EXPECT_EQ(s.g.getpixel(0, 0), 12);
    // Without clipping, drawing still stops at the screen's edges.
    s.g.setviewport(600, 440, 639, 479, 0);
    s.g.setfillstyle(bgi::SOLID_FILL, 5);
    // The bar is asked to be 101 pixels each way, but from 600,440 just 40 by 40 are left on the
    // screen.
    s.g.bar(0, 0, 100, 100);
    s.g.setcolor(5);
    // Relative to the viewport this is screen row 390, from x -100 to 1300, so it crosses all 640
    // columns and stays clear of the bar.
    s.g.line(-700, -50, 700, -50);
    s.g.outtextxy(36, 36, "W");  // would cross the corner of the screen: left out
    EXPECT_EQ(s.lit(5), 40 * 40 + 640);
}

TEST(BgiClip, BadViewportIsRefused) {
    Screen s;
    ASSERT_EQ(s.start(), bgi::grOk);
    // The right edge, 700, lies beyond the last column.
    s.g.setviewport(10, 10, 700, 20, 1);
    EXPECT_EQ(s.g.graphresult(), bgi::grError);
    int l, t, r, b, c;
    s.g.getviewport(l, t, r, b, c);
    // A refused viewport leaves the earlier one in force, here still the full screen.
    EXPECT_EQ(r, 639);
}

TEST(BgiText, GlyphsAtMagnificationOneAndTwo) {
    for (int size : {1, 2}) {
        Screen s;
        ASSERT_EQ(s.start(), bgi::grOk);
        s.g.setcolor(14);
        s.g.settextstyle(bgi::DEFAULT_FONT, bgi::HORIZ_DIR, size);
        // The hex escape stops at g, which is not a hex digit, so this is two characters. The
        // first has a code above 127, which must not turn negative when it picks the glyph.
        s.g.outtextxy(21, 33, "\x82g");
        EXPECT_EQ(s.g.textwidth("\x82g"), 16 * size);
        EXPECT_EQ(s.g.textheight("\x82g"), 8 * size);
        int lit = 0;
        for (int ch = 0; ch < 2; ++ch) {
            const uint8_t* g = pc::font::glyph8x8(ch == 0 ? 0x82 : 'g');
            for (int y = 0; y < 8 * size; ++y) {
                for (int x = 0; x < 8 * size; ++x) {
                    // Dividing by the size maps a screen pixel back to the font's: at size 2, x 5
                    // belongs to column 2, mask 0x20.
                    bool on = g[y / size] & (0x80 >> (x / size));
                    lit += on;
                    ASSERT_EQ(s.video.pixel(21 + ch * 8 * size + x, 33 + y), on ? 14 : 0)
                        << size << ":" << x << "," << y;
                }
            }
        }
        // The same total over the whole frame means nothing was lit outside the two glyph cells.
        EXPECT_EQ(s.lit(14), lit);
    }
}

TEST(BgiText, JustificationAndOuttextAdvance) {
    Screen s;
    ASSERT_EQ(s.start(), bgi::grOk);
    s.g.setcolor(15);
    s.g.settextjustify(bgi::CENTER_TEXT, bgi::TOP_TEXT);
    s.g.outtextxy(320, 0, "II");  // centred: covers 312..327
    s.g.settextjustify(bgi::LEFT_TEXT, bgi::TOP_TEXT);
    bool left_of = false, right_of = false;
    for (int y = 0; y < 8; ++y) {
        // Looks at the columns just outside the expected 16 pixels, one on each side.
        left_of |= s.video.pixel(311, y) != 0;
        right_of |= s.video.pixel(328, y) != 0;
    }
    EXPECT_FALSE(left_of || right_of);
    EXPECT_TRUE(s.video.shows_text("II"));
    s.g.moveto(10, 100);
    s.g.outtext("ab");
    // Two characters of 8 pixels move the position on from 10 to 26.
    EXPECT_EQ(s.g.getx(), 26);
    s.g.settextstyle(3, bgi::HORIZ_DIR, 1);
    EXPECT_EQ(s.g.graphresult(), bgi::grFontNotFound);
}

TEST(BgiFill, EmptyFillPaintsTheBackgroundAndPatternsUseBothColours) {
    Screen s;
    ASSERT_EQ(s.start(), bgi::grOk);
    s.g.setfillstyle(bgi::SOLID_FILL, 4);
    s.g.bar(0, 0, 63, 63);
    s.g.setfillstyle(bgi::EMPTY_FILL, 4);
    s.g.bar(8, 8, 15, 15);
    // The fill was set with colour 4, but an empty fill ignores it and paints colour 0 over the
    // bar.
    EXPECT_EQ(s.video.pixel(10, 10), 0);
    EXPECT_EQ(s.video.pixel(16, 10), 4);
    // The values above 127 are written as characters because, where char is signed, 0xAA in these
    // braces would be a narrowing conversion and not compile.
    const char pattern[8] = {'\xAA', 0x55, '\xAA', 0x55, '\xAA', 0x55, '\xAA', 0x55};
    s.g.setfillpattern(pattern, 2);
    s.g.bar(32, 32, 39, 39);
    EXPECT_EQ(s.video.pixel(32, 32), 2);
    // Bit 7 is the leftmost pixel, so a row of 0xAA starts lit. The zero bits are painted as
    // background and do not let the old colour 4 show through.
    EXPECT_EQ(s.video.pixel(33, 32), 0);
}

// A panel with bevels, a button and a dotted focus frame, as the interface
// draws them. Set KORV_UPDATE_GOLDEN=1 to write the picture again.
TEST(BgiGolden, PanelAndButton) {
    Screen s;
    ASSERT_EQ(s.start(), bgi::grOk);
    // Draws n nested frames, light on the left and top, dark on the bottom and right. The line
    // ends are chosen so that no pixel is drawn twice: the top right corner stays light and the
    // bottom left one dark.
    auto bevel = [&](int x1, int y1, int x2, int y2, int light, int dark, int n) {
        for (int i = 0; i < n; ++i) {
            s.g.setcolor(light);
            s.g.line(x1 + i, y2 - 1 - i, x1 + i, y1 + i);
            s.g.line(x1 + i, y1 + i, x2 - i, y1 + i);
        }
        for (int i = 0; i < n; ++i) {
            s.g.setcolor(dark);
            s.g.line(x1 + i, y2 - i, x2 - i, y2 - i);
            s.g.line(x2 - i, y2 - i, x2 - i, y1 + i + 1);
        }
    };
    s.g.setfillstyle(bgi::SOLID_FILL, 7);
    s.g.bar(0, 0, 159, 79);
    s.g.setfillstyle(bgi::SOLID_FILL, 4);
    s.g.bar(8, 8, 151, 71);
    bevel(8, 8, 151, 71, 11, 1, 2);
    bevel(11, 11, 148, 68, 0, 11, 1);
    s.g.setcolor(15);
    s.g.outtextxy(20, 18, "Arènes"_cp);
    const int x = 45, y = 40, w = 70;
    s.g.setfillstyle(bgi::SOLID_FILL, 7);
    s.g.bar(x + 3, y + 3, x + w - 4, y + 18);
    bevel(x + 1, y + 1, x + w - 2, y + 20, 15, 8, 2);
    s.g.setcolor(0);
    // The outline is four separate lines, each stopping one pixel short, so the button's corner
    // pixels keep the panel's colour.
    s.g.line(x + 1, y, x + w - 2, y);
    s.g.line(x + 1, y + 21, x + w - 2, y + 21);
    s.g.line(x, y + 1, x, y + 20);
    s.g.line(x + w - 1, y + 1, x + w - 1, y + 20);
    s.g.outtextxy(x + 7, y + 7, "   OK  ");
    s.g.setlinestyle(bgi::USERBIT_LINE, 0x3333, bgi::NORM_WIDTH);
    s.g.setcolor(15);
    // The focus frame runs one pixel outside the outline. Its pattern 0x3333 alternates two dark
    // and two lit pixels.
    s.g.rectangle(x - 1, y - 1, x + w, y + 22);

    std::vector<uint8_t> crop;
    // The crop is the panel's own 160 by 80 area, collected row by row, the order in which it is
    // compared with the stored pixels.
    for (int yy = 0; yy < 80; ++yy) {
        for (int xx = 0; xx < 160; ++xx) crop.push_back(s.video.pixel(xx, yy));
    }
    const char* src = std::getenv("KORV_SOURCE_DIR");
    // The variable has to be set by whoever runs the test; building a string from a null pointer
    // below would be undefined.
    ASSERT_NE(src, nullptr);
    std::string path = std::string(src) + "/tests/pc/golden/bgi_panel_button.png";
    golden::Image want;
    ASSERT_TRUE(golden::load(path, crop, 160, 80, &want));
    // The size is checked first, so a picture of another shape fails with a short message and not
    // a long list of pixels.
    ASSERT_EQ(want.w, 160);
    ASSERT_EQ(want.h, 80);
    EXPECT_EQ(crop, want.pixels);
}

}  // namespace
