// reset_client_state() puts every unit back as the program loads it: one
// fixture leaves a unit's state changed, the next one, on a fresh machine, must
// find it as loaded. Both run in turn inside one test, since CTest gives each
// test a process of its own.
#include <gtest/gtest.h>

#include "client/core/countdown.h"
#include "client/core/events.h"
#include "client/core/windows_indicator.h"
#include "client/gui/draw.h"
#include "client/gui/listbox.h"
#include "client/lobby/lobby.h"
#include "client/lobby/lobby_actions.h"
#include "client/lobby/lobby_lists.h"
#include "client/lobby/page_buttons.h"
#include "client/serial/busy_panel.h"
#include "tests/client/lobby/lobby_fixture.h"

namespace {

// A lobby fixture run by hand, so that two can follow each other in one test.
class Turn : public lobbytest::LobbyTest {
  public:
    void begin() { SetUp(); }
    void end() { TearDown(); }
    void TestBody() override {}
};

struct StateRow {
    const char* unit;
    void (*change)();
    bool (*as_loaded)();
};

const uint8_t kGame = 3;

const StateRow kRows[] = {
    {"page_buttons", [] { page_button_define("\n\x1F\x45\x41Suite:SUITE\r"); },
     [] { return page_button_count() == 0; }},
    {"countdown", [] { timeout_arm(1000); }, [] { return timeout_armed() == 0; }},
    {"windows_indicator", [] { set_windows_indicator(0x8003); },
     [] { return windows_indicator() == 0; }},
    {"listbox", [] { set_active_list(players_list()); }, [] { return active_list() == nullptr; }},
    {"lobby", [] { show_on_line(); }, [] { return indicator_on_line() == 0; }},
    {"busy_panel", [] { busy_panel_show("Identification en cours ..."); },
     [] { return busy_panel_open() == 0; }},
    {"lobby_actions", [] { list_put(player_games_list(), &kGame); },
     [] { return player_games_list()->count == 0; }},
    {"lobby_lists", [] { set_players_filter(kGame); },
     [] { return players_filter() == FILTER_ALL; }},
    {"draw", [] { set_focus_pattern(0x3333); }, [] { return get_focus_pattern() == 0; }},
    {"events", [] { set_line_mode(1); }, [] { return line_mode() == 0; }},
};

TEST(ClientReset, TheNextFixtureFindsEveryUnitAsLoaded) {
    for (const StateRow& row : kRows) {
        SCOPED_TRACE(row.unit);
        {
            Turn first;
            first.begin();
            row.change();
            EXPECT_FALSE(row.as_loaded()) << "the change left no trace to reset";
            first.end();
        }
        Turn next;
        next.begin();
        EXPECT_TRUE(row.as_loaded()) << "the state of the fixture before came through";
        next.end();
    }
}

}  // namespace
