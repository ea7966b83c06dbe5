// The games panel: the personal list, its preferred game, the directories the
// player gives, the server's withdrawal of a game, and what reaches the file
// and the line.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/lobby/game_report.h"
#include "client/lobby/lobby_actions.h"
#include "client/lobby/main_bar.h"
#include "tests/client/lobby/lobby_fixture.h"

namespace lobbytest {
namespace {

using guitest::kEnter;

// The helpers read the client's own lists, settings and button table, and the settings file in the
// test's directory. The client's windows run inside the call under test, so a test queues its keys
// first and gathers what the windows said in told, through on_event.
class GamesPanel : public LobbyTest {
  protected:
    // Selects the line of a game in the list shown.
    static void select(uint8_t id) {
        LISTBOX* games = shown_games_list();
        // A fatal assertion leaves only this function; the test that called it goes on with the
        // selection as it was.
        ASSERT_NE(games, nullptr);
        for (uint16_t i = 0; i < games->count; ++i) {
            if (games->entries[i] == id) {
                // selected counts the lines from 1, and 0 stands for no selection, so index i
                // becomes i + 1.
                games->selected = static_cast<int16_t>(i + 1);
                return;
            }
        }
        FAIL() << "game " << int{id} << " is not in the list shown";
    }
    // Copies the ids, so that the result compares with a vector and stays the same when the list
    // changes.
    static std::vector<uint8_t> personal_now() {
        return std::vector<uint8_t>(personal_ids(), personal_ids() + personal_count());
    }
    static std::string directory(uint8_t id) {
        // The directory sits in the catalogue row of the game, not in the personal list, and is
        // read up to its null byte.
        return reinterpret_cast<const char*>(catalogue_row(id) + ROW_DIRECTORY);
    }
    // Tells only that the file exists, not which call wrote it, so a test with several cases that
    // save has to delete it between them.
    bool saved() const { return std::filesystem::exists(dir() / "KORVANE.CFG"); }
    void make_directory(const std::string& name) const {
        std::filesystem::create_directories(dir() / name);
    }
    static std::string third_button() {
        // An entry of kind 0 ends the table. The button is found by its place because its label
        // changes with the list shown.
        for (BUTTON* b = main_button_table(); b->kind != 0; ++b) {
            if (b->x == 526 && b->y == 418) return b->label;
        }
        return "";
    }
    // Messages seen while windows were open.
    std::vector<std::string> told;
    void watch(std::initializer_list<const char*> messages) {
        // The handler keeps its own strings, since it runs long after the initializer list of this
        // call is gone.
        std::vector<std::string> m(messages.begin(), messages.end());
        on_event = [this, m](const Event&) {
            for (const std::string& s : m) {
                // A window can stay up over several events, so a message equal to the last one
                // noted is skipped: A, A, B, A is noted as A, B, A. Nothing empties told here; a
                // test with several parts clears it itself.
                if (shows(s.c_str()) && (told.empty() || told.back() != s)) told.push_back(s);
            }
        };
    }
};

struct RemoveCase {
    const char* name;
    uint8_t id;
    bool personal_shown;
    int16_t position;  // what personal_remove returns
    std::vector<uint8_t> after;
    // A position in the personal list, counted from 0, not a game id.
    uint8_t preferred_after;
};

TEST_F(GamesPanel, RemovingAGameKeepsThePreferredGameInsideTheList) {
    const RemoveCase cases[] = {
        {"one before the preferred", 3, true, 0, {8, 19}, 1},
        {"the preferred at the end", 19, true, 2, {3, 8}, 1},
        {"the preferred at the end, catalogue shown", 19, false, 2, {3, 8}, 1},
        {"one between", 8, true, 1, {3, 19}, 1},
        {"one not there", 5, true, -1, {3, 8, 19}, 2},
    };
    for (const RemoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir() / "KORVANE.CFG");
        personal({3, 8, 19});
        // Position 2 is game 19. Removing 3 leaves {8, 19} and the position moves to 1, still game
        // 19. Removing 19 leaves {3, 8}, where 2 would be past the end, so it falls to 1, game 8.
        config_set_byte(CFG_PREFERRED, 2);
        if (c.personal_shown) {
            show_personal_list();
        } else {
            show_catalogue();
        }
        // sent_frames hands over what was sent since its last call. Dropping the result here
        // leaves only the frames of the removal for the checks below.
        sent_frames();
        EXPECT_EQ(personal_remove(c.id), c.position);
        EXPECT_EQ(personal_now(), c.after);
        EXPECT_EQ(config_byte(CFG_PREFERRED), c.preferred_after);
        EXPECT_LT(config_byte(CFG_PREFERRED), personal_count());
        std::vector<Sent> got = sent_frames();
        if (c.position < 0) {
            EXPECT_FALSE(saved()) << "nothing changed, nothing is written";
            EXPECT_TRUE(got.empty());
        } else {
            EXPECT_TRUE(saved());
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].type, 0xC1);
            // Byte 1 of the report is the number of games and byte 2 the preferred position; the
            // first id follows at byte 3.
            EXPECT_EQ(got[0].payload[1], c.after.size());
            EXPECT_EQ(got[0].payload[2], c.preferred_after);
        }
    }
}

