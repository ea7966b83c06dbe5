// The menu bar and its four menus.
#include <gtest/gtest.h>

#include "client/app/main_menus.h"
#include "pc/api/bgi.h"
#include "pc/cp437.h"
#include "tests/client/gui/gui_fixture.h"

namespace guitest {
namespace {

// Counts how often each item ran, indexed by MENU::current. That number starts at 1 while items[]
// starts at 0, so items[2] is counted in slot 3.
int g_runs[8] = {};
// Stands in for an item's action. It reads m->current, so the menu must have set the chosen item
// before it calls the action.
void record(MENU* m) {
    ++g_runs[m->current];
}

class Menus : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        bgi::setfillstyle(bgi::SOLID_FILL, 7);
        bgi::bar(0, 0, 639, 479);
        install_main_menus();
        // The counters are global and would otherwise carry runs over from one test to the next.
        for (int& r : g_runs) r = 0;
    }
    // Offers the key to the bar first, and to the open menu only if the bar returns 0. A positive
    // result is the title opened or the item run, a negative one the item now highlighted. Since 2
    // can mean either a title or an item, the tests also look at open_menu_number() or g_runs.
    static int16_t key(uint16_t code) {
        Event e = key_event(code);
        int16_t r = menu_bar_event(&e);
        return r ? r : menu_event(&e);
    }
    static int16_t click(uint16_t type, int16_t x, int16_t y) {
        Event e = mouse(type, x, y);
        int16_t r = menu_bar_event(&e);
        return r ? r : menu_event(&e);
    }
    static int open_menu_number() {
        for (int16_t i = 0; i < 4; ++i) {
            if (main_menu(i)->open) return i + 1;
        }
        return 0;
    }
};

TEST_F(Menus, KeysAndDropDownsFollowTheirTexts) {
    EXPECT_EQ(main_menu(0)->key, 287);
    EXPECT_EQ(main_menu(1)->key, 292);
    EXPECT_EQ(main_menu(2)->key, 302);
    EXPECT_EQ(main_menu(3)->key, 286);
    const MENU* s = main_menu(0);
    EXPECT_EQ(s->count, 2);
    EXPECT_EQ(s->x1, 1);
    EXPECT_EQ(s->y1, 15);
    // Each character is 8 pixels wide: 1 + 176 + 19 = 196.
    EXPECT_EQ(s->x2, 1 + 8 * 22 + 19) << "the longest item, 22 characters, and its margins";
    EXPECT_EQ(s->y2, 44);
    EXPECT_EQ(main_menu(2)->items[5].key, 'H') << "\"Choix du serveur\" by its 'h'";
}

TEST_F(Menus, BarWithTheJeuxMenuOpen) {
    EXPECT_EQ(key(KEY_ALT_J), 2);
    EXPECT_EQ(open_menu_number(), 2);
    expect_golden("gui_menu_open", frame());
}

TEST_F(Menus, RightAndLeftWalkTheBarAndWrap) {
    // Alt+A opens menu 4, the last, so the first Right wraps to 1 and the first Left wraps back to
    // 4. Shift+Tab then steps like Left and Tab like Right.
    key(KEY_ALT_A);
    EXPECT_EQ(key(KEY_RIGHT), 1);
    EXPECT_EQ(open_menu_number(), 1);
    EXPECT_EQ(key(KEY_LEFT), 4);
    EXPECT_EQ(key(KEY_LEFT), 3);
    EXPECT_EQ(key(KEY_SHIFT_TAB), 2);
    EXPECT_EQ(key(KEY_TAB), 3);
}

