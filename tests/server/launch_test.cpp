#include "server/launch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server {
namespace {

using Bytes = std::vector<uint8_t>;

struct Out {
    SessionId to;
    uint8_t type;
    Bytes payload;
};

// --- The table and the filling of a line -----------------------------------

TEST(LaunchTable, TheBuiltInTableHasLinesForEveryGameOfTheCatalogue) {
    LaunchTable t;
    std::string e;
    ASSERT_TRUE(t.load("", e)) << e;
    for (unsigned id = 1; id <= 31; ++id) {
        SCOPED_TRACE(id);
        ASSERT_NE(t.lines(static_cast<uint8_t>(id)), nullptr);
    }
    EXPECT_EQ(t.lines(32), nullptr);
    EXPECT_EQ(*t.lines(20),
              (std::vector<std::string>{"CFGZ Z.CFG {port} {base} {irq} {rate} {name}", "RUNZ W"}));
}

TEST(LaunchTable, TheBuiltInTableIsTheShippedFile) {
    LaunchTable built_in, shipped;
    std::string e;
    ASSERT_TRUE(built_in.load("", e)) << e;
    ASSERT_TRUE(shipped.load(std::string(KORV_SOURCE_DIR_DEFAULT) + "/server/launch.txt", e)) << e;
    for (unsigned id = 1; id <= 254; ++id) {
        SCOPED_TRACE(id);
        const auto* a = built_in.lines(static_cast<uint8_t>(id));
        const auto* b = shipped.lines(static_cast<uint8_t>(id));
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (a) {
            EXPECT_EQ(*a, *b);
        }
    }
}

TEST(LaunchTable, MistakesAreNamedWithTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    std::string many = "1|P";
    for (size_t i = 1; i < LAUNCH_MAX_WORDS + 1; ++i) many += " {station}";
    const Case cases[] = {
        {"# games\n1 CFGZ\n", "line 2: 'id|command line' expected"},
        {"0|CFGZ\n", "line 1: a game id is 1 to 254"},
        {"255|CFGZ\n", "line 1: a game id is 1 to 254"},
        {"x|CFGZ\n", "line 1: a game id is 1 to 254"},
        {"3|\n", "line 1: a command line names a program"},
        {"3|   \n", "line 1: a command line names a program"},
        {"3|A\tB\n", "line 1: a command line is printable bytes"},
        {"3|NETDOOM2 {bas}\n", "line 1: unknown placeholder {bas}"},
        {"3|NETDOOM2 {base\n", "line 1: a '{' without its '}'"},
        {many.c_str(), "line 1: a command line has at most 63 words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LaunchTable t;
        std::string e;
        EXPECT_FALSE(t.parse(c.text, e));
        EXPECT_EQ(e, c.error);
    }
    LaunchTable t;
    std::string e;
    std::string full = "1|P";
    for (size_t i = 1; i < LAUNCH_MAX_WORDS; ++i) full += " {station}";
    EXPECT_TRUE(t.parse(full + "\r\n", e)) << e;
}

TEST(LaunchTable, EveryPlaceholderFillsToOneWord) {
    LaunchSlot slot;
    slot.speed = 19200;
    slot.port = 2;
    slot.irq = 3;
    slot.base = 0x2F8;
    slot.station = 1;
    slot.marker = default_station_marker(1);
    slot.players = 2;
    slot.name = "Le grand méchant loup";
    EXPECT_EQ(
        fill_launch_line("NETDOOM2 {base} {irq} {speed} {station} {players} 1 0 {marker} X", slot),
        "NETDOOM2 2F8 3 19200 1 2 1 0 FC0D X");
    EXPECT_EQ(fill_launch_line("CFGZ Z.CFG {port} {base} {irq} {rate} {name}", slot),
              "CFGZ Z.CFG 2 2F8 3 19200 Le_grand_m\xC3\xA9"
              "cha");
    EXPECT_EQ(fill_launch_line("CFGGEN G.CFG PORT=PORT={base}h", slot),
              "CFGGEN G.CFG PORT=PORT=2F8h");
    // 115200 is stored as 0: the writers get the rate, the drivers the value
    // that gives them divisor 1.
    slot.speed = 0;
    slot.station = 0;
    slot.marker = default_station_marker(0);
    EXPECT_EQ(fill_launch_line("{rate} {speed} {marker}", slot), "115200 0 FB0C");
}

// --- Orders ----------------------------------------------------------------

class LaunchTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string e;
        ASSERT_TRUE(table.parse(
            "3|CFGGEN NET.CFG PORT=PORT={base}\n"
            "3|NETDOOM2 {base} {irq} {speed} {station} {players} 1 0 {marker} DOOM2 {name}\n"
            "5|RUNDESC\n",
            e))
            << e;
        for (SessionId s : {1u, 2u, 3u}) {
            lobby.join(s, std::string("joueur") + char('0' + s));
            lobby.frame(s, FRAME_GAME_REPORT, Bytes{31, 2, 0, 3, 1, 9, 1});
        }
        out.clear();
    }
    Bytes identification(uint16_t speed, uint8_t port, uint8_t irq, uint16_t base) {
        return Bytes{static_cast<uint8_t>(speed & 0xFF),
                     static_cast<uint8_t>(speed >> 8),
                     port,
                     irq,
                     static_cast<uint8_t>(base & 0xFF),
                     static_cast<uint8_t>(base >> 8),
                     'A',
                     0,
                     'C',
                     0};
    }
    // An arena of game 3 opened by the first session, the others entering.
    uint8_t arena(const std::vector<SessionId>& members, uint8_t game = 3) {
        lobby.frame(members[0], FRAME_CREATE_ARENA, Bytes{game, 4, 0});
        const uint8_t id = lobby.arena_of(members[0]);
        for (size_t i = 1; i < members.size(); ++i)
            lobby.frame(members[i], FRAME_ENTER_ARENA, Bytes{id});
        out.clear();
        return id;
    }
    std::vector<Out> sent(uint8_t type) const {
        std::vector<Out> r;
        for (const Out& o : out)
            if (o.type == type) r.push_back(o);
        return r;
    }
    static std::vector<std::string> lines_of(const Bytes& order) {
        std::vector<std::string> r;
        std::string cur;
        for (size_t i = 2; i < order.size(); ++i) {
            if (order[i] == 0) {
                r.push_back(cur);
                cur.clear();
            } else {
                cur += static_cast<char>(order[i]);
            }
        }
        EXPECT_TRUE(cur.empty()) << "a line without its NUL";
        return r;
    }
    std::string message_to(SessionId s) const {
        for (const Out& o : out)
            if (o.to == s && o.type == CMD_MESSAGE)
                return std::string(o.payload.begin(), o.payload.end() - 1);
        return "";
    }

