// The player's actions on the lobby: private messages, details, invitations
// with their candidate arenas, creating, entering, leaving and starting
// arenas, and the refusals that send nothing.
#include "client/lobby/lobby_actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "tests/client/lobby/lobby_fixture.h"

namespace lobbytest {
namespace {

// The ids have unequal bytes where it matters, so a swapped byte order would show: 0x0507 goes out
// as 07 05, and in text commands as decimal 1287.
constexpr uint16_t kMe = 0x0102, kBob = 0x0507, kEve = 0x0009;
constexpr int kOkX = 400, kOkY = 445;  // the OK button of an editor 36 wide

// Runs the real actions against a logged-in lobby. An action opens its windows and returns only
// when they are closed, so a test queues the player's events first, calls the action, then looks
// at what was sent and what had been on the screen.
class LobbyActions : public LobbyTest {
  protected:
    // The order of the three joins fixes the lines the tests select: 1 is moi, 2 is bob, 3 is eve.
    // The last call throws away whatever the setup itself sent, so that later counts of frames
    // start from zero.
    void SetUp() override {
        LobbyTest::SetUp();
        config_set_word(CFG_PLAYER_NUMBER, kMe);
        command(0xE2, player("moi", kMe, {3, 8}));
        command(0xE2, player("bob", kBob, {3, 8, 19}));
        command(0xE2, player("eve", kEve, {5}));
        command(0xE4);
        personal({3, 8});
        sent_frames();
    }

    // Lines count from 1, and 0 means nothing is selected. The field is set directly, without
    // going through a click on the list.
    static void select_player(int16_t line) { players_list()->selected = line; }
    // Adding also drops the selection, so a test that needs a selected arena must call
    // select_arena after its last add_arena.
    static void add_arena(const std::vector<uint8_t>& record) {
        command(0xED, record);
        arenas_list()->selected = 0;
    }
    static void select_arena(int16_t line) { arenas_list()->selected = line; }

    // Whether the text was on the screen at some event of the windows.
    void watch(std::initializer_list<std::string> texts) {
        // Must be called before the action. Naming a text again resets its flag, while texts from
        // earlier calls stay in the map with the flags they had; a loop over cases therefore has
        // to pass its texts again for each case.
        for (const std::string& t : texts) seen_[t] = false;
        on_event = [this](const Event&) {
            // The flag sticks once set, because the window holding the text is already closed when
            // the action returns and the test asks.
            for (auto& [t, was] : seen_) was = was || shows(t.c_str());
        };
    }
    // A text never given to watch counts as not seen, so an EXPECT_FALSE on it would pass without
    // proving anything.
    bool seen(const std::string& t) const {
        auto it = seen_.find(t);
        return it != seen_.end() && it->second;
    }

    // Payload of the C6h frame: invitee's id low byte first, game, arena. One of the last two is
    // 0: bob invited to arena 6 gives 07 05 00 06, bob invited directly to game 3 gives 07 05 03
    // 00.
    static std::vector<uint8_t> invitation(uint16_t id, uint8_t game, uint8_t arena) {
        return {static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8), game, arena};
    }