TEST_F(GamesPanel, RemovingOffLineSendsNoReport) {
    personal({3, 8});
    set_status(kStatusIdle);
    sent_frames();
    EXPECT_EQ(personal_remove(8), 1);
    // Only the report depends on the line: the list and the file change off line too.
    EXPECT_TRUE(sent_frames().empty());
    EXPECT_TRUE(saved());
}

TEST_F(GamesPanel, AddingAGameStoresItsDirectoryAndReportsIt) {
    // The directory has to exist before the form is filled in, because the client refuses one it
    // can't find. The drive C: of the client is the test's own directory.
    make_directory("GAMES/DOOM2");
    show_catalogue();
    select(3);
    sent_frames();
    text("C:\\GAMES\\DOOM2");
    // The keys are queued before the call because add_game reads them while its form is open and
    // returns only afterwards.
    keys({kEnter, kEnter});
    add_game();
    EXPECT_EQ(personal_now(), (std::vector<uint8_t>{3}));
    EXPECT_EQ(directory(3), "C:\\GAMES\\DOOM2");
    EXPECT_TRUE(saved());
    std::vector<Sent> got = sent_frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 0xC1);
    EXPECT_EQ(got[0].payload[1], 1);
    EXPECT_EQ(got[0].payload[3], 3);

    // What was saved comes back at the next start.
    personal({});
    // The list in memory has just been emptied, so game 3 can only come back from the file.
    config_load();
    EXPECT_EQ(personal_now(), (std::vector<uint8_t>{3}));
    EXPECT_EQ(directory(3), "C:\\GAMES\\DOOM2");

    // The same game again: a new directory, no second entry, no report.
    make_directory("DOOM2");
    show_catalogue();
    select(3);
    // To the end of the field, back over the old directory, the new one.
    events({key_event(256 + 0x4F)});
    // The old directory has 14 characters, so 20 backspaces clear the field with some to spare.
    for (int i = 0; i < 20; ++i) events({key_event(8)});
    for (char k : std::string("C:\\DOOM2\r\r")) events({key_event(static_cast<uint8_t>(k))});
    add_game();
    EXPECT_EQ(personal_now(), (std::vector<uint8_t>{3}));
    EXPECT_EQ(directory(3), "C:\\DOOM2");
    EXPECT_TRUE(sent_frames().empty());
}

