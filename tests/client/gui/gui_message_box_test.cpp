// Message boxes and the button logic they share with every window.
#include <gtest/gtest.h>

#include "client/gui/buttons.h"
#include "client/gui/message_box.h"
#include "client/lobby/main_bar.h"
#include "pc/api/bgi.h"
#include "pc/cp437.h"
#include "tests/client/gui/gui_fixture.h"

namespace guitest {
namespace {

using MessageBox = GuiTest;

// Paints one flat colour, so that the bounds found by diff() are those of the box drawn over it.
void background() {
    bgi::setfillstyle(bgi::SOLID_FILL, 7);
    bgi::bar(0, 0, 639, 479);
}

TEST_F(MessageBox, OneLineBoxSitsAtTheBottomRightAndEnterPressesOk) {
    background();
    auto before = frame();
    std::vector<uint8_t> open;
    // The hook runs while message_box() waits for input, with the box on screen. The frame must be
    // taken here because the box is gone once the call returns.
    on_event = [&](const Event&) { open = frame(); };
    events({key_event(KEY_ENTER)});
    EXPECT_EQ(message_box(1, 1, "Connectez-vous auparavant", "   OK  "), 1);
    ASSERT_FALSE(open.empty());
    Diff d = diff(before, open);
    // The text has 25 characters: 8 * 25 + 22 = 222, and 631 - 222 = 409.
    EXPECT_EQ(d.x1, 409);
    EXPECT_EQ(d.y1, 402);
    EXPECT_EQ(d.x2, 631);
    EXPECT_EQ(d.y2, 471);
    // A frame holds one byte per pixel, row after row, 640 to a row.
    auto at = [&](int x, int y) { return open[static_cast<size_t>(y * 640 + x)]; };
    int in_cell = 0, left_of_it = 0;
    for (int y = 413; y < 421; ++y) {
        // Compares two neighbouring 8 by 8 cells: the first letter's must hold white pixels and
        // the one to its left none, which pins the text's start to the pixel column.
        for (int x = 420; x < 428; ++x) in_cell += at(x, y) == 15;
        for (int x = 412; x < 420; ++x) left_of_it += at(x, y) == 15;
    }
    EXPECT_GT(in_cell, 0) << "the text starts at (420, 413)";
    EXPECT_EQ(left_of_it, 0);
    // The button is centred in the box: (222 - 70) / 2 = 76, and 409 + 76 = 485. Its 70 pixels are
    // 7 characters of 8 plus 14.
    EXPECT_EQ(at(486, 437), 0) << "the button's outline starts at x 485";
    EXPECT_EQ(at(485, 437), 4) << "its corner is left in the red of the box";
    EXPECT_EQ(at(554, 438), 0) << "70 pixels wide";
    EXPECT_EQ(at(555, 438), 4);
    EXPECT_EQ(diff(before, frame()).count, 0) << "the screen comes back";
    EXPECT_EQ(get_panel_colour(), 9);
    EXPECT_EQ(get_focus_pattern(), 0);
}

TEST_F(MessageBox, ThreeButtonsAndABoxedLine) {
    background();
    std::vector<uint8_t> open;
    on_event = [&](const Event&) {
        // Keeps the first frame only, with the focus still on the first button. The hook runs
        // again for Enter, when Tab has already moved the focus.
        if (open.empty()) open = frame();
    };
    events({key_event(KEY_TAB), key_event(KEY_ENTER)});
    // The two counts come first, then that many lines, then that many labels, so counts and
    // strings must be changed together. "\x02" is a literal of its own because the D of DOOM is a
    // hex digit and would be read as part of the escape.
    int16_t r = message_box(3, 3, "Le joueur vous invite :",
                            "\x02"
                            "DOOM II  niveau 7",
                            "Acceptez-vous ?", "Accepter", " Refuser", " Annuler");
    EXPECT_EQ(r, 2) << "Tab moved the focus to the second button";
    expect_golden("gui_message_box", open);
}

// Keys to press in order and the expected answer: the button's number from 1, or 0 for Escape.
struct KeyCase {
    std::vector<uint16_t> keys;
    int16_t result;
};

class MessageBoxKeys : public GuiTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MessageBoxKeys, FocusMovesAndEnterOrEscapeAnswers) {
    for (uint16_t k : GetParam().keys) {
        // Turns a key code into the scripted Key. Any code not named here is cast to a character,
        // so a case that uses another special key, such as KEY_DOWN, needs its own branch first.
        Key key = k == KEY_ENTER       ? kEnter
                  : k == KEY_TAB       ? kTab
                  : k == KEY_ESCAPE    ? kEscape
                  : k == KEY_LEFT      ? kLeft
                  : k == KEY_RIGHT     ? kRight
                  : k == KEY_UP        ? kUp
                  : k == KEY_SHIFT_TAB ? kShiftTab
                                       : ch(static_cast<char>(k));
        // Each call adds one key to the script; all of them must be queued before message_box()
        // starts to read.
        keys({key});
    }
    EXPECT_EQ(message_box(1, 3, "Question", "Un", "Deux", "Trois"), GetParam().result);
}

// The focus starts on 1 and goes round three buttons: Left or Shift+Tab from 1 gives 3, and Up
// twice gives 3, then 2. Escape answers 0 wherever the focus is.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, MessageBoxKeys,
    ::testing::Values(KeyCase{{KEY_ENTER}, 1}, KeyCase{{KEY_TAB, KEY_ENTER}, 2},
                      KeyCase{{KEY_RIGHT, KEY_RIGHT, KEY_ENTER}, 3},
                      KeyCase{{KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_ENTER}, 1},  // wraps
                      KeyCase{{KEY_LEFT, KEY_ENTER}, 3}, KeyCase{{KEY_SHIFT_TAB, KEY_ENTER}, 3},
                      KeyCase{{KEY_UP, KEY_UP, KEY_ENTER}, 2},
                      KeyCase{{'x', 'D', KEY_ENTER}, 1},  // letters are not shortcuts
                      KeyCase{{KEY_TAB, KEY_ESCAPE}, 0}));