  private:
    std::map<std::string, bool> seen_;
};

// Every refusal tells the player and sends nothing.
TEST_F(LobbyActions, RefusalsTellWhyAndSendNothing) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        // Null stands for invite_player with one more window to answer, the confirmation that
        // precedes the refusal.
        void (*action)();
        std::string told;
        bool beeps;
    };
    // In the arena records the first member is the master, so {kMe, kBob} is the player's own
    // arena and {kBob, kMe} is one he merely sits in. Eve owns only game 5, which is why arenas of
    // games 3 and 8 leave her nothing.
    const std::vector<Case> cases = {
        {"inviting oneself", [] { select_player(1); }, invite_player,
         "Vous ne pouvez pas vous inviter !", true},
        {"inviting without a selection", [] { select_player(0); }, invite_player,
         "S\x82lectionnez un connect\x82 auparavant", true},
        {"an invitee without any of the games", [] { select_player(3); }, invite_player,
         "eve ne poss\x8A"
         "de aucun de vos jeux",
         false},
        {"two own arenas whose games the invitee lacks",
         [] {
             add_arena(arena(4, 3, 4, {kMe}));
             add_arena(arena(6, 8, 4, {kMe}));
             select_player(3);
         },
         invite_player,
         "eve ne poss\x8A"
         "de aucun des jeux lui",
         false},
        {"an invitee already in the arena",
         [] {
             add_arena(arena(4, 3, 4, {kMe, kBob}));
             select_player(2);
         },
         nullptr, "Ce connect\x82 est d\x82j\x85 dans cette ar\x8Ane !", false},
        {"creating while master of an arena",
         [] {
             add_arena(arena(4, 3, 4, {kMe, kBob}));
         },
         create_arena, "Vous \x88tes d\x82j\x85 le ma\x8Ctre d'une ar\x8Ane !", false},
        {"creating with an empty personal list", [] { personal({}); }, create_arena,
         "Ajoutez au moins un des jeux", false},
        {"entering an arena of a game not owned", [] { add_arena(arena(4, 19, 4, {kBob})); },
         enter_arena, "Ajoutez d'abord ce jeu \x85 votre liste", false},
        {"starting alone", [] { add_arena(arena(4, 3, 4, {kMe})); }, start_arena,
         "Vous ne pouvez pas jouer tout seul !", false},
        {"starting another's arena",
         [] {
             add_arena(arena(4, 3, 4, {kBob, kMe}));
         },
         start_arena, "Seul bob peut d\x82marrer ce jeu", true},
        {"an arena action without arenas", [] {}, leave_arena, "Il n'y a pas d'ar\x8Ane de jeu",
         true},
        {"an arena action with several and none selected",
         [] {
             add_arena(arena(4, 3, 4, {kBob}));
             add_arena(arena(6, 8, 4, {kBob}));
         },
         arena_info, "S\x82lectionnez une ar\x8Ane auparavant", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the arena list left by the previous case. The selection and the personal list
        // are put back as well, before the case's own setup changes them; otherwise the empty
        // personal list of one case would spoil those after it.
        command(0xEC);
        select_player(0);
        personal({3, 8});
        c.setup();
        watch({c.told});
        // The one-candidate confirmation comes first for the arena case.
        if (!c.action) events({key_event(KEY_ENTER)});
        // Closes the refusal's box. It is queued ahead of the call because the action does not
        // return while the box is open; queued events add up, so the null case gets two Enters.
        events({key_event(KEY_ENTER)});
        // Taken just before the action so that beeps from earlier cases are not counted.
        const uint64_t t0 = now_ns();
        if (c.action) {
            c.action();
        } else {
            invite_player();
        }
        EXPECT_TRUE(seen(c.told));
        EXPECT_EQ(beeps_since(t0), c.beeps ? 1 : 0);
        EXPECT_TRUE(sent_frames().empty());
    }
}

TEST_F(LobbyActions, OffLineNoActionSendsAnything) {
    // The arena is the player's own with bob in it, and both lists have a selection, so being off
    // line is the one reason left for each action to refuse.
    set_status(kStatusIdle);
    add_arena(arena(4, 3, 4, {kMe, kBob}));
    select_player(2);
    select_arena(1);
    for (void (*action)() : {private_message, invite_player, player_info, enter_arena, leave_arena,
                             create_arena, arena_info, start_arena}) {
        watch({"Connectez-vous auparavant"});
        events({key_event(KEY_ENTER)});
        action();
        EXPECT_TRUE(seen("Connectez-vous auparavant"));
        EXPECT_TRUE(sent_frames().empty());
    }
}

// Candidate arenas: three tries, each only when the one before found none.
TEST_F(LobbyActions, InvitationGoesIntoTheFirstTryThatFindsArenas) {
    // Describes the arenas on the server's list and the arena number expected in the invitation.
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> arenas;
        uint8_t arena_sent;  // 0: a direct invitation
    };
    // The last argument of an arena record is 1 for a private one. In the first case arena 4 comes
    // first in the list but is public, so the private arena 6 wins; in the last, arena 4 is the
    // player's own but its game 5 is not among bob's, which leaves 6 alone.
    const std::vector<Case> cases = {
        {"own private before own public",
         {arena(4, 3, 4, {kMe}, 0), arena(6, 8, 4, {kMe, kEve}, 1)},
         6},
        {"own public", {arena(4, 3, 4, {kEve}), arena(6, 8, 4, {kMe})}, 6},
        {"member of a public arena", {arena(4, 3, 4, {kEve, kMe}, 0)}, 4},
        {"only a member of a private arena: direct", {arena(4, 3, 4, {kEve, kMe}, 1)}, 0},
        {"another's arenas only: direct", {arena(4, 3, 4, {kEve})}, 0},
        {"a candidate whose game the invitee lacks is dropped",
         {arena(4, 5, 4, {kMe}), arena(6, 8, 4, {kMe})},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command(0xEC);
        for (const auto& a : c.arenas) add_arena(a);
        select_player(2);
        watch({"\x85 entrer dans l'ar\x8Ane",
               "L'invitation a \x82t\x82 envoy\x82"
               "e \x85",
               "Attente r\x82ponse adversaire"});
        // The two paths need different scripts: an arena invitation ends with its confirmation,
        // whereas a direct one goes on to a waiting window that would stay open without a further
        // event.
        if (c.arena_sent != 0) {
            // The one candidate's confirmation.
            events({key_event(KEY_ENTER)});
        } else {
            // Two games in common: the pick list's first line, then the wait
            // that the server ends.
            events({key_event(KEY_ENTER), server(0xE9)});
        }
        invite_player();
        std::vector<Sent> got = sent_frames();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, 0xC6);
        if (c.arena_sent != 0) {
            EXPECT_EQ(got[0].payload, invitation(kBob, 0, c.arena_sent));
            EXPECT_TRUE(seen("\x85 entrer dans l'ar\x8Ane"));
        } else {
            // The player's list {3, 8} and bob's {3, 8, 19} share 3 and 8, and Enter takes the
            // first line, game 3. Arena 0 marks the invitation as direct.
            EXPECT_EQ(got[0].payload, invitation(kBob, 3, 0));
            EXPECT_TRUE(seen("Attente r\x82ponse adversaire"));
        }
        EXPECT_FALSE(
            seen("L'invitation a \x82t\x82 envoy\x82"
                 "e \x85"))
            << "one candidate: no second box";
    }
}