TEST_F(GamesPanel, AGameThatCannotBeAddedIsLeftAlone) {
    struct Case {
        const char* name;
        std::vector<uint8_t> personal;
        bool select;
        std::string typed;  // scripted keys, each a character
        const char* message;
    };
    std::vector<uint8_t> full;
    // Thirty games fill the list. Game 31, selected below, is not among them, so it is refused for
    // want of room; a game already listed would only have its directory changed.
    for (uint8_t id = 1; id <= 30; ++id) full.push_back(id);
    const Case cases[] = {
        {"no title selected", {}, false, "\r", "S\x82lectionnez un titre de jeu auparavant"},
        {"a full list", full, true, "\r", "Ajout impossible: liste pleine"},
        {"a directory that does not exist",
         {},
         true,
         "C:\\X\r\r\r",
         "Le r\x82pertoire C:\\X n'existe pas"},
        {"the form abandoned", {}, true, "\x1b", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        personal(c.personal);
        show_catalogue();
        // The selection belongs to the client's list and outlives a case, so each case starts by
        // clearing it.
        catalogue_list()->selected = 0;
        if (c.select) select(31);
        told.clear();
        watch({"S\x82lectionnez un titre de jeu auparavant", "Ajout impossible: liste pleine",
               "Le r\x82pertoire C:\\X n'existe pas"});
        for (char k : c.typed) events({key_event(static_cast<uint8_t>(k))});
        sent_frames();
        add_game();
        EXPECT_EQ(personal_now(), c.personal);
        EXPECT_EQ(directory(31), "");
        EXPECT_FALSE(saved());
        EXPECT_TRUE(sent_frames().empty());
        if (c.message) {
            EXPECT_EQ(told, (std::vector<std::string>{c.message}));
        } else {
            EXPECT_TRUE(told.empty());
        }
    }
}

TEST_F(GamesPanel, ThePreferredGame) {
    personal({3, 8, 19});
    show_personal_list();
    select(19);
    sent_frames();
    mark_preferred_game();
    // The setting keeps the position in the list, 2, while the frame carries the id of the game,
    // 19.
    EXPECT_EQ(config_byte(CFG_PREFERRED), 2);
    EXPECT_TRUE(saved());
    std::vector<Sent> got = sent_frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 0xC2);
    EXPECT_EQ(got[0].payload, (std::vector<uint8_t>{19}));
    // Its line carries the colour of the preferred game.
    EXPECT_EQ(line_of(personal_list(), 3).substr(0, 3),
              "\x1b"
              "E,");
    EXPECT_EQ(line_of(personal_list(), 1).substr(0, 6), "Doom 2");

    // Off line the choice is kept and nothing is sent.
    set_status(kStatusIdle);
    sent_frames();
    select(8);
    mark_preferred_game();
    EXPECT_EQ(config_byte(CFG_PREFERRED), 1);
    EXPECT_TRUE(sent_frames().empty());

    // A game not in the list.
    show_catalogue();
    select(4);
    told.clear();
    watch({"Ajoutez d'abord ce jeu \x85 votre liste"});
    // This Enter is for the message that mark_preferred_game opens; without it queued, the window
    // would have no key to close it.
    events({key_event(KEY_ENTER)});
    mark_preferred_game();
    EXPECT_EQ(told, (std::vector<std::string>{"Ajoutez d'abord ce jeu \x85 votre liste"}));
    EXPECT_EQ(config_byte(CFG_PREFERRED), 1);
}

TEST_F(GamesPanel, TheThirdButtonRemovesOnlyFromThePersonalList) {
    personal({3, 8});
    show_catalogue();
    EXPECT_EQ(third_button(), "Ajouter");
    EXPECT_TRUE(shows("Liste des jeux support\x82s"));
    // Makes the catalogue the active list first, so that the check below shows the switch moving
    // it along with the panel.
    set_active_list(catalogue_list());
    show_own_games();
    EXPECT_EQ(shown_games_list(), personal_list());
    EXPECT_EQ(active_list(), personal_list()) << "clicks on the panel reach the list it shows";
    EXPECT_EQ(third_button(), "Supprim");
    EXPECT_TRUE(shows("Liste de vos jeux"));
    select(3);
    sent_frames();
    remove_game();
    EXPECT_EQ(personal_now(), (std::vector<uint8_t>{8}));
    EXPECT_EQ(shown_games_list(), personal_list());
    EXPECT_TRUE(shows("Heretic"));
    EXPECT_FALSE(shows("Doom 2"));

    // With the catalogue shown the action does nothing.
    show_supported_games();
    EXPECT_EQ(shown_games_list(), catalogue_list());
    select(8);
    // Game 8 is in the personal list as well, so it is the list shown, not the game selected, that
    // makes this do nothing.
    remove_game();
    EXPECT_EQ(personal_now(), (std::vector<uint8_t>{8}));
}