TEST_F(MessageBox, ServerCloseEndsItWithMinusOneWhileTheHoldIsUp) {
    // 99 is not an expected count, so a hook that never ran would fail the check for 1.
    uint16_t hold_inside = 99;
    on_event = [&](const Event&) { hold_inside = hold_count(); };
    events({key_event(KEY_TAB), server(0xE2), server(0xE9)});
    // -1 differs from Escape's 0, so a caller can tell this ending from a refusal. The hold must
    // be released on this way out too.
    EXPECT_EQ(message_box(1, 2, "Patientez", "   OK  ", " Annuler"), -1);
    EXPECT_EQ(hold_inside, 1u);
    EXPECT_EQ(hold_count(), 0u);
}

TEST_F(MessageBox, ReleaseActivatesTheButtonUnderThePointerWhereverThePressWas) {
    // Buttons "   OK  " (485..554 for one line) and " Annuler" next to it.
    // Two buttons: B = 164, W = 204; the first starts at 427 + 20 = 447.
    events({mouse(EV_LEFT_PRESS, 450, 440), mouse(EV_LEFT_HELD, 560, 440),
            mouse(EV_LEFT_HELD, 540, 445), mouse(EV_LEFT_RELEASE, 540, 445)});
    // The press at x 450 is on the first button, which ends at 447 + 70 - 1 = 516. The release at
    // x 540 is past it, on the second, and only the release decides the answer.
    EXPECT_EQ(message_box(1, 2, "Quitter ?", "   OK  ", " Annuler"), 2);
}

TEST_F(MessageBox, ReleaseOutsideEveryButtonAnswersNothingAndLeavesNoneDown) {
    background();
    std::vector<uint8_t> pressed, released;
    int n = 0;
    // The hook runs before its event is handled, so call n shows the screen as event n - 1 left
    // it.
    on_event = [&](const Event&) {
        ++n;
        if (n == 1) released = frame();  // as drawn
        if (n == 3) pressed = frame();   // after the press, before the release
    };
    // The first event only gives a frame of the untouched box. The release at (100, 100) answers
    // nothing, so Escape is needed to end the call.
    events({mouse(EV_LEFT_HELD, 0, 0), mouse(EV_LEFT_PRESS, 490, 440),
            mouse(EV_LEFT_HELD, 100, 100), mouse(EV_LEFT_RELEASE, 100, 100),
            key_event(KEY_ESCAPE)});
    std::vector<uint8_t> after_release;
    // Wraps the hook above. The earlier function is copied into inner before on_event is replaced;
    // a reference to on_event would make the hook call itself without end. inner must run first
    // because it advances n.
    on_event = [&, inner = on_event](const Event& e) {
        inner(e);
        if (n == 5) after_release = frame();
    };
    EXPECT_EQ(message_box(1, 1, "Connectez-vous auparavant", "   OK  "), 0);
    EXPECT_GT(diff(released, pressed).count, 0) << "the press drew the button down";
    EXPECT_EQ(diff(released, after_release).count, 0) << "moving off put it back up";
}