TEST_F(LobbyActions, OneCandidateIsConfirmedWithItsGameMasterAndSeats) {
    add_arena(arena(4, 8, 6, {kMe}));
    select_player(2);
    watch({"Inviter bob", "\x85 entrer dans l'ar\x8Ane", "Heretic", "de moi \x85 6 joueurs ?",
           " Annuler"});
    // Tab moves from the first button to Annuler, and Enter presses it.
    events({key_event(KEY_TAB), key_event(KEY_ENTER)});
    invite_player();
    for (const char* t : {"Inviter bob", "\x85 entrer dans l'ar\x8Ane", "Heretic",
                          "de moi \x85 6 joueurs ?", " Annuler"})
        EXPECT_TRUE(seen(t)) << t;
    EXPECT_TRUE(sent_frames().empty()) << "Annuler sends nothing";
}

TEST_F(LobbyActions, SeveralCandidatesArePickedFromAListAndTheSendingIsConfirmed) {
    add_arena(arena(4, 3, 4, {kMe}));
    // Both seats are taken, yet the arena is still offered as a candidate, shown as 2/2.
    add_arena(arena(6, 8, 2, {kMe, kEve}));
    select_player(2);
    watch({"Doom 2              moi             1/4", "Heretic             moi             2/2",
           "L'invitation a \x82t\x82 envoy\x82"
           "e \x85"});
    // Down reaches the second line, arena 6, the first Enter picks it, and the second closes the
    // box that confirms the sending. With a single candidate that last box does not appear.
    events({key_event(KEY_DOWN), key_event(KEY_ENTER), key_event(KEY_ENTER)});
    invite_player();
    EXPECT_TRUE(seen("Doom 2              moi             1/4"));
    EXPECT_TRUE(seen("Heretic             moi             2/2"));
    EXPECT_TRUE(
        seen("L'invitation a \x82t\x82 envoy\x82"
             "e \x85"));
    std::vector<Sent> got = sent_frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload, invitation(kBob, 0, 6));

    // Abandoning the list sends nothing.
    events({key_event(KEY_ESCAPE)});
    // The arenas and the selected player are still those of the first call, so the same list opens
    // again and Escape is its only answer.
    invite_player();
    EXPECT_TRUE(sent_frames().empty());
}

// The wait for the invitee: the player's way out withdraws, the server's
// close does not.
TEST_F(LobbyActions, DirectInvitationWaitsAndIsWithdrawnOnlyByThePlayer) {
    // The leave event is what ends the waiting window; withdrawn tells whether a second frame must
    // follow the invitation.
    struct Case {
        const char* name;
        Event leave;
        bool withdrawn;
    };
    const Case cases[] = {
        {"Escape", key_event(KEY_ESCAPE), true},
        {"Annuler", key_event(KEY_ENTER), true},
        {"closed by the server", server(0xE9), false},
    };
    // Game 19 is the only one shared with bob, so a yes-or-no confirmation replaces the pick list,
    // and one Enter is enough to reach the wait.
    personal({19});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select_player(2);
        watch({"Inviter bob", "\x85 jouer \x85", "Quake ?"});
        events({key_event(KEY_ENTER), c.leave});
        invite_player();
        EXPECT_TRUE(seen("Inviter bob") && seen("\x85 jouer \x85") && seen("Quake ?"));
        std::vector<Sent> got = sent_frames();
        // The invitation has already gone out when the wait starts, so leaving cannot unsend it:
        // the player's exit adds an empty D0h frame after it. When the server closes the window,
        // nothing is added.
        ASSERT_EQ(got.size(), c.withdrawn ? 2u : 1u);
        EXPECT_EQ(got[0].type, 0xC6);
        EXPECT_EQ(got[0].payload, invitation(kBob, 19, 0));
        if (c.withdrawn) {
            EXPECT_EQ(got[1].type, 0xD0);
            EXPECT_TRUE(got[1].payload.empty());
        }
    }
}

