/*
 * Drives a Lobby without a network: its send callback appends to out, and the tests compare the
 * frame types and payloads that join, frame and leave produce. Tests call take() between steps so
 * that out holds just the frames of the step being checked, while player_record and arena_count
 * show the state behind those frames. The Catalogue tests at the end check the game list instead:
 * the built-in games against the shipped file, the row layout, and the error text for bad lines.
 */
#include "server/lobby.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/catalogue.h"

namespace server {
namespace {

using Bytes = std::vector<uint8_t>;

struct Out {
    SessionId to;
    uint8_t type;
    Bytes payload;
};

class LobbyTest : public testing::Test {
  protected:
    Lobby lobby{[this](SessionId s, uint8_t type, std::span<const uint8_t> p) {
        // The span is copied, because the tests read out after the send has returned and the
        // sender's buffer need not last that long.
        out.push_back({s, type, Bytes(p.begin(), p.end())});
    }};
    std::vector<Out> out;

    // The types sent to one session, in order, and forgets everything sent.
    std::vector<uint8_t> types_to(SessionId s) {
        // Reads out without emptying it; take() does the clearing, so a test can still look at
        // out[0] after checking the types.
        std::vector<uint8_t> t;
        for (const Out& o : out)
            if (o.to == s) t.push_back(o.type);
        return t;
    }
    std::vector<Out> take() { return std::exchange(out, {}); }
    static Bytes report(std::vector<uint8_t> games, uint8_t preferred) {
        // The third byte is the position of the preferred game in the list, not its id: report({3,
        // 19, 4}, 1) gives 31, 3, 1, 3, 1, 19, 1, 4, 1 and prefers game 19.
        Bytes r{31, static_cast<uint8_t>(games.size()), preferred};
        for (uint8_t g : games) {
            r.push_back(g);
            r.push_back(1);
        }
        return r;
    }
};

TEST_F(LobbyTest, ALoginGetsItsIdTheListsAndTheIdentificationRequest) {
    lobby.set_catalogue({Catalogue::row(Game{3, "Doom 2", "Doom 2", 4, 1})});
    lobby.join(1, "alice");
    EXPECT_EQ(types_to(1),
              (std::vector<uint8_t>{0xE8, 0xE5, 0xE7, 0xE1, 0xE2, 0xE4, 0xEC, 0xEF, 0xEA}));
    // Alice is alone here, so positions in out match the type list above: out[1] is the E5 frame
    // and out[4] the E2 frame.
    EXPECT_EQ(out[0].payload, (Bytes{1, 0}));
    ASSERT_EQ(out[1].payload.size(), CATALOGUE_ROW_SIZE);
    EXPECT_EQ(out[1].payload[0], 3);
    const Bytes& record = out[4].payload;
    ASSERT_EQ(record.size(), PLAYER_RECORD_SIZE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data())), "alice");
    EXPECT_EQ(record[16], 1);
    EXPECT_EQ(record[50], 1) << "shown in the normal colours";
    take();

    lobby.join(2, "bob");
    EXPECT_EQ(types_to(1), (std::vector<uint8_t>{0xE2, 0xE4})) << "the others see bob arrive";
    int records_to_bob = 0;
    for (const Out& o : out) records_to_bob += o.to == 2 && o.type == 0xE2;
    EXPECT_EQ(records_to_bob, 2) << "bob gets both players";
    EXPECT_EQ(lobby.player_id(2), 2);
}

