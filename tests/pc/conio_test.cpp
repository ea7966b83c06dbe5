/*
 * Drives the text console against a video card held in memory and a scripted keyboard, then checks
 * the cells, attributes and cursor that result. Each test builds its own Fixture, so no window,
 * colour or key carries over to the next. Console calls count columns and rows from 1, inside the
 * window where one is set, while the card is read from 0 over the whole screen. window(10, 5, 14,
 * 7) thus covers card rows 4-6 and columns 9-13.
 */
#include "pc/conio.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "pc/api/conio.h"

namespace {

using pc::Regs;
using pc::VideoCard;

// A console on a card of its own, with a keyboard that plays back keys.
struct Fixture {
    // Members are built in this order: the card takes mem, the console takes the card, and the
    // callback reads keys, so con has to stay last.
    pc::Memory mem;
    VideoCard video{mem, pc::Settings::VideoKind::vga};
    std::deque<uint16_t> keys;  // scan << 8 | character
    pc::Console con{video, [this](Regs& r) {
                        // Function 01h only looks: the zero flag reports an empty queue and the
                        // key stays in it. Other functions take the front key off, and with no key
                        // they leave the registers alone instead of waiting.
                        if (r.ah() == 0x01) {
                            r.set_zero(keys.empty());
                            if (!keys.empty()) r.ax = keys.front();
                        } else if (!keys.empty()) {
                            r.ax = keys.front();
                            keys.pop_front();
                        }
                    }};

