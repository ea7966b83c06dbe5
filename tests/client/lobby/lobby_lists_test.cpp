// The connected players and the arenas: what the lists keep, how the players
// filter chooses and writes its lines, the selections, and the lobby drawn.
#include <gtest/gtest.h>

#include "client/gui/buttons.h"
#include "client/lobby/lobby_actions.h"
#include "tests/client/lobby/lobby_fixture.h"

namespace lobbytest {
namespace {

using PlayersList = LobbyTest;
using ArenasList = LobbyTest;

const uint8_t* entry(const LISTBOX* list, int n) {
    return list->entries + static_cast<size_t>(n) * list->entry_size;
}

// The colours are three characters: escape, E and a colour character. The literal is split so that
// the \x escape does not take in the E as another hex digit.
std::string grey() {
    return "\x1b"
           "E'";
}
std::string red() {
    return "\x1b"
           "E,";
}
std::string green() {
    return "\x1b"
           "E*";
}
// n must be at least the length of s: the subtraction is unsigned, and a longer s would ask for a
// huge number of blanks.
std::string pad(const std::string& s, size_t n) {
    return s + std::string(n - s.size(), ' ');
}

TEST_F(PlayersList, APlayerIsStoredWithItsPreferredGameFirst) {
    command(0xE2, player("alice", 1, {5, 9, 12, 7}, 3));
    const uint8_t* p = entry(connected_list(), 0);
    // The preferred game changes places with the first one: position 3 of {5, 9, 12, 7} gives {7,
    // 9, 12, 5}. The others don't shift, and the stored position becomes 0 to match.
    EXPECT_EQ(std::vector<uint8_t>(p + PLAYER_GAMES, p + PLAYER_GAMES + 4),
              (std::vector<uint8_t>{7, 9, 12, 5}));
    EXPECT_EQ(p[PLAYER_PREFERRED], 0);

    // A preferred position past the games brings nothing forward.
    command(0xE2, player("bob", 2, {5, 9}, 20));
    // With two games, position 20 points at none of them, so the order received is kept.
    p = entry(connected_list(), 1);
    EXPECT_EQ(p[PLAYER_GAMES], 5);
    EXPECT_EQ(p[PLAYER_GAMES + 1], 9);
}

TEST_F(PlayersList, TheSamePseudonymReplacesItsEntryInPlace) {
    command(0xE2, player("alice", 1, {3}));
    command(0xE2, player("bob", 2, {3}));
    command(0xE2, player("carol", 3, {3}));
    command(0xE2, player("bob", 22, {4}));
    ASSERT_EQ(connected_list()->count, 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(entry(connected_list(), 1)), "bob");
    // The entry keeps its place in the list but takes the new number, so 22 finds it and 2 no
    // longer finds anyone.
    EXPECT_EQ(find_player(22), entry(connected_list(), 1));
    EXPECT_EQ(find_player(2), nullptr);
    // The length of 7 is given so that the null byte ending the pseudonym goes into the command.
    command(0xE3, bytes(std::string("nobody\0", 7)));
    EXPECT_EQ(connected_list()->count, 3) << "an unknown pseudonym changes nothing";
}

TEST_F(PlayersList, AFullListRefusesTheNextPlayerAndArena) {
    for (uint16_t i = 0; i < MAX_PLAYERS; ++i)
        command(0xE2, player("p" + std::to_string(i), i, {3}));
    command(0xE2, player("late", 500, {3}));
    EXPECT_EQ(connected_list()->count, MAX_PLAYERS);
    EXPECT_EQ(find_player(500), nullptr);
    // The pseudonym p7 already has an entry, so replacing it needs no free place and works in a
    // full list.
    command(0xE2, player("p7", 700, {4}));
    EXPECT_NE(find_player(700), nullptr) << "a known pseudonym is still replaced";

    // i is a uint8_t, so this loop ends only while MAX_ARENAS is below 255. Arena 200 in turn must
    // be above MAX_ARENAS to count as a new one.
    for (uint8_t i = 1; i <= MAX_ARENAS; ++i) command(0xED, arena(i, 3, 4, {1}));
    command(0xED, arena(200, 3, 4, {1}));
    EXPECT_EQ(arenas_list()->count, MAX_ARENAS);
}

TEST_F(PlayersList, NothingShowsBeforeTheRefreshCommand) {
    command(0xE2, player("alice", 1, {3}));
    // The first command only changes the list; the panel keeps its old picture until 0xE4 draws it
    // again.
    EXPECT_FALSE(shows("alice"));
    command(0xE4);
    EXPECT_TRUE(shows("alice"));
    EXPECT_TRUE(shows("Doom 2"));
}

TEST_F(PlayersList, EachFilterWritesItsGameInItsColour) {
    personal({6, 4});
    command(0xE2, player("alice", 1, {9, 4, 6}));  // preferred 9, outside the personal list
    command(0xE2, player("bob", 2, {4, 3}));       // preferred 4, in it
    command(0xE2, player("carol", 3, {3}, 0, 2));  // greyed
    command(0xE2, player("dan", 4, {19}));         // no game of the personal list

    struct Case {
        // FILTER_ALL, FILTER_OPPONENTS or the id of a game.
        int16_t filter;
        std::vector<std::string> lines;
    };
    // Each line is a pseudonym over 15 columns, a blank and a game over 19. Red marks the player's
    // preferred game and green one that the player owns but does not prefer. A greyed player has
    // one colour at the start of the line and none before the game.
    const std::vector<Case> cases = {
        {FILTER_ALL,
         {pad("alice", 15) + " " + red() + pad("Rise of the Triad", 19),
          pad("bob", 15) + " " + red() + pad("Hexen", 19),
          grey() + pad("carol", 15) + " " + pad("Doom 2", 19),
          pad("dan", 15) + " " + red() + pad("Quake", 19)}},
        // Listed once, with game 4: the later personal entry that alice owns.
        {FILTER_OPPONENTS,
         {pad("alice", 15) + " " + green() + pad("Hexen", 19),
          pad("bob", 15) + " " + red() + pad("Hexen", 19)}},
        {3,
         {pad("bob", 15) + " " + green() + pad("Doom 2", 19),
          grey() + pad("carol", 15) + " " + pad("Doom 2", 19)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        set_players_filter(c.filter);
        ASSERT_EQ(refresh_players(), static_cast<int16_t>(c.lines.size()));
        LISTBOX* shown = players_list();
        // Without a filter the panel shows the connected list itself; with one it shows a second
        // list, filled with the players that match.
        EXPECT_EQ(shown, c.filter == FILTER_ALL ? connected_list() : filtered_list());
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(line_of(shown, static_cast<int16_t>(i + 1)), c.lines[i]);
        // A line past the end gives an empty string, so this also proves that nobody was listed
        // beyond those expected.
        EXPECT_EQ(line_of(shown, static_cast<int16_t>(c.lines.size() + 1)), "");
    }
}

TEST_F(PlayersList, AFilterThatFindsNobodyLeavesThePanelAsItWas) {
    command(0xE2, player("alice", 1, {3}));
    command(0xE4);
    // Taken once the list is drawn, to show that a filter without a match does not touch the
    // screen at all.
    const auto before = frame();
    set_players_filter(19);
    EXPECT_EQ(refresh_players(), 0);
    EXPECT_EQ(players_filter(), FILTER_ALL) << "the previous filter is back";
    EXPECT_EQ(players_list(), connected_list());
    EXPECT_EQ(diff(before, frame()).count, 0);

    // From a filtered list too: the list object that was shown comes back.
    set_players_filter(3);
    ASSERT_EQ(refresh_players(), 1);
    // Set by hand: if the failed filter below emptied or rebuilt the filtered list, this selection
    // would not survive.
    filtered_list()->selected = 1;
    set_players_filter(19);
    EXPECT_EQ(refresh_players(), 0);
    EXPECT_EQ(players_filter(), 3);
    EXPECT_EQ(players_list(), filtered_list());
    EXPECT_EQ(filtered_list()->count, 1);
    EXPECT_EQ(filtered_list()->selected, 1);
}

TEST_F(PlayersList, TheFilterButtonsAndTheirMessages) {
    command(0xE2, player("alice", 1, {3}));
    // Alice owns only game 3, so a personal list of game 19 alone leaves no possible opponent.
    personal({19});
    std::vector<std::string> told;
    on_event = [&](const Event&) {
        for (const char* m : {"Aucun connect\x82 ne dispose de l'un de vos jeux",
                              "Aucun connect\x82 ne dispose de ce jeu",
                              "S\x82lectionnez un titre de jeu auparavant"}) {
            // Unlike a note of distinct messages, this adds one at each event that shows it. The
            // checks for exactly one entry therefore rely on a single queued Enter per message.
            if (shows(m)) told.push_back(m);
        }
    };
    events({key_event(KEY_ENTER)});
    show_possible_opponents();
    EXPECT_EQ(told, (std::vector<std::string>{"Aucun connect\x82 ne dispose de l'un de vos jeux"}));

    told.clear();
    show_catalogue();
    events({key_event(KEY_ENTER)});
    show_game_owners();
    EXPECT_EQ(told, (std::vector<std::string>{"S\x82lectionnez un titre de jeu auparavant"}));

    told.clear();
    catalogue_list()->selected = 1;  // "Blood demo 0.99c"
    events({key_event(KEY_ENTER)});
    show_game_owners();
    EXPECT_EQ(told, (std::vector<std::string>{"Aucun connect\x82 ne dispose de ce jeu"}));

    // Doom 2 is owned.
    for (int16_t i = 1; i <= static_cast<int16_t>(catalogue_count()); ++i)
        if (catalogue_id(static_cast<uint16_t>(i - 1)) == 3) catalogue_list()->selected = i;
    show_game_owners();
    EXPECT_EQ(players_filter(), 3);
    EXPECT_EQ(players_list()->count, 1);
    EXPECT_EQ(players_previous_filter(), FILTER_ALL);

    // Refused for want of the carrier, the button has still remembered the filter.
    set_status(kStatusIdle);
    // The call below opens a message off line as well, and this Enter closes it.
    events({key_event(KEY_ENTER)});
    show_possible_opponents();
    EXPECT_EQ(players_filter(), 3);
    EXPECT_EQ(players_previous_filter(), 3);
    set_status(kStatusCall);
    sent_frames();

    show_all_players();
    EXPECT_EQ(players_filter(), FILTER_ALL);
    // The filter in force before this button was 3, so 3 is what it remembers, as the refused
    // button did.
    EXPECT_EQ(players_previous_filter(), 3);
    std::vector<Sent> got = sent_frames();
    ASSERT_EQ(got.size(), 1u);
    // Showing all players also asks the server for the list again, with a 0xC0 frame.
    EXPECT_EQ(got[0].type, 0xC0);
}

TEST_F(PlayersList, AllPlayersIsAskedForEvenOffLine) {
    set_status(kStatusIdle);
    show_all_players();
    std::vector<Sent> got = sent_frames();
    // Off line, the opponents button is refused with a message; this one still sends its request.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 0xC0);
}

TEST_F(PlayersList, TheSelectedPlayerOrWhyThereIsNone) {
    command(0xE2, player("alice", 1, {3}));
    command(0xE4);
    std::string told;
    on_event = [&](const Event&) {
        for (const char* m :
             {"Connectez-vous auparavant", "S\x82lectionnez un connect\x82 auparavant"}) {
            // Keeps only the last message seen, so it has to be cleared before another message is
            // expected.
            if (shows(m)) told = m;
        }
    };
    events({key_event(KEY_ENTER)});
    EXPECT_EQ(selected_player(), nullptr);
    EXPECT_EQ(told, "S\x82lectionnez un connect\x82 auparavant");

    players_list()->selected = 1;
    EXPECT_EQ(selected_player(), entry(connected_list(), 0));

    // The selection made above is still there, so the null result shows that the state of the line
    // decides before the selection does.
    set_status(kStatusIdle);
    told.clear();
    events({key_event(KEY_ENTER)});
    EXPECT_EQ(selected_player(), nullptr);
    EXPECT_EQ(told, "Connectez-vous auparavant");
}

TEST_F(ArenasList, ArenaLinesNameTheGameTheMasterAndTheSeats) {
    command(0xE2, player("alice", 1, {3}));
    command(0xED, arena(1, 3, 4, {1, 2}));     // public
    command(0xED, arena(2, 4, 8, {1}, 1));     // private
    command(0xED, arena(3, 3, 2, {9}, 0, 1));  // greyed, master not connected
    const std::string black =
        "\x1b"
        "E ";
    const std::string white =
        "\x1b"
        "E/";
    LISTBOX* list = arenas_list();
    // A line is the game over 19 columns, the master over 15, then the players present and the
    // seats. Arena 1 has players 1 and 2 of 4, hence 2/4, and its master is the first of them,
    // alice. The master's colour is black for a public arena and green for a private one.
    EXPECT_EQ(line_of(list, 1),
              red() + pad("Doom 2", 19) + " " + black + pad("alice", 15) + " 2/4");
    EXPECT_EQ(line_of(list, 2),
              red() + pad("Hexen", 19) + " " + green() + pad("alice", 15) + " 1/8");
    // Player 9 is not connected, so 15 blanks hold the place of the master and the seats stay in
    // their column. Grey is set once for the whole line.
    EXPECT_EQ(line_of(list, 3), grey() + pad("Doom 2", 19) + " " + pad("", 15) + " 1/2");
    EXPECT_EQ(line_of(list, 4), "");
    list->selected = 1;
    // Selecting the line of a public arena changes only the colour of the master, from black to
    // white.
    EXPECT_EQ(line_of(list, 1),
              red() + pad("Doom 2", 19) + " " + white + pad("alice", 15) + " 2/4");
}

TEST_F(ArenasList, RemovingTheLastSelectedArenaSelectsTheNewLast) {
    for (uint8_t id = 1; id <= 3; ++id) command(0xED, arena(id, 3, 4, {1}));
    arenas_list()->selected = 3;
    command(0xEE, {3});
    EXPECT_EQ(arenas_list()->count, 2);
    EXPECT_EQ(arenas_list()->selected, 2);
    command(0xEE, {77});
    EXPECT_EQ(arenas_list()->count, 2) << "an unknown arena changes nothing";
}

TEST_F(ArenasList, TheArenaToActOn) {
    std::string told;
    on_event = [&](const Event&) {
        for (const char* m :
             {"Il n'y a pas d'ar\x8Ane de jeu", "S\x82lectionnez une ar\x8Ane auparavant"})
            if (shows(m)) told = m;
    };
    events({key_event(KEY_ENTER)});
    EXPECT_EQ(selected_arena(), nullptr);
    EXPECT_EQ(told, "Il n'y a pas d'ar\x8Ane de jeu");

    command(0xED, arena(1, 3, 4, {1}));
    // A lone arena is taken without a selection. With none at all, or with two and no selection,
    // the result is null and a message says which it is.
    EXPECT_EQ(selected_arena(), entry(arenas_list(), 0)) << "the only arena, unselected";

    command(0xED, arena(2, 3, 4, {1}));
    // Cleared so that the message of the empty list can't pass for the one expected here.
    told.clear();
    events({key_event(KEY_ENTER)});
    EXPECT_EQ(selected_arena(), nullptr);
    EXPECT_EQ(told, "S\x82lectionnez une ar\x8Ane auparavant");
    arenas_list()->selected = 2;
    EXPECT_EQ(selected_arena(), entry(arenas_list(), 1));
}

TEST_F(ArenasList, TheLobbyWithPlayersAndArenas) {
    personal({3, 19});
    show_on_line();
    command(0xE2, player("alice", 1, {3, 19}));
    // Position 1 of {4, 3} makes game 3 bob's preferred one, although it is sent second.
    command(0xE2, player("bob", 2, {4, 3}, 1));
    command(0xE2, player("carol", 3, {19}, 0, 2));
    command(0xE4);
    command(0xED, arena(1, 3, 4, {1, 2}));
    command(0xED, arena(2, 19, 4, {2}, 1));
    command(0xED, arena(3, 4, 2, {3}, 0, 1));
    // Selected before the last command and the comparison, so that the picture holds a selected
    // line beside a private arena and a greyed one.
    arenas_list()->selected = 1;
    command(0xEF);
    expect_golden("lobby_players_arenas", frame());
}

}  // namespace
}  // namespace lobbytest