TEST_F(MessageBox, LongLinesAreCutToTheScreen) {
    std::string wide(200, 'M');
    std::vector<uint8_t> open;
    on_event = [&](const Event&) { open = frame(); };
    events({key_event(KEY_ESCAPE)});
    background();
    auto before = frame();
    EXPECT_EQ(message_box(1, 1, wide.c_str(), "   OK  "), 0);
    Diff d = diff(before, open);
    EXPECT_GE(d.x1, 0);
    // The 200 letters are cut to 76: 8 * 76 + 22 = 630 leaves the box at x 1. One more character
    // would put its left edge at -7.
    EXPECT_EQ(d.x1, 631 - (8 * 76 + 22));
}

TEST_F(MessageBox, MoreTextsThanTheBoxHoldsKeepTheLabelsInPlace) {
    std::vector<const char*> lines(31, "ligne");
    std::vector<uint8_t> open;
    on_event = [&](const Event&) { open = frame(); };
    events({key_event(KEY_ENTER)});
    background();
    auto before = frame();
    // The temporary vector of labels lives until the end of the full expression, so its data()
    // stays valid during the call.
    EXPECT_EQ(message_box_lists(31, 1, lines.data(), std::vector<const char*>{"   OK  "}.data()),
              1);
    EXPECT_GE(diff(before, open).y1, 0);
}

// --- the main button bar --------------------------------------------------------

using ButtonBar = GuiTest;

int g_actions = 0;
void count_action() {
    ++g_actions;
}

TEST_F(ButtonBar, ClicksRunTheActionAndKeysOnlyMoveTheFocus) {
    // The edges given as 0 are worked out by set_button_bar(): "Un" takes 2 * 8 + 14 = 30 pixels,
    // so x 10 to 39. The entry of kind 0 ends the table.
    BUTTON table[MAX_BUTTONS + 1] = {{10, 0, 10, 0, 1, "Un", count_action},
                                     {100, 0, 10, 0, 1, "Deux", count_action},
                                     {0, 0, 0, 0, 0, nullptr, nullptr}};
    g_actions = 0;
    set_button_bar(table, 0);
    EXPECT_EQ(table[0].x2, 10 + 30 - 1);
    EXPECT_EQ(table[1].y2, 31);
    EXPECT_EQ(get_focus_pattern(), 0) << "the bar's focus frame is invisible";
    Event press = mouse(EV_LEFT_PRESS, 105, 15), release = mouse(EV_LEFT_RELEASE, 105, 15);
    // The press alone returns 0 and runs nothing; the action comes with the release, which returns
    // the button's number.
    EXPECT_EQ(button_bar_event(&press), 0);
    EXPECT_EQ(button_bar_event(&release), 2);
    EXPECT_EQ(g_actions, 1);
    Event tab = key_event(KEY_TAB);
    EXPECT_EQ(button_bar_event(&tab), 0);
    EXPECT_EQ(g_actions, 1);
}

TEST_F(ButtonBar, AddButtonStopsAtFiftyAndRemoveButtonShiftsTheRest) {
    // The end entry alone makes an empty bar. The bar works in this array, so it has room for
    // MAX_BUTTONS entries and the one that ends them.
    static BUTTON table[MAX_BUTTONS + 1] = {{0, 0, 0, 0, 0, nullptr, nullptr}};
    set_button_bar(table, 0);
    BUTTON b{0, 0, 460, 0, 1, "\x1E", nullptr};
    for (int i = 1; i <= MAX_BUTTONS; ++i) {
        // One BUTTON serves for every call, since add_button() copies it: later the table still
        // holds x 24 while b.x has gone on to 600.
        b.x = static_cast<int16_t>(12 * i);
        ASSERT_EQ(add_button(&b), i);
    }
    EXPECT_EQ(add_button(&b), 0);
    EXPECT_EQ(button_bar_count(), 50);
    // There is no button 51, and the call must leave the bar as it is.
    remove_button(51);
    EXPECT_EQ(button_bar_count(), 50);
    remove_button(1);
    EXPECT_EQ(button_bar_count(), 49);
    // The second button, at 12 * 2 = 24, has moved into the first slot, and the end entry has
    // moved down to 49.
    EXPECT_EQ(table[0].x, 24);
    EXPECT_EQ(table[49].kind, 0);
}

TEST_F(ButtonBar, MainTableHasItsTwentyFourButtons) {
    install_main_button_bar();
    EXPECT_EQ(button_bar_count(), 24);
    BUTTON* t = main_button_table();
    EXPECT_STREQ(t[0].label, "Rafraîchir"_cp);
    // Ten characters: 10 * 8 + 14 = 94. The label must be in CP437, one byte per character, for
    // this to hold with the accented letter.
    EXPECT_EQ(t[0].x2, 532 + 94 - 1);
    EXPECT_STREQ(t[21].label, "Ajouter");
    EXPECT_EQ(t[24].kind, 0);
}

}  // namespace
}  // namespace guitest
