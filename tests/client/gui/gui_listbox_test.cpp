// The lobby's list boxes and their line escapes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "client/app/quit.h"
#include "client/gui/listbox.h"
#include "pc/api/bgi.h"
#include "tests/client/gui/gui_fixture.h"

namespace guitest {
namespace {

// Names have room for 7 characters and the terminator. The array element is also the unit of
// storage: its size is given to the list box along with the array.
struct Entry {
    char name[8];
};

Entry g_entries[3][40];
// The line callback receives only a line number, so the list it should read from is passed through
// this global.
LISTBOX* g_shown = nullptr;

// Returns 0 for equal names, in the manner of strcmp.
int same_name(const void* a, const void* b) {
    return std::strcmp(static_cast<const Entry*>(a)->name, static_cast<const Entry*>(b)->name);
}

void entry_line(char* buffer, int16_t n) {
    if (n > static_cast<int16_t>(g_shown->count)) {
        buffer[0] = '\0';
        return;
    }
    std::snprintf(buffer, 100, "%s", reinterpret_cast<Entry*>(g_shown->entries)[n - 1].name);
}

class Lists : public GuiTest {
  protected:
    // The base class goes first, so its reset of the client state comes before the lists are
    // registered.
    void SetUp() override {
        GuiTest::SetUp();
        for (int i = 0; i < 3; ++i) {
            // The initialiser is positional and must follow the field order of LISTBOX. Lists 0
            // and 2 stand at x = 12 and list 1 at 312; the last value, 40, matches the length of
            // each entry array.
            lists[i] = LISTBOX{0,
                               1,
                               0,
                               reinterpret_cast<uint8_t*>(g_entries[i]),
                               sizeof(Entry),
                               same_name,
                               static_cast<int16_t>(12 + 300 * (i % 2)),
                               static_cast<int16_t>(46 + 200 * i),
                               5,
                               10,
                               entry_line,
                               40};
            list_init(&lists[i]);
        }
        set_lobby_lists(&lists[0], &lists[1], &lists[2]);
        // No list is active at the start, so the first Down or Tab of a test has to choose one.
        set_active_list(nullptr);
        g_shown = &lists[0];
    }
    void fill(int n) {
        for (int i = 0; i < n; ++i) {
            Entry e{};
            // The remainder keeps the number at two digits. Names are distinct for up to 100
            // entries; the 101st would be J01 again and replace the first.
            std::snprintf(e.name, sizeof e.name, "J%02d", (i + 1) % 100);
            list_put(&lists[0], &e);
        }
    }
    // Passes on what list_event returns: the selected line counted from 1, or 0 if the list did
    // not take the key.
    int16_t key(uint16_t code, int which = 0) {
        Event e = key_event(code);
        return list_event(&e, &lists[which]);
    }
    LISTBOX lists[3];
};

// The result is 1 for an added entry, 0 for one that replaced its equal and -1 when there is no
// room.
TEST_F(Lists, PutReplacesAnEqualEntryAndRefusesAFullArray) {
    Entry a{"ALAIN"}, b{"BRUNO"};
    EXPECT_EQ(list_put(&lists[0], &a), 1);
    EXPECT_EQ(list_put(&lists[0], &b), 1);
    EXPECT_EQ(list_put(&lists[0], &a), 0);
    EXPECT_EQ(lists[0].count, 2);
    // Lowering the capacity to the present count makes the list full without 40 insertions.
    lists[0].capacity = 2;
    Entry c{"CLAUDE"};
    EXPECT_EQ(list_put(&lists[0], &c), -1);
    EXPECT_EQ(lists[0].count, 2);
}

TEST_F(Lists, RemovingKeepsTheSelectedLineNumber) {
    fill(4);
    lists[0].selected = 2;
    Entry two{"J02"};
    EXPECT_EQ(list_remove(&lists[0], &two), 1);
    EXPECT_EQ(lists[0].selected, 2) << "now the next entry";
    lists[0].selected = 3;
    Entry four{"J04"};
    EXPECT_EQ(list_remove(&lists[0], &four), 2);
    EXPECT_EQ(lists[0].selected, 2) << "the last entry went: the new last one";
    Entry none{"XX"};
    EXPECT_EQ(list_remove(&lists[0], &none), -1);
    Entry one{"J01"};
    EXPECT_EQ(list_remove(&lists[0], &one), 0);
    EXPECT_EQ(lists[0].selected, 1) << "an entry above the selection went";
}

TEST_F(Lists, ArrowsSelectAndScrollOneLineAtATime) {
    fill(8);
    EXPECT_EQ(key(KEY_DOWN), 1) << "the first Down makes this list active and selects the top";
    EXPECT_EQ(active_list(), &lists[0]);
    for (int i = 2; i <= 6; ++i) EXPECT_EQ(key(KEY_DOWN), i);
    EXPECT_EQ(lists[0].top, 2) << "line 6 of 5 visible scrolled by one";
    EXPECT_EQ(key(KEY_DOWN), 7);
    EXPECT_EQ(key(KEY_DOWN), 8);
    EXPECT_EQ(key(KEY_DOWN), 8) << "not beyond the count";
    EXPECT_EQ(lists[0].top, 4);
    EXPECT_EQ(key(KEY_DOWN, 1), 0) << "another list does not take the arrows";
    for (int i = 7; i >= 1; --i) EXPECT_EQ(key(KEY_UP), i);
    EXPECT_EQ(lists[0].top, 1);
}

TEST_F(Lists, TabCyclesTheLobbyListsEvenWhenEmpty) {
    EXPECT_EQ(key(KEY_TAB), 1);
    EXPECT_EQ(active_list(), &lists[0]);
    EXPECT_EQ(key(KEY_TAB), 1);
    EXPECT_EQ(active_list(), &lists[1]);
    EXPECT_EQ(key(KEY_TAB), 1);
    EXPECT_EQ(active_list(), &lists[2]);
    EXPECT_EQ(key(KEY_TAB), 1);
    EXPECT_EQ(active_list(), &lists[0]);
}

TEST_F(Lists, ClickSelectsTheLineUnderThePointerWithinTheLinesPresent) {
    fill(3);
    Event inside = mouse(EV_LEFT_PRESS, 20, 46 + 25);
    EXPECT_EQ(list_event(&inside, &lists[0]), 3);
    EXPECT_EQ(lists[0].selected, 3);
    Event below = mouse(EV_LEFT_PRESS, 20, 46 + 35);
    EXPECT_EQ(list_event(&below, &lists[0]), 0) << "only 3 of the 5 lines are there";
}

TEST_F(Lists, EmptyFirstLineDrawsNothing) {
    bgi::setfillstyle(bgi::SOLID_FILL, 5);
    bgi::bar(0, 0, 639, 479);
    auto before = frame();
    list_draw(&lists[0]);
    EXPECT_EQ(diff(before, frame()).count, 0);
}

const char* g_line = "";
void fixed_line(char* buffer, int16_t n) {
    std::snprintf(buffer, 100, "%s", n == 1 ? g_line : "");
}

TEST_F(Lists, EscapesColourSkipAndStopTheLine) {
    bgi::setfillstyle(bgi::SOLID_FILL, 5);
    bgi::bar(0, 0, 639, 479);
    // The literal is split because a hex escape takes all the hex digits after it, so \x1B
    // directly before E would be read as one number. ESC E sets the ink and ESC F the ground: the
    // comma lies 12 above the space and gives colour 12, the asterisk 10 above and gives 10. ESC D
    // skips as many cells as its byte says, here 2.
    g_line =
        "\x1B"
        "E,"
        "A"
        "\x1B"
        "F*"
        "B"
        "\x1B"
        "D\x02"
        "C"
        "\x1B"
        "Zx"
        "D"
        "\x1B"
        "B"
        "E";
    draw_list_lines(100, 100, 1, 0, 2, 10, fixed_line);
    // Counts the pixels of one colour in character cell c of the first line. A cell is 8 by 10, so
    // 80 means the whole cell has that colour, and a sum of 80 for two colours means no third one
    // is present.
    auto cell = [&](int c, uint8_t colour) {
        int n = 0;
        for (int y = 100; y < 110; ++y)
            for (int x = 100 + 8 * c; x < 108 + 8 * c; ++x) n += px(x, y) == colour;
        return n;
    };
    EXPECT_GT(cell(0, 12), 0) << "A in light red";
    EXPECT_EQ(cell(0, 15) + cell(0, 12), 80) << "on white";
    EXPECT_GT(cell(1, 10), 0) << "B on light green";
    EXPECT_EQ(cell(2, 5), 80) << "two cells skipped keep what was there";
    EXPECT_EQ(cell(3, 5), 80);
    EXPECT_GT(cell(4, 12), 0) << "C after the skip";
    EXPECT_GT(cell(5, 12), 0) << "an unknown escape drops its two bytes only: x is drawn";
    EXPECT_GT(cell(6, 12), 0);
    EXPECT_EQ(cell(7, 5), 80) << "ESC B leaves the rest of the line";
    EXPECT_EQ(cell(9, 5), 80);
    EXPECT_EQ(px(100, 115), 15) << "the empty second line is cleared";
}

TEST_F(Lists, LongLinesAreCutAtTheWidth) {
    bgi::setfillstyle(bgi::SOLID_FILL, 5);
    bgi::bar(0, 0, 639, 479);
    // Twenty characters would reach x = 259, but a width of 10 ends at 179. The loops check the
    // columns the other ten would have covered.
    g_line = "WWWWWWWWWWWWWWWWWWWW";
    draw_list_lines(100, 100, 1, 0, 1, 10, fixed_line);
    for (int y = 95; y < 115; ++y)
        for (int x = 180; x < 260; ++x) ASSERT_EQ(px(x, y), 5) << x << "," << y;
    // The single-line function must keep to the same width, so the check is repeated after it.
    draw_list_line(100, 100, 1, 1, 1, 10, fixed_line);
    for (int y = 95; y < 115; ++y)
        for (int x = 180; x < 260; ++x) ASSERT_EQ(px(x, y), 5) << x << "," << y;
}

// --- the start-up's two questions ------------------------------------------------

using StartupBoxes = GuiTest;

TEST_F(StartupBoxes, OnlyContinuerGoesOnUnderWindows) {
    // Enter alone answers with the first button and gives 0, as Escape does. Tab has to move the
    // focus before Enter can give 1.
    keys({kTab, kEnter});
    EXPECT_EQ(windows_warning(), 1);
    keys({kEnter});
    EXPECT_EQ(windows_warning(), 0);
    keys({kEscape});
    EXPECT_EQ(windows_warning(), 0);
}

TEST_F(StartupBoxes, QuitWithoutCarrierAsksNothing) {
    // No key is queued, so a window that opened would be closed by feed()'s Escape and could leave
    // the screen as before. TearDown's check for starved input catches that case, which the
    // comparison of frames could miss.
    auto before = frame();
    quit_dialog();
    EXPECT_EQ(diff(before, frame()).count, 0);
}

}  // namespace
}  // namespace guitest