TEST_F(LobbyTest, TheGameReportGivesThePlayerItsGames) {
    lobby.join(1, "alice");
    lobby.join(2, "bob");
    take();
    EXPECT_TRUE(lobby.frame(1, 0xC1, report({3, 19, 4}, 1)));
    Bytes r = lobby.player_record(1);
    EXPECT_EQ(r[18], 3);
    EXPECT_EQ(r[19], 1);
    EXPECT_EQ(Bytes(r.begin() + 20, r.begin() + 23), (Bytes{3, 19, 4}));
    EXPECT_EQ(types_to(2), (std::vector<uint8_t>{0xE2, 0xE4}));

    // A preferred game changed by id; an id it does not own changes nothing.
    take();
    // The frame carries an id but the record keeps a position: 4 is third in 3, 19, 4, so byte 19
    // becomes 2.
    lobby.frame(1, 0xC2, Bytes{4});
    EXPECT_EQ(lobby.player_record(1)[19], 2);
    lobby.frame(1, 0xC2, Bytes{9});
    EXPECT_EQ(lobby.player_record(1)[19], 2);

    // Short or overlong reports cannot overflow the record.
    lobby.frame(1, 0xC1, Bytes{1});
    // Claims 200 games and preferred position 250, yet holds a single byte of the first pair.
    lobby.frame(1, 0xC1, Bytes{31, 200, 250, 5});
    r = lobby.player_record(1);
    EXPECT_EQ(r.size(), PLAYER_RECORD_SIZE);
    EXPECT_LE(r[18], PLAYER_GAMES_MAX);
    Bytes many{31, 40, 0};
    // Forty complete pairs with distinct ids, so nothing but the cap can shorten the list.
    for (int i = 0; i < 40; ++i) many.insert(many.end(), {static_cast<uint8_t>(i + 1), 1});
    lobby.frame(1, 0xC1, many);
    EXPECT_EQ(lobby.player_record(1)[18], PLAYER_GAMES_MAX);
}

TEST_F(LobbyTest, RefreshRequestsSendTheStateAgain) {
    lobby.join(1, "alice");
    take();
    lobby.frame(1, 0xC8, {});
    lobby.frame(1, 0xC0, {});
    lobby.frame(1, 0xC9, {});
    // Unlike a login, these three requests bring no E5, E7 or EA frame.
    EXPECT_EQ(types_to(1), (std::vector<uint8_t>{0xE8, 0xE1, 0xE2, 0xE4, 0xEC, 0xEF}));
    EXPECT_FALSE(lobby.frame(3, 0xC0, {})) << "not for a session outside the lobby";
}

