/*
 * Checks what the terminal's keys put on the line by replacing its three outgoing links with
 * recorders. Plain key codes go in through key_to_line and come out as single bytes, while
 * videotex function keys go through send_videotex_key and come out as whole text frames. The
 * fixture resets the terminal and empties the recorders before each test, then unlinks them, so a
 * test can also assert that the other channels stayed silent.
 */
#include "client/terminal/term_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/terminal/terminal.h"

namespace {

// These sit at namespace scope because the link lambdas capture nothing.
std::vector<uint8_t> line;
std::vector<std::string> frames;
std::vector<uint16_t> echo;

class Keys : public ::testing::Test {
  protected:
    void SetUp() override {
        term_reset();
        line.clear();
        frames.clear();
        echo.clear();
        term_set_line_links({[](uint8_t b) { line.push_back(b); },
                             [](const char* text) -> int16_t {
                                 // Copies exactly three bytes whatever they are, so the sender
                                 // must supply at least that many.
                                 frames.emplace_back(text, 3);  // the zero is part of the frame
                                 return 1;
                             },
                             [](uint16_t on) { echo.push_back(on); }});
    }
    void TearDown() override { term_set_line_links({nullptr, nullptr, nullptr}); }
};

struct KeyCase {
    int16_t code;
    std::vector<uint8_t> sent;
};

class KeysToLine : public Keys, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeysToLine, SendTheirBytes) {
    key_to_line(GetParam().code);
    EXPECT_EQ(line, GetParam().sent);
    EXPECT_TRUE(echo.empty());
    EXPECT_TRUE(frames.empty());
}

// The values surround the limit of a byte: 255 is still sent as it is, while 256 and the two
// larger codes send nothing. Code 8 is the one case that becomes two bytes.
INSTANTIATE_TEST_SUITE_P(Codes, KeysToLine,
                         ::testing::Values(KeyCase{8, {0x13, 0x47}},  // CORRECTION
                                           KeyCase{13, {0x0D}}, KeyCase{'a', {'a'}},
                                           KeyCase{27, {27}}, KeyCase{0x82, {0x82}},
                                           KeyCase{255, {255}}, KeyCase{256, {}},
                                           KeyCase{323, {}},  // F9
                                           KeyCase{328, {}}));

TEST_F(Keys, MicroSendsAStarAndLeavesGraphicsMode) {
    // 0x0E, shift out, puts the terminal in graphics mode, so the later check sees a real change.
    term_put(0x0E);
    key_to_line(0xE6);
    EXPECT_EQ(line, std::vector<uint8_t>{'*'});
    EXPECT_FALSE(term_cursor().graphics);
}

TEST_F(Keys, AltF5LeavesGraphicsModeWithoutSending) {
    term_put(0x0E);
    key_to_line(364);
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(term_cursor().graphics);
}

TEST_F(Keys, AltF6AndAltF7SwitchTheEcho) {
    key_to_line(365);
    key_to_line(366);
    EXPECT_EQ(echo, (std::vector<uint16_t>{1, 0}));
    EXPECT_TRUE(line.empty());
}

TEST_F(Keys, FunctionKeysGoInATextFrame) {
    EXPECT_EQ(send_videotex_key(videotex_key::envoi), 1);
    send_videotex_key(videotex_key::suite);
    send_videotex_key(videotex_key::repetition);
    ASSERT_EQ(frames.size(), 3u);
    // The literal is split because a hex escape takes every hex digit that follows: "\x13A" would
    // be read as one escape. The length 3 keeps the final zero.
    EXPECT_EQ(frames[0], std::string("\x13"
                                     "A\0",
                                     3));
    EXPECT_EQ(frames[1], std::string("\x13"
                                     "H\0",
                                     3));
    EXPECT_EQ(frames[2], std::string("\x13"
                                     "C\0",
                                     3));
    EXPECT_TRUE(line.empty()) << "never outside a frame";
}

// Uses no fixture, so it clears the links itself. With none set, the frame call reports 0, where
// the linked one passes on the recorder's 1.
TEST(KeysUnlinked, DoNothing) {
    term_set_line_links({nullptr, nullptr, nullptr});
    key_to_line('a');
    key_to_line(365);
    EXPECT_EQ(send_videotex_key('A'), 0);
}

}  // namespace