TEST_F(GamesPanel, AWithdrawnGameLeavesBothListsAndKeepsItsRow) {
    personal({3, 8});
    std::strcpy(reinterpret_cast<char*>(catalogue_row(3) + ROW_DIRECTORY), "C:\\DOOM2");
    show_personal_list();
    sent_frames();
    command(0xE6, {3});
    EXPECT_EQ(catalogue_count(), CATALOGUE_BUILTIN_ROWS - 1);
    for (uint16_t i = 0; i < catalogue_count(); ++i) EXPECT_NE(catalogue_id(i), 3);
    EXPECT_EQ(personal_now(), (std::vector<uint8_t>{8}));
    // The personal list was on the panel before the command; the withdrawal brings the catalogue
    // back.
    EXPECT_EQ(shown_games_list(), catalogue_list());
    EXPECT_TRUE(shows("Liste des jeux support\x82s"));
    std::vector<Sent> got = sent_frames();
    ASSERT_EQ(got.size(), 1u);
    // The report goes out because the personal list lost a game too, not only the catalogue.
    EXPECT_EQ(got[0].type, 0xC1);

    // Offered again, it is a new id and takes the directory its row carries.
    uint8_t row[CATALOGUE_ROW_SIZE];
    // Built-in rows are counted from 0, so 2 is the third row. The assertion below stops the test
    // if that row is not game 3.
    catalogue_builtin_row(2, row);
    ASSERT_EQ(row[ROW_ID], 3);
    std::strcpy(reinterpret_cast<char*>(row + ROW_DIRECTORY), "D:\\JEUX");
    command(0xE5, std::vector<uint8_t>(row, row + CATALOGUE_ROW_SIZE));
    EXPECT_EQ(catalogue_count(), CATALOGUE_BUILTIN_ROWS);
    EXPECT_EQ(directory(3), "D:\\JEUX");

    // A game that was never listed changes nothing.
    command(0xE6, {200});
    EXPECT_EQ(catalogue_count(), CATALOGUE_BUILTIN_ROWS);
    EXPECT_EQ(personal_now(), (std::vector<uint8_t>{8}));
}

TEST_F(GamesPanel, IdsWithoutARowShowEmptyNamesAndCannotBeAdded) {
    // As a damaged settings file or a player's record may bring them.
    personal({255, 0, 3});
    EXPECT_EQ(line_of(personal_list(), 1),
              "\x1b"
              "E," +
                  std::string(30, ' '));
    EXPECT_EQ(line_of(personal_list(), 2), std::string(30, ' '));
    show_personal_list();
    for (int16_t line : {1, 2}) {
        personal_list()->selected = line;
        add_game();  // no form opens
    }
    EXPECT_EQ(personal_now(), (std::vector<uint8_t>{255, 0, 3}));
    std::vector<uint8_t> report(600);
    const uint16_t n = game_report_build(report.data(), static_cast<uint16_t>(report.size()));
    ASSERT_GE(n, 9u);
    // The id is reported as it stands in the list, even without a row; the byte after it is its
    // server mark.
    EXPECT_EQ(report[3], 255);
    EXPECT_EQ(report[4], 0) << "no row, no server mark";
}

TEST_F(GamesPanel, TheScrollButtonsMoveTheShownList) {
    show_catalogue();
    EXPECT_EQ(catalogue_list()->top, 1);
    games_scroll_down();
    EXPECT_EQ(catalogue_list()->top, 2);
    games_scroll_up();
    // The first step goes back from 2 to 1; the second finds the list at its top and leaves it
    // there.
    games_scroll_up();
    EXPECT_EQ(catalogue_list()->top, 1);
}

}  // namespace
}  // namespace lobbytest