TEST_F(LobbyTest, ArenasAreCreatedEnteredAndLeft) {
    lobby.join(1, "alice");
    lobby.join(2, "bob");
    lobby.join(3, "carol");
    lobby.frame(1, 0xC1, report({3}, 0));
    take();
    // Asks for game 3 with room for two. Alice can do so because her report above lists game 3.
    lobby.frame(1, 0xCA, Bytes{3, 2, 0});
    ASSERT_EQ(lobby.arena_count(), 1u);
    ASSERT_EQ(out.size(), 3u) << "every player hears of it";
    Bytes a = out[0].payload;
    EXPECT_EQ(out[0].type, 0xED);
    // Arena 1, game 3, room for two, one member; byte 6 is the master's player id, here 1.
    EXPECT_EQ(a, (Bytes{1, 3, 2, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    take();

    lobby.frame(2, 0xCB, Bytes{1});
    // The member count now equals the room asked for, so carol's attempt below is refused, and she
    // alone is told.
    EXPECT_EQ(out.back().payload[3], 2);
    take();
    lobby.frame(3, 0xCB, Bytes{1});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].to, 3u);
    EXPECT_EQ(out[0].type, 0xF0) << "a full arena says so";
    take();

    // The master leaves: the next member is master.
    lobby.frame(1, 0xCD, Bytes{1});
    EXPECT_EQ(out.back().payload[3], 1);
    EXPECT_EQ(out.back().payload[6], 2);
    take();
    lobby.leave(2);
    EXPECT_EQ(lobby.arena_count(), 0u);
    // The emptied arena is withdrawn with EE before bob himself is removed with E3 and E4.
    EXPECT_EQ(types_to(1), (std::vector<uint8_t>{0xEE, 0xE3, 0xE4}));
}

TEST_F(LobbyTest, ArenasNeedAnOwnedGameAndRoom) {
    lobby.join(1, "alice");
    take();
    // Alice has sent no game report, so game 3 is not hers to open.
    lobby.frame(1, 0xCA, Bytes{3, 4, 0});
    EXPECT_EQ(lobby.arena_count(), 0u);
    EXPECT_EQ(types_to(1), (std::vector<uint8_t>{0xF0}));
    lobby.frame(1, 0xCA, Bytes{3});
    EXPECT_EQ(lobby.arena_count(), 0u) << "a short frame creates nothing";

    // One session more than there are arenas, each owning game 3, so the last request finds the
    // table full.
    for (SessionId s = 10; s < 10 + ARENAS_MAX + 1; ++s) {
        lobby.join(s, "p" + std::to_string(s));
        lobby.frame(s, 0xC1, report({3}, 0));
        lobby.frame(s, 0xCA, Bytes{3, 4, 0});
    }
    EXPECT_EQ(lobby.arena_count(), ARENAS_MAX);
}

TEST_F(LobbyTest, APlayerWhoCalledAgainStaysListed) {
    lobby.join(1, "alice");
    lobby.join(2, "bob");
    lobby.join(3, "alice");  // the same player on a new call
    take();
    // Removal goes by name, as the E3 payload below shows, so an E3 at this point would strike out
    // the newer call of alice as well.
    lobby.leave(1);
    EXPECT_EQ(types_to(2), (std::vector<uint8_t>{0xE2, 0xE4})) << "not removed from the lists";
    take();
    lobby.leave(3);
    ASSERT_EQ(types_to(2), (std::vector<uint8_t>{0xE3, 0xE4}));
    EXPECT_EQ(out[0].payload, (Bytes{'a', 'l', 'i', 'c', 'e', 0}));
}

TEST(Catalogue, BuiltInGamesAreTheShippedFile) {
    Catalogue built_in, shipped;
    std::string error;
    ASSERT_TRUE(built_in.load("", error)) << error;
    ASSERT_TRUE(shipped.load(std::string(KORV_SOURCE_DIR_DEFAULT) + "/server/catalogue.txt", error))
        << error;
    ASSERT_EQ(built_in.games().size(), 31u);
    ASSERT_EQ(shipped.games().size(), 31u);
    for (size_t i = 0; i < 31; ++i)
        EXPECT_EQ(Catalogue::row(built_in.games()[i]), Catalogue::row(shipped.games()[i]));
    Bytes row = Catalogue::row(built_in.games()[1]);
    // A short name has 19 bytes and a NUL, offsets 1 to 20; a long name has 30 and a NUL, offsets
    // 21 to 51. These are the limits that parse() enforces in the next test.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&row[1])), "Warcraft II  v1.0");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&row[21])), "Warcraft II  version 1.0");
    EXPECT_EQ(row[52], 0) << "no directory";
    EXPECT_EQ(row[83], 8);
    EXPECT_EQ(row[84], 4);
}

TEST(Catalogue, MistakesAreReportedWithTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"3|Doom 2|Doom 2|4\n", "line 1: 5 fields separated by '|' expected"},
        {"# c\n0|A|A|2|1\n", "line 2: a game id is 1 to 254"},
        {"255|A|A|2|1\n", "line 1: a game id is 1 to 254"},
        {"3|A|A|2|1\n3|B|B|2|1\n", "line 2: game id 3 twice"},
        {"3|Twenty characters!!!|A|2|1\n", "line 1: a short name is 1 to 19 printable bytes"},
        {"3||A|2|1\n", "line 1: a short name is 1 to 19 printable bytes"},
        {"3|A|This long name has thirty-one b|2|1\n",
         "line 1: a long name is 1 to 30 printable bytes"},
        {"3|A|A|0|1\n", "line 1: bad number of players"},
        {"3|A|A|2|x\n", "line 1: bad server mark"},
    };
    for (const Case& c : cases) {
        Catalogue cat;
        std::string error;
        EXPECT_FALSE(cat.parse(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace server
