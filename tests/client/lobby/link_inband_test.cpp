// In-band lines hidden in the videotex stream, and the page buttons they
// place on the button bar.
#include "client/gui/buttons.h"
#include "client/lobby/frames.h"
#include "client/lobby/lobby.h"
#include "client/lobby/page_buttons.h"
#include "client/serial/serial.h"
#include "client/terminal/term_keys.h"
#include "client/terminal/terminal.h"
#include "pc/api/bgi.h"
#include "pc/api/memory.h"
#include "tests/client/lobby/link_fixture.h"

namespace {

using linktest::hex;

class Inband : public linktest::LinkTest {
  protected:
    void SetUp() override {
        LinkTest::SetUp();
        // As the start-up wires the terminal's keys to the line.
        term_set_line_links(TermLineLinks{com_put_byte, send_text_command, nullptr});
        call_up();
        inband_reset();
        base_buttons_ = button_bar_count();
    }
    void TearDown() override {
        page_buttons_clear();
        LinkTest::TearDown();
    }
    // 1F 40 then the letter, with the rest of the message already on the line.
    int16_t message(char letter, const std::string& rest) {
        peer(rest);
        EXPECT_EQ(inband_feed(0x1F), 0);
        EXPECT_EQ(inband_feed(0x40), 0);
        return inband_feed(static_cast<uint8_t>(letter));
    }
    static std::string button_line(uint8_t row, uint8_t col, const std::string& label,
                                   const std::string& action) {
        return std::string("\n\x1F") + static_cast<char>(row) + static_cast<char>(col) + label +
               ":" + action + "\r";
    }
    // Presses and releases the left button over (x, y) of the button bar.
    void click(int16_t x, int16_t y) {
        Event e;
        e.type = EV_LEFT_PRESS;
        e.set_word(0, static_cast<uint16_t>(x));
        e.set_word(1, static_cast<uint16_t>(y));
        button_bar_event(&e);
        e.type = EV_LEFT_RELEASE;
        button_bar_event(&e);
    }
    std::string sent_now() {
        for (int i = 0; i < 5; ++i) pump();
        std::string s = hex(sent());
        clear_sent();
        return s;
    }
    int16_t base_buttons_ = 0;
};

TEST_F(Inband, KeyWordButtonSendsTheVideotexKey) {
    EXPECT_EQ(message('H', button_line(0x45, 0x41, "Suite", "SUITE")), 1);
    ASSERT_EQ(page_button_count(), 1);
    EXPECT_EQ(std::string(page_button_label(0)), "Suite");
    EXPECT_EQ(button_bar_count(), base_buttons_ + 1);
    BUTTON* b = &main_button_table()[page_button_handle(0) - 1];
    EXPECT_EQ(b->x, 338);
    EXPECT_EQ(b->y, 59 + 50);
    clear_sent();
    click(static_cast<int16_t>(b->x + 2), static_cast<int16_t>(b->y + 2));
    EXPECT_EQ(sent_now(), "02 01 C7 CD 03 00 13 48 00 5D");
}

TEST_F(Inband, OtherActionSendsItsTextAndALineFeed) {
    ASSERT_EQ(message('H', button_line(0x48, 0x50, "Jouer", "*JEU 3")), 1);
    BUTTON* b = &main_button_table()[page_button_handle(0) - 1];
    EXPECT_EQ(b->x, 338 + 8 * 15);
    clear_sent();
    click(static_cast<int16_t>(b->x + 2), static_cast<int16_t>(b->y + 2));
    // "*JEU 3\n" and its NUL.
    EXPECT_EQ(sent_now(), "02 01 C7 D2 08 00 2A 4A 45 55 20 33 0A 00 72");
}

TEST_F(Inband, InformationLineIsSwallowed) {
    EXPECT_EQ(message('I', "\nanything at all\r"), 1);
    EXPECT_EQ(page_button_count(), 0);
    EXPECT_EQ(button_bar_count(), base_buttons_);
}

std::string row_text(int row) {
    std::string t;
    for (int col = 1; col <= 36; ++col) t += static_cast<char>(term_cell(row, col).character);
    return t;
}

// A refused line is gone, and it takes its letter with it: the status row
// keeps what it showed, and the page text after it goes on where the cursor
// was.
TEST_F(Inband, RefusedLinesLeaveTheStatusRowAlone) {
    struct Case {
        const char* name;
        std::string rest;
    } cases[] = {
        {"no LF first", "x\x1F\x45\x41Label:GO\r"},
        {"no CR within 106 bytes", "\n" + std::string(120, 'a')},
        {"nothing comes", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        term_reset();
        // The status row as the client writes it, then the page's cursor.
        for (uint8_t b : std::string("\x1F\x40\x41 ETAT\n\x1F\x43\x41")) term_put(b);
        const std::string status = row_text(0);
        peer(c.rest);
        for (uint8_t b : std::string("\x1F\x40H"))
            if (inband_feed(b) == 0) term_put(b);
        EXPECT_EQ(page_button_count(), 0);
        for (uint8_t b : std::string("Page")) term_put(b);
        EXPECT_EQ(row_text(0), status);
        EXPECT_EQ(row_text(3).substr(0, 4), "Page");
        // The recogniser is idle again: a lone 'H' is ordinary.
        EXPECT_EQ(inband_feed('H'), 0);
        // Leftovers of this case must not feed the next.
        for (int i = 0; i < 200 && next_serial_byte() >= 0; ++i) {
        }
    }
}

// Alt+F6's local echo shows every byte the line read takes, the in-band line's
// too, accepted or not: its own positioning puts the label where the button goes.
TEST_F(Inband, TheEchoShowsTheLineAsItIsRead) {
    struct Case {
        const char* name;
        std::string rest;
        int16_t echo;
        int16_t buttons;
    } cases[] = {
        {"accepted, echo on", "\n\x1F\x45\x41Label:GO\r", 1, 1},
        {"accepted, echo off", "\n\x1F\x45\x41Label:GO\r", 0, 1},
        {"no LF first, echo on", "x\x1F\x45\x41Label:GO\r", 1, 0},
        {"no LF first, echo off", "x\x1F\x45\x41Label:GO\r", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        term_reset();
        set_echo_flag(c.echo);
        EXPECT_EQ(message('H', c.rest), 1);
        EXPECT_EQ(echo_flag(), c.echo) << "the read leaves the echo as it was";
        set_echo_flag(0);
        EXPECT_EQ(page_button_count(), c.buttons);
        EXPECT_EQ(row_text(5).substr(0, 8), c.echo ? "Label:GO" : std::string(8, ' '));
        page_buttons_clear();
    }
}

TEST_F(Inband, EscapeDuringTheLineGivesUp) {
    key_during_wait(linktest::kEscape, 1);
    EXPECT_EQ(message('H', ""), 1) << "the letter goes with the line";
    EXPECT_EQ(page_button_count(), 0);
}

TEST_F(Inband, StateNeedsBothBytes) {
    EXPECT_EQ(inband_feed(0x40), 0);
    EXPECT_EQ(inband_feed('H'), 0) << "40h without 1Fh first";
    EXPECT_EQ(inband_feed(0x1F), 0);
    EXPECT_EQ(inband_feed('A'), 0);
    EXPECT_EQ(inband_feed(0x40), 0);
    EXPECT_EQ(inband_feed('H'), 0) << "1Fh, another byte, then 40h";
}

// Buttons go where the row and column say, moved back in where they would
// cross the page's right edge (the screen's soon after); low rows reach over
// the frame below the page.
TEST_F(Inband, ButtonPositions) {
    struct Case {
        uint8_t row, col;
        const char* label;
        int16_t x, y;
        const char* shown;  // the label as the button shows it
    } cases[] = {
        {0x40, 0x41, "B", 338, 57, "B"},  // 50 clamped
        {0x41, 0x41, "B", 338, 69, "B"},
        {0x56, 0x41, "B", 338, 279, "B"},
        {0x58, 0x41, "B", 338, 299, "B"},
        {0x60, 0x41, "B", 338, 305, "B"},  // clamped
        {0x45, 0x30, "B", 338, 109, "B"},  // left of column 1
        {0x45, 0x5D, "B", 338 + 8 * 28, 109, "B"},
        {0x45, 0x64, "B", 625 + 1 - 22, 109, "B"},
        {0x45, 0x7F, "B", 625 + 1 - 22, 109, "B"},  // the corner
        {0x60, 0x7F, "Suite", 625 + 1 - 54, 305, "Suite"},
        {0x45, 0x41, "0123456789012345678901234567890123456789", 338, 109,
         "0123456789012345678901234567890123"},  // 34 characters fill the page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "row " << int(c.row) << " col " << int(c.col) << " " << c.label);
        page_button_define(button_line(c.row, c.col, c.label, "X").c_str());
        ASSERT_EQ(page_button_count(), 1);
        BUTTON* b = &main_button_table()[page_button_handle(0) - 1];
        EXPECT_EQ(b->x, c.x);
        EXPECT_EQ(b->y, c.y);
        EXPECT_STREQ(page_button_label(0), c.shown);
        EXPECT_LE(b->x2, 625);
        page_buttons_clear();
    }
}

// The clear puts back what every button covered, the frame and the panels
// below the page included, however the buttons overlap.
TEST_F(Inband, TheClearPutsBackWhatTheButtonsCovered) {
    constexpr int kLeft = 320, kRight = 639, kTop = 48, kBottom = 340;
    auto screen = [] {
        std::vector<uint8_t> pixels;
        for (int y = kTop; y <= kBottom; ++y)
            for (int x = kLeft; x <= kRight; ++x)
                pixels.push_back(static_cast<uint8_t>(bgi::getpixel(x, y)));
        return pixels;
    };
    draw_lobby();
    set_button_bar(main_button_table(), 0);
    const std::vector<uint8_t> before = screen();
    const struct {
        uint8_t row, col;
        const char* label;
    } buttons[] = {
        {0x60, 0x41, "Suite de la page"},  // over the frame and the lower panels
        {0x5F, 0x45, "Retour"},            // over the first one
        {0x60, 0x7F, "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"},
        {0x40, 0x50, "Sommaire"},  // over the status row
        {0x58, 0x43, "Guide"},
    };
    for (const auto& b : buttons)
        page_button_define(button_line(b.row, b.col, b.label, "X").c_str());
    ASSERT_EQ(page_button_count(), 5);
    EXPECT_NE(screen(), before) << "the buttons are drawn";
    page_buttons_clear();
    EXPECT_EQ(screen(), before);
}

TEST_F(Inband, DefinitionsThatAreIgnored) {
    page_button_define("\n\x1F\x45\x41Label\r");   // no action
    page_button_define("\n\x1F\x45\x41Label:\r");  // empty action
    page_button_define("\nX\x45\x41Label:GO\r");   // second byte not 1Fh
    page_button_define("\n\x1F\x45:G\r");          // 7 characters
    EXPECT_EQ(page_button_count(), 0);
}

TEST_F(Inband, TwentyButtonsAtMostAndClearFreesThem) {
    uint32_t before = dos::farcoreleft();
    for (int i = 0; i < 21; ++i) {
        page_button_define(
            button_line(0x45, static_cast<uint8_t>(0x41 + i), "B" + std::to_string(i), "GO")
                .c_str());
    }
    EXPECT_EQ(page_button_count(), MAX_PAGE_BUTTONS);
    EXPECT_EQ(button_bar_count(), base_buttons_ + MAX_PAGE_BUTTONS);
    // The last accepted one still sends its own text.
    BUTTON* b = &main_button_table()[page_button_handle(19) - 1];
    EXPECT_STREQ(b->label, "B19");
    page_buttons_clear();
    EXPECT_EQ(page_button_count(), 0);
    EXPECT_EQ(button_bar_count(), base_buttons_);
    EXPECT_EQ(dos::farcoreleft(), before);
}

}  // namespace