TEST_F(LobbyActions, DirectInvitationOffersTheGamesInCommonInPersonalOrder) {
    personal({19, 5, 8, 3});
    select_player(2);
    // bob owns 19, 8 and 3 but not 5: the third line is game 3.
    events({key_event(KEY_DOWN), key_event(KEY_DOWN), key_event(KEY_ENTER), server(0xE9)});
    invite_player();
    std::vector<Sent> got = sent_frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload, invitation(kBob, 3, 0));

    // Abandoning the list or the confirmation sends nothing.
    events({key_event(KEY_ESCAPE)});
    invite_player();
    // One game in common brings the confirmation instead of the list, and Tab then Enter chooses
    // Annuler. The check below covers this call and the abandoned list before it, since neither
    // may send.
    personal({8});
    events({key_event(KEY_TAB), key_event(KEY_ENTER)});
    invite_player();
    EXPECT_TRUE(sent_frames().empty());
}

TEST_F(LobbyActions, CreatingAsksSeatsAboveTwoThenAccess) {
    // The events are the whole script of key presses across the successive windows. The payload is
    // game, seats, access, with 0 for public and 1 for private.
    struct Case {
        const char* name;
        std::vector<uint8_t> personal;
        std::vector<Event> events;
        std::vector<uint8_t> sent;  // empty: nothing
        bool asks_seats;
    };
    const Event enter = key_event(KEY_ENTER), tab = key_event(KEY_TAB);
    // Seats buttons start at 2, so two Tabs give 4 and six give 8; a seventh wraps round to 2.
    // With {9, 3}, Down picks game 3, and the three Enters take that line, the first seats button
    // and public access, giving 3, 2, 0.
    const std::vector<Case> cases = {
        // Rise of the Triad: 2 players at most, so only the access.
        {"two at most, public", {9}, {enter}, {9, 2, 0}, false},
        {"two at most, private", {9}, {tab, enter}, {9, 2, 1}, false},
        // Warcraft II: 8 players, seven buttons " 2 " .. " 8 ".
        {"third seats button", {2}, {tab, tab, enter, enter}, {2, 4, 0}, true},
        {"seventh seats button",
         {2},
         {tab, tab, tab, tab, tab, tab, enter, enter},
         {2, 8, 0},
         true},
        {"an eighth Tab comes back to the first",
         {2},
         {tab, tab, tab, tab, tab, tab, tab, enter, enter},
         {2, 2, 0},
         true},
        {"Doom 2 from a pick list",
         {9, 3},
         {key_event(KEY_DOWN), enter, enter, enter},
         {3, 2, 0},
         true},
        {"Escape in the pick list", {9, 3}, {key_event(KEY_ESCAPE)}, {}, false},
        {"Escape in the seats box", {2}, {key_event(KEY_ESCAPE)}, {}, true},
        {"seats box closed by the server", {2}, {server(0xE9)}, {}, true},
        {"Escape in the access box", {2}, {enter, key_event(KEY_ESCAPE)}, {}, true},
        {"access box closed by the server", {9}, {server(0xE9)}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        personal(c.personal);
        watch({"Nombre de joueurs ?", "Type d'acc\x8As \x85 l'ar\x8Ane", " Priv\x82  "});
        for (const Event& e : c.events) events({e});
        create_arena();
        // Checked for the abandoned cases too, so a script that ends early still proves which
        // windows it went through.
        EXPECT_EQ(seen("Nombre de joueurs ?"), c.asks_seats);
        std::vector<Sent> got = sent_frames();
        if (c.sent.empty()) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        EXPECT_TRUE(seen("Type d'acc\x8As \x85 l'ar\x8Ane") && seen(" Priv\x82  "));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, 0xCA);
        EXPECT_EQ(got[0].payload, c.sent);
    }
}