TEST_F(Menus, ALetterRunsTheFirstItemWithThatHotLetter) {
    MENU* games = main_menu(1);
    for (int i = 0; i < 5; ++i) games->items[i].action = record;
    key(KEY_ALT_J);
    EXPECT_EQ(key('l'), 3);
    EXPECT_EQ(g_runs[3], 1) << "\"Liste des jeux supportés\" ran";
    EXPECT_EQ(open_menu_number(), 0) << "the menu closed before the action";
    key(KEY_ALT_J);
    EXPECT_EQ(games->current, 3) << "the highlight is kept between openings";
    // Taken just before the key, so that only the beep for 'z' is counted. No item has that
    // letter: the highlight stays on 3 and the menu stays open.
    uint64_t t0 = now_ns();
    EXPECT_EQ(key('z'), -3);
    EXPECT_EQ(beeps_since(t0), 1);
    EXPECT_EQ(open_menu_number(), 2);
    EXPECT_EQ(key(KEY_DOWN), -4);
    EXPECT_EQ(key(KEY_DOWN), -5);
    // The fifth item is the last, so Down wraps to 1 and the next Up wraps back to 5.
    EXPECT_EQ(key(KEY_DOWN), -1);
    EXPECT_EQ(key(KEY_UP), -5);
    EXPECT_EQ(key(KEY_ENTER), 5);
    EXPECT_EQ(g_runs[5], 1);
}

TEST_F(Menus, ConfigurationLettersCAndH) {
    MENU* c = main_menu(2);
    for (int i = 0; i < 8; ++i) c->items[i].action = record;
    key(KEY_ALT_C);
    EXPECT_EQ(key('c'), 4);
    // Running an item closed the menu, so it has to be opened again. "Choix du serveur" starts
    // with a C but answers to 'h', which leaves 'c' to item 4.
    key(KEY_ALT_C);
    EXPECT_EQ(key('h'), 6);
}

TEST_F(Menus, ClosingPutsTheScreenBack) {
    auto before = frame();
    key(KEY_ALT_S);
    // Shows that the menu really drew something; without this the comparison after closing could
    // pass on a screen that never changed.
    EXPECT_GT(diff(before, frame()).count, 0);
    close_menus();
    EXPECT_EQ(diff(before, frame()).count, 0);
}

TEST_F(Menus, DraggingOffTheDropDownAndReleasingRunsNothing) {
    MENU* s = main_menu(0);
    s->items[0].action = record;
    s->items[1].action = record;
    auto before = frame();
    // The drop-down covers y 15 to 44: y 20 falls on the first item and y 38 on the second. At
    // (400, 300) the pointer is outside, and the highlight stays on 2.
    EXPECT_EQ(click(EV_LEFT_PRESS, 10, 5), 1);
    EXPECT_EQ(click(EV_LEFT_HELD, 30, 20), -1);
    EXPECT_EQ(click(EV_LEFT_HELD, 30, 38), -2);
    EXPECT_EQ(click(EV_LEFT_HELD, 400, 300), -2) << "dragging outside keeps it open";
    EXPECT_EQ(open_menu_number(), 1);
    EXPECT_EQ(click(EV_LEFT_RELEASE, 400, 300), 0);
    EXPECT_EQ(open_menu_number(), 0);
    EXPECT_EQ(g_runs[1] + g_runs[2], 0);
    EXPECT_EQ(diff(before, frame()).count, 0);
    // A second gesture, click then click: y 8 is above the drop-down, so the release on the title
    // leaves the menu open and the later release on item 2 runs it.
    click(EV_LEFT_PRESS, 10, 5);
    EXPECT_EQ(click(EV_LEFT_RELEASE, 30, 8), 1) << "releasing on the title keeps it open";
    EXPECT_EQ(click(EV_LEFT_RELEASE, 30, 38), 2);
    EXPECT_EQ(g_runs[2], 1);
}

TEST_F(Menus, GreyTitlesWhileAWindowIsOpen) {
    grey_menu_titles();
    // "Système" text at (5, 4) is drawn in light grey on white.
    int grey = 0, black = 0;
    // Seven characters of 8 pixels fill x 5 to 60 and y 4 to 11. The underline of the hot letter
    // lies lower, at y 13, and is checked separately.
    for (int y = 4; y < 12; ++y) {
        for (int x = 5; x < 61; ++x) {
            grey += px(x, y) == 7;
            black += px(x, y) == 0;
        }
    }
    EXPECT_GT(grey, 0);
    EXPECT_EQ(black, 0);
    draw_menu_titles();
    EXPECT_EQ(px(5 + 4, 13), 0) << "the hot letter is underlined again in black";
}

}  // namespace
}  // namespace guitest