    std::string row(int r, int from, int n) const {
        std::string s;
        for (int c = from; c < from + n; ++c) s += static_cast<char>(video.char_at(r, c));
        return s;
    }
};

TEST(ConioWindow, TextWrapsAtTheRightEdgeOfTheWindow) {
    Fixture f;
    f.con.window(10, 5, 14, 7);  // 5 columns, 3 rows
    f.con.cputs("abcdefg");
    EXPECT_EQ(f.row(4, 9, 5), "abcde");
    EXPECT_EQ(f.row(5, 9, 5), "fg   ");
    EXPECT_EQ(f.con.wherex(), 3);
    EXPECT_EQ(f.con.wherey(), 2);
    EXPECT_EQ(f.video.char_at(4, 14), ' ');  // nothing right of the window
}

TEST(ConioWindow, ScrollsInsideTheWindowOnly) {
    Fixture f;
    f.video.put_cell(3, 10, 'X', 0x07);  // just above the window
    f.video.put_cell(4, 15, 'Y', 0x07);  // just right of it
    f.con.window(10, 5, 14, 7);
    f.con.textattr(0x1E);
    // 17 characters are three full rows of five and two more, so the 4s need a fourth row and the
    // 1s scroll out at the top.
    f.con.cputs("11111222223333344");
    EXPECT_EQ(f.row(4, 9, 5), "22222");
    EXPECT_EQ(f.row(5, 9, 5), "33333");
    EXPECT_EQ(f.row(6, 9, 5), "44   ");
    EXPECT_EQ(f.video.attr_at(6, 12), 0x1E);  // the new line takes the colours
    EXPECT_EQ(f.video.char_at(3, 10), 'X');
    EXPECT_EQ(f.video.char_at(4, 15), 'Y');
}

TEST(ConioWindow, LineFeedMovesDownOnlyAndReturnGoesLeft) {
    Fixture f;
    f.con.window(1, 1, 80, 25);
    f.con.cputs("ab\ncd\r\nef");
    EXPECT_EQ(f.row(0, 0, 2), "ab");
    EXPECT_EQ(f.row(1, 0, 4), "  cd");
    EXPECT_EQ(f.row(2, 0, 2), "ef");
    f.con.cputs("\bX");
    EXPECT_EQ(f.row(2, 0, 2), "eX");
}

TEST(ConioWindow, GotoxyClrscrAndClreolStayInTheWindow) {
    Fixture f;
    for (int c = 0; c < 80; ++c) f.video.put_cell(10, c, '#', 0x07);
    f.con.window(21, 11, 60, 12);
    f.con.textcolor(conio::YELLOW);
    f.con.textbackground(conio::BLUE);
    EXPECT_EQ(f.con.attr(), 0x1E);
    // Window x 5 is card column 20 + 4 = 24, so of columns 18-25 read below, six keep their # and
    // two are blank.
    f.con.gotoxy(5, 1);
    f.con.clreol();
    EXPECT_EQ(f.row(10, 18, 8), "######  ");  // x 1-4 keep their cells
    EXPECT_EQ(f.video.char_at(10, 60), '#');
    f.con.gotoxy(41, 1);  // outside: ignored
    EXPECT_EQ(f.con.wherex(), 5);
    f.con.clrscr();
    EXPECT_EQ(f.con.wherex(), 1);
    EXPECT_EQ(f.video.attr_at(11, 59), 0x1E);
    EXPECT_EQ(f.video.char_at(10, 19), '#');
    f.con.window(0, 1, 10, 1);  // off the screen: ignored
    EXPECT_EQ(f.con.wherey(), 1);
}

TEST(ConioOutput, FormatsAndEchoesAsUtf8) {
    Fixture f;
    std::string echoed;
    f.video.set_text_echo([&](std::string_view s) { echoed += s; });
    auto print = [&](const char* fmt, ...) {
        va_list a;
        va_start(a, fmt);
        int n = f.con.vcprintf(fmt, a);
        va_end(a);
        return n;
    };
    // The count is of console characters: 6 padded, the bar, C, the colon and two digits make 11,
    // although é takes two bytes in the echo.
    EXPECT_EQ(print("%-6s|%c:%d", "R\x82p", 'C', 42), 11);
    EXPECT_EQ(f.row(0, 0, 11), "R\x82p   |C:42");
    EXPECT_EQ(echoed, "Rép   |C:42");
}

TEST(ConioKeys, ExtendedKeysComeAsZeroThenScanCode) {
    Fixture f;
    EXPECT_EQ(f.con.kbhit(), 0);
    f.keys = {0x1C0D, 0x4800};  // Enter, Up
    EXPECT_EQ(f.con.kbhit(), 1);
    EXPECT_EQ(f.con.getch(), 13);
    EXPECT_EQ(f.con.getch(), 0);
    EXPECT_EQ(f.con.kbhit(), 1);  // the scan code is still to come
    EXPECT_EQ(f.con.getch(), 0x48);
    EXPECT_EQ(f.con.kbhit(), 0);
}

TEST(ConioCursor, CursorTypesSetTheBiosShape) {
    Fixture f;
    f.con.setcursortype(conio::_NOCURSOR);
    // The high byte is the first scan line of the cursor, and bit 5 set in it hides the cursor.
    EXPECT_EQ(f.video.cursor_shape(), 0x2000);
    f.con.setcursortype(conio::_NORMALCURSOR);
    EXPECT_EQ(f.video.cursor_shape(), 0x0607);
}

TEST(ConioCells, GettextAndPuttextCopyRectangles) {
    Fixture f;
    f.con.gotoxy(3, 2);
    f.con.textattr(0x4F);
    f.con.cputs("ERREUR");
    // Two rows of six cells, each a character byte followed by its attribute byte.
    uint8_t cells[2 * 6 * 2];
    ASSERT_EQ(f.con.gettext(3, 2, 8, 3, cells), 1);
    EXPECT_EQ(cells[0], 'E');
    EXPECT_EQ(cells[1], 0x4F);
    ASSERT_EQ(f.con.puttext(70, 24, 75, 25, cells), 1);
    EXPECT_EQ(f.row(23, 69, 6), "ERREUR");
    EXPECT_EQ(f.video.attr_at(23, 74), 0x4F);
    // Both calls are refused with 0: column 81 is off the screen, and right edge 4 comes before
    // left edge 5.
    EXPECT_EQ(f.con.gettext(76, 1, 81, 1, cells), 0);
    EXPECT_EQ(f.con.puttext(5, 5, 4, 5, cells), 0);
}

}  // namespace