    std::vector<Out> out;
    Lobby lobby{[this](SessionId s, uint8_t type, std::span<const uint8_t> p) {
        out.push_back({s, type, Bytes(p.begin(), p.end())});
    }};
    LaunchTable table;
    Relay relay;
    std::vector<std::string> notes;
    Launcher launcher{[this](SessionId s, uint8_t type, std::span<const uint8_t> p) {
                          out.push_back({s, type, Bytes(p.begin(), p.end())});
                      },
                      [this](const std::vector<SessionId>& m) { return relay.form_game(m); },
                      relay,
                      lobby,
                      table,
                      [this](const std::string& n) { notes.push_back(n); }};
};

TEST_F(LaunchTest, EveryMemberGetsItsOwnLinesAndTheMasterIsStationZero) {
    launcher.identification(1, identification(0, 1, 4, 0x3F8));
    launcher.identification(2, identification(19200, 2, 3, 0x2F8));
    const uint8_t id = arena({2, 1});
    ASSERT_TRUE(launcher.start(2, Bytes{id}));
    const std::vector<Out> orders = sent(CMD_LAUNCH);
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].to, 2u);
    EXPECT_EQ(orders[0].payload[0], 3);
    EXPECT_EQ(orders[0].payload[1], 2);
    EXPECT_EQ(lines_of(orders[0].payload),
              (std::vector<std::string>{"CFGGEN NET.CFG PORT=PORT=2F8",
                                        "NETDOOM2 2F8 3 19200 0 2 1 0 FB0C DOOM2 joueur2"}));
    EXPECT_EQ(orders[1].to, 1u);
    EXPECT_EQ(lines_of(orders[1].payload),
              (std::vector<std::string>{"CFGGEN NET.CFG PORT=PORT=3F8",
                                        "NETDOOM2 3F8 4 0 1 2 1 0 FC0D DOOM2 joueur1"}));
    ASSERT_NE(relay.station_of(1), nullptr);
    EXPECT_EQ(relay.station_of(2)->number, 0);
    EXPECT_EQ(relay.station_of(1)->number, 1);
    EXPECT_EQ(relay.game_of(1), relay.game_of(2));
    EXPECT_EQ(relay.game_of(3), 0u);
    EXPECT_EQ(notes.size(), 2u);
}