TEST_F(LobbyActions, ArenaActionsSendTheSelectedArena) {
    add_arena(arena(4, 3, 4, {kBob}));
    // Meets the conditions of all four actions at once: the player is its master, is not alone in
    // it and owns game 8.
    add_arena(arena(7, 8, 4, {kMe, kBob}));
    struct Case {
        void (*action)();
        uint8_t type;
        std::vector<uint8_t> payload;
    };
    // The number sent is the arena's own, 7, not its line in the list, 2. The text command carries
    // its final NUL, hence the explicit length 7: a string built from the literal alone would stop
    // before it.
    const Case cases[] = {
        {enter_arena, 0xCB, {7}},
        {leave_arena, 0xCD, {7}},
        {start_arena, 0xCC, {7}},
        {arena_info, 0xC7, bytes(std::string("*FOR7\n\0", 7))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        select_arena(2);
        c.action();
        std::vector<Sent> got = sent_frames();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, c.type);
        EXPECT_EQ(got[0].payload, c.payload);
    }
    // The only arena needs no selection.
    command(0xEE, {4});
    // With arena 4 gone, arena 7 is alone in the list, and the action must find it although no
    // line is selected.
    arenas_list()->selected = 0;
    leave_arena();
    std::vector<Sent> got = sent_frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload, std::vector<uint8_t>{7});
}

TEST_F(LobbyActions, APrivateMessageGoesFromOwnIdToTheSelectedPlayer) {
    select_player(2);
    bool titled = false;
    // The title is looked for at the press on OK, while the editor is still on the screen; after
    // private_message returns it would be too late.
    on_event = [&](const Event& e) {
        if (e.type == EV_LEFT_PRESS) titled = shows("Votre message \x85 bob");
    };
    events({key_event('s'), key_event('a'), key_event('l'), key_event('u'), key_event('t'),
            mouse(EV_LEFT_PRESS, kOkX, kOkY), mouse(EV_LEFT_RELEASE, kOkX, kOkY)});
    private_message();
    EXPECT_TRUE(titled);
    std::vector<Sent> got = sent_frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 0xC4);
    // Sender then recipient, each low byte first: 0x0102 gives 02 01 and 0x0507 gives 07 05.
    std::vector<uint8_t> expected{0x02, 0x01, 0x07, 0x05};
    // Only "salut" was typed; the eight line feeds come from the editor, and the NUL after them
    // ends the text.
    for (char c : std::string("salut\n\n\n\n\n\n\n\n")) expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(0);
    EXPECT_EQ(got[0].payload, expected);

    // To oneself too; abandoned, nothing.
    select_player(1);
    events({key_event('x'), mouse(EV_LEFT_PRESS, kOkX, kOkY), mouse(EV_LEFT_RELEASE, kOkX, kOkY)});
    private_message();
    got = sent_frames();
    ASSERT_EQ(got.size(), 1u);
    // Bytes 2 and 3 are the recipient, here the player's own id.
    EXPECT_EQ(got[0].payload[2], 0x02);
    EXPECT_EQ(got[0].payload[3], 0x01);
    events({key_event('x'), key_event(KEY_ESCAPE)});
    private_message();
    EXPECT_TRUE(sent_frames().empty());
}

TEST_F(LobbyActions, PlayerDetailsAskTheServerAndShowThePlayersGames) {
    // bob's preferred game is his third: it comes first, in colour 12.
    command(0xE2, player("bob", kBob, {3, 8, 19}, 2));
    select_player(2);
    player_info();
    std::vector<Sent> got = sent_frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 0xC7);
    // Bob's id is written in decimal, 5 * 256 + 7 = 1287. The length 11 counts the line feed and
    // the final NUL.
    EXPECT_EQ(got[0].payload, bytes(std::string("*USER1287\n\0", 11)));
    // The switch to the games list happens without any answer from the server, from the games
    // already known from the player's record.
    EXPECT_EQ(shown_games_list(), player_games_list());
    EXPECT_TRUE(shows("bob peut jouer \x85:"));
    EXPECT_TRUE(shows("Quake"));
    // The literal is split after 1Bh because the E would otherwise be read as one more hex digit.
    // The name is padded to 30 characters, 5 + 25, not counting the colour prefix.
    EXPECT_EQ(line_of(player_games_list(), 1),
              "\x1b"
              "E," +
                  std::string("Quake") + std::string(25, ' '));
    // Heretic, game 8, stands ahead of game 3 although the record lists 3 first: bringing the
    // preferred game to the top does not keep the others in their order.
    EXPECT_EQ(line_of(player_games_list(), 2), "Heretic" + std::string(23, ' '));
    // Bob has three games, so the fourth line is empty.
    EXPECT_EQ(line_of(player_games_list(), 4), "");
}

}  // namespace
}  // namespace lobbytest