TEST_F(LaunchTest, StartsThatAreRefusedSayWhyToTheSenderOnly) {
    for (SessionId s : {1u, 2u}) launcher.identification(s, identification(9600, 1, 4, 0x3F8));
    struct Case {
        const char* name;
        std::vector<SessionId> members;  // empty: no arena
        SessionId from;
        uint8_t game;
        std::string message;
    };
    const Case cases[] = {
        {"no such arena", {}, 1, 3, "Cette ar\x8Ane n'existe plus"},
        {"not the master", {1, 2}, 2, 3, "Seul joueur1 peut d\x82marrer ce jeu"},
        {"alone", {1}, 1, 3, "Vous ne pouvez pas jouer tout seul !"},
        {"a game without lines",
         {1, 2},
         1,
         9,
         "Ce jeu ne peut pas encore \x88tre lanc\x82 sur le serveur"},
        {"a member not identified",
         {1, 3},
         1,
         3,
         "Un joueur de l'ar\x8Ane n'est pas encore identifi\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t id = c.members.empty() ? 77 : arena(c.members, c.game);
        EXPECT_FALSE(launcher.start(c.from, Bytes{id}));
        EXPECT_TRUE(sent(CMD_LAUNCH).empty());
        EXPECT_EQ(message_to(c.from), c.message);
        EXPECT_EQ(sent(CMD_MESSAGE).size(), 1u);
        EXPECT_EQ(relay.game_of(1), 0u);
        for (SessionId s : c.members) lobby.frame(s, FRAME_LEAVE_ARENA, Bytes{id});
        out.clear();
    }
    EXPECT_FALSE(launcher.start(1, Bytes{}));
    EXPECT_TRUE(out.empty());
}

TEST_F(LaunchTest, PlayersBackFromAGameCanStartAnother) {
    for (SessionId s : {1u, 2u, 3u}) launcher.identification(s, identification(9600, 1, 4, 0x3F8));
    const uint8_t first = arena({1, 2});
    ASSERT_TRUE(launcher.start(1, Bytes{first}));
    lobby.frame(2, FRAME_LEAVE_ARENA, Bytes{first});
    lobby.frame(3, FRAME_ENTER_ARENA, Bytes{first});
    out.clear();
    ASSERT_TRUE(launcher.start(1, Bytes{first}));
    EXPECT_EQ(sent(CMD_LAUNCH).size(), 2u);
    // 2, who left the arena, keeps the old game to itself.
    EXPECT_NE(relay.game_of(2), relay.game_of(1));
    EXPECT_EQ(relay.game_of(3), relay.game_of(1));
    EXPECT_EQ(relay.station_of(1)->number, 0);
    EXPECT_EQ(relay.station_of(3)->number, 1);
}

TEST_F(LaunchTest, AShortIdentificationIsNoIdentification) {
    launcher.identification(1, Bytes{0x80, 0x25, 1, 4, 0xF8});
    EXPECT_FALSE(launcher.identified(1));
    launcher.identification(1, identification(9600, 1, 4, 0x3F8));
    EXPECT_TRUE(launcher.identified(1));
    launcher.leave(1);
    EXPECT_FALSE(launcher.identified(1));
}

}  // namespace
}  // namespace server
