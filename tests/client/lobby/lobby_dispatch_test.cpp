// The dispatcher of the server's commands: every type finds its entry, every
// payload is freed, and no payload, however short or wrong, reads past its end.
#include <gtest/gtest.h>

#include <fstream>

#include "client/lobby/page_buttons.h"
#include "client/lobby/payload_reader.h"
#include "tests/client/lobby/lobby_fixture.h"
#include "tests/client/support/command_swap.h"

namespace lobbytest {
namespace {

using Dispatch = LobbyTest;

// What the recording handler was given. The bytes are copied because the payload is freed once the
// handler returns.
struct Seen {
    int calls = 0;
    std::vector<uint8_t> data;
};
// Global because the handler is a plain function with no state of its own. Each test clears it
// before sending, or the calls of an earlier command would be counted too.
Seen g_seen;

// Stands in for a real handler and takes all that the reader has left, so a payload passed on with
// a wrong length shows up as different data.
void recorder(PayloadReader& in) {
    ++g_seen.calls;
    g_seen.data.assign(in.rest(), in.rest() + in.left());
}

TEST_F(Dispatch, EveryServerTypeReachesTheEntryOfItsLowFiveBits) {
    const uint32_t free_before = dos::farcoreleft();
    // The 24 types E0 to F7 map to entries 00 to 17h; F7h & 1Fh, for example, is 17h.
    for (unsigned type = 0xE0; type <= 0xF7; ++type) {
        const unsigned index = type & 0x1F;
        {
            // The enclosing braces limit the swap to a single type, so each round has the recorder
            // in one entry only and a type sent to the wrong entry is not counted.
            CommandSwap swap(index, recorder);
            g_seen = {};
            // The first byte differs for each type, and the zero in the middle shows that the
            // length comes from the frame and not from a NUL.
            command(static_cast<uint8_t>(type), {static_cast<uint8_t>(type), 0x00, 0x7F});
        }
        EXPECT_EQ(g_seen.calls, 1) << std::hex << type;
        EXPECT_EQ(g_seen.data, (std::vector<uint8_t>{static_cast<uint8_t>(type), 0x00, 0x7F}))
            << "the handler reads exactly the payload of " << std::hex << type;
    }
    EXPECT_EQ(dos::farcoreleft(), free_before) << "every payload was freed after its handler";
}

TEST_F(Dispatch, TypesOutsideTheServerRangeRunNothingButAreFreed) {
    CommandSwap swap;
    // With the recorder in every entry, a type let through by mistake is counted wherever it
    // lands.
    swap.swap_all(recorder);
    const uint32_t free_before = dos::farcoreleft();
    g_seen = {};
    // The low five bits alone would not keep these out: 00 and C0 both give index 0, the entry of
    // E0. DF and F8 are the direct neighbours of the valid range.
    for (uint8_t type : {0x00, 0xC0, 0xD1, 0xDF, 0xF8, 0xFF}) command(type, {1, 2, 3});
    EXPECT_EQ(g_seen.calls, 0);
    EXPECT_EQ(dos::farcoreleft(), free_before);
}

TEST_F(Dispatch, AnEmptyFrameGivesItsHandlerAnEmptyPayload) {
    CommandSwap swap(0x04, recorder);
    g_seen = {};
    // Built by hand instead of through command(), so the payload stays at its empty initial value
    // and no block is requested for it.
    ServerCommand c{0xE4, {}};
    dispatch_server_command(&c);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_TRUE(g_seen.data.empty());
}

// What each command with an effect of its own does to the client's state.
struct EffectCase {
    const char* name;
    // Runs right before the command and may send commands itself, adding to what the earlier cases
    // have left.
    std::function<void()> before;
    uint8_t type;
    std::vector<uint8_t> payload;
    std::function<void()> check;
};

// The cases share one client and depend on their order. E2 adds bob, E3 adds carol and removes
// bob, and E1 then clears the list; ED, EE and EC do the same with arenas 5 and 6. A case moved or
// taken out changes what the next ones find.
TEST_F(Dispatch, EachCommandHasItsEffect) {
    const std::vector<EffectCase> cases = {
        {"E8 stores the own id",
         [] { config_set_word(CFG_PLAYER_NUMBER, 0); },
         0xE8,
         {0x34, 0x12},
         [] { EXPECT_EQ(config_word(CFG_PLAYER_NUMBER), 0x1234); }},
        {"E2 adds a player", [] {}, 0xE2, player("bob", 7, {3}),
         [] {
             ASSERT_EQ(connected_list()->count, 1);
             EXPECT_NE(find_player(7), nullptr);
         }},
        {"E3 removes the player of that pseudonym", [] { command(0xE2, player("carol", 8, {3})); },
         0xE3, bytes(std::string("bob") + '\0'),
         [] {
             EXPECT_EQ(find_player(7), nullptr);
             // Carol must remain, which tells removal by name from emptying the whole list.
             EXPECT_NE(find_player(8), nullptr);
         }},
        {"E1 empties the players list",
         [] {},
         0xE1,
         {},
         [] { EXPECT_EQ(connected_list()->count, 0); }},
        {"ED adds an arena", [] {}, 0xED, arena(5, 3, 4, {8}),
         [] { EXPECT_EQ(arenas_list()->count, 1); }},
        {"EE removes the arena of that id",
         [] { command(0xED, arena(6, 4, 4, {8})); },
         0xEE,
         {5},
         [] {
             // Guards the read of the first entry. A failed ASSERT leaves only this lambda, so the
             // cases after it still run.
             ASSERT_EQ(arenas_list()->count, 1);
             EXPECT_EQ(arenas_list()->entries[ARENA_ID], 6);
         }},
        {"EC empties the arenas list", [] {}, 0xEC, {}, [] { EXPECT_EQ(arenas_list()->count, 0); }},
        {"E5 adds a catalogue row and saves the file", [] {}, 0xE5,
         [] {
             // Zero-filled first, so the names copied below without their NUL are still
             // terminated. The lambda is called on the spot, and its result is the payload.
             std::vector<uint8_t> row(CATALOGUE_ROW_SIZE, 0);
             row[ROW_ID] = 40;
             std::memcpy(&row[ROW_SHORT_NAME], "Alpha", 5);
             std::memcpy(&row[ROW_LONG_NAME], "Alpha Centauri", 14);
             row[ROW_MAX_PLAYERS] = 2;
             return row;
         }(),
         [this] {
             EXPECT_EQ(catalogue_count(), CATALOGUE_BUILTIN_ROWS + 1);
             EXPECT_EQ(catalogue_id(0), 40) << "sorted first by its short name";
             // The test directory on the host is the client's drive C:, which the fixture sets as
             // the program directory.
             EXPECT_TRUE(std::filesystem::exists(dir() / "KORVANE.CFG"));
         }},
        {"E9 alone changes nothing", [] {}, 0xE9, {}, [] {}},
        {"F6 brings the pointer back", [] { mouse_hide(); }, 0xF6,
         bytes(std::string("\x10\x00\x20\x00PIC.GIF\0", 12)),
         [] { EXPECT_EQ(mouse_visible(), 1); }},
        {"F7 feeds its bytes to the terminal", [] { term_reset(); }, 0xF7,
         bytes(std::string("\x03\x00"
                           "\x1f\x42\x43"
                           "ABC",
                           8)),
         [] {
             // Only the three bytes counted: the cursor sequence, not the text.
             EXPECT_EQ(term_cursor().row, 2);
             // In Videotex, 1F is followed by row and column, each with 40h added: 42h gives row 2
             // and 43h gives column 3.
             EXPECT_EQ(term_cursor().col, 3);
             // Had the count been ignored, the A of "ABC" would stand in this cell.
             EXPECT_NE(term_cell(2, 3).character, 'A');
         }},
        {"F7 with a count inside its data", [] { term_reset(); }, 0xF7,
         bytes(std::string("\x05\x00"
                           "\x1f\x41\x41"
                           "AB",
                           7)),
         [] {
             // The count of 5 covers the three bytes of the cursor sequence and both letters.
             EXPECT_EQ(term_cell(1, 1).character, 'A');
             EXPECT_EQ(term_cell(1, 2).character, 'B');
         }},
        {"F7 whose count passes its data stops at the end", [] { term_reset(); }, 0xF7,
         bytes(std::string("\xff\xff"
                           "\x1f\x41\x41"
                           "Z",
                           6)),
         [] {
             // The count says 65535 but four bytes follow it, so the Z is the last one drawn and
             // the next cell stays blank.
             EXPECT_EQ(term_cell(1, 1).character, 'Z');
             EXPECT_EQ(term_cell(1, 2).character, ' ');
         }},
    };
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        command(c.type, c.payload);
        c.check();
    }
    // Checked once after the loop, since frames sent by any of the cases would still be waiting
    // here.
    EXPECT_TRUE(sent_frames().empty()) << "none of these answers the server";
}

// Sends the same cursor sequence twice, with different text waiting on the serial line. Only the
// second time does that text describe a button, so the count tells which source was read.
TEST_F(Dispatch, AnInbandLineInVideotexBytesIsReadFromTheLineNotThePayload) {
    // Cleared here and again at the end, because the buttons are not part of the fixture and would
    // carry over between tests.
    page_buttons_clear();
    // The line is read as a dialling step is: no key is pressed meanwhile.
    machine().keyboard().set_wanted_hook([] {});
    // These are 16 bytes: a newline, three for the cursor, eleven of text and the return. The
    // count in the payload below is therefore 3 + 16 = 19, and it covers the whole line, so a
    // short count cannot be why no button appears.
    const std::string line = std::string("\n\x1F\x45\x41") + "Suite:SUITE\r";
    std::vector<uint8_t> carried{static_cast<uint8_t>(3 + line.size()), 0, 0x1F, 0x40, 'H'};
    carried.insert(carried.end(), line.begin(), line.end());
    // Put on the line before the command, because the handler reads it while the command runs.
    peer_bytes("Bienvenue\r");
    command(0xF7, carried);
    EXPECT_EQ(page_button_count(), 0)
        << "the serial line's text made no button, nor did the one carried in the payload";

    peer_bytes(line);
    command(0xF7, {3, 0, 0x1F, 0x40, 'H'});
    EXPECT_EQ(page_button_count(), 1) << "the line that followed on the serial line does";
    page_buttons_clear();
}

TEST_F(Dispatch, ACatalogueShowPutsTheCatalogueBackInThePanel) {
    // The fixture starts with the catalogue shown, so without this step the checks would pass even
    // if E7 did nothing.
    show_personal_list();
    ASSERT_EQ(shown_games_list(), personal_list());
    command(0xE7);
    EXPECT_EQ(shown_games_list(), catalogue_list());
    EXPECT_TRUE(shows("Liste des jeux support\x82s"));
}

// Checks which frames are sent and in what order: C1, C5, then C3, the last only when there is a
// card text.
TEST_F(Dispatch, IdentifyAnswersWithTheReportTheIdentificationAndTheCard) {
    personal({3});
    config_set_text(CFG_CARD, "Bonjour\n");
    command(0xEA);
    std::vector<Sent> got = sent_frames();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, 0xC1);
    EXPECT_EQ(got[1].type, 0xC5);
    EXPECT_EQ(got[2].type, 0xC3);
    // Nine bytes: the eight characters of the card and its NUL.
    EXPECT_EQ(got[2].payload, bytes(std::string("Bonjour\n", 9)));
    // The report: rows, one personal game first, the preferred position.
    ASSERT_GE(got[0].payload.size(), 5u);
    // Bytes 1 and 3 reflect the list stored above, one game with the id 3.
    EXPECT_EQ(got[0].payload[1], 1);
    EXPECT_EQ(got[0].payload[3], 3);

    config_set_text(CFG_CARD, "");
    command(0xEA);
    got = sent_frames();
    ASSERT_EQ(got.size(), 2u) << "no card frame for an empty card";
    EXPECT_EQ(got[1].type, 0xC5);
}

// --- file queries -------------------------------------------------------------

std::vector<uint8_t> query(uint8_t kind, std::vector<uint8_t> data, const std::string& name) {
    // Payload of an F4 query: the kind, the data bytes, the name and its NUL. Kind 1 with four
    // data bytes and "CHECK.TXT" takes 1 + 4 + 9 + 1 = 15 bytes.
    std::string q(1, static_cast<char>(kind));
    for (uint8_t b : data) q += static_cast<char>(b);
    q += name;
    q += '\0';
    return bytes(q);
}

uint32_t long_at(const std::vector<uint8_t>& p, size_t at) {
    // Low byte first. The top byte is widened before the shift, since 80h or more moved up 24 bits
    // would not fit a signed int. The caller must make sure that four bytes are there.
    return p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}

TEST_F(Dispatch, FileQueriesAreAnsweredWithSizeCrcAndThePathBuilt) {
    std::ofstream(dir() / "CHECK.TXT", std::ios::binary) << "123456789";
    std::filesystem::create_directories(dir() / "GAMES" / "DOOM2");
    std::ofstream(dir() / "GAMES" / "DOOM2" / "DOOM2.WAD", std::ios::binary) << "123456789";
    config_defaults();
    // The 15 bytes are 14 characters and the NUL. A kind 2 query picks this directory with its
    // first data byte, 3.
    std::memcpy(catalogue_row(3) + ROW_DIRECTORY, "C:\\GAMES\\DOOM2", 15);

    struct Case {
        const char* name;
        std::vector<uint8_t> query;
        // A file that cannot be found is reported with size FFFFFFFF and CRC 0.
        uint32_t size, crc;
        // The data expected back depends on the kind: 1 returns all four bytes, 2 clears the
        // fourth, and the other kind tried here clears them all.
        std::vector<uint8_t> data;
        // The path is returned even when no file is there. A game without a directory leaves
        // nothing before the backslash.
        std::string path;
    };
    // The CRC register of "123456789": the complement of the usual CBF43926h.
    const std::vector<Case> cases = {
        {"kind 1: in the program directory",
         query(1, {9, 8, 7, 6}, "CHECK.TXT"),
         9,
         0x340BC6D9,
         {9, 8, 7, 6},
         "C:\\CHECK.TXT"},
        {"kind 2: in the game's directory",
         query(2, {3, 8, 7, 6}, "DOOM2.WAD"),
         9,
         0x340BC6D9,
         {3, 8, 7, 0},
         "C:\\GAMES\\DOOM2\\DOOM2.WAD"},
        {"kind 2 for a game without a directory",
         query(2, {4, 1, 2, 3}, "HEXEN.WAD"),
         0xFFFFFFFF,
         0,
         {4, 1, 2, 0},
         "\\HEXEN.WAD"},
        {"another kind: the name as it is",
         query(7, {1, 2, 3, 4}, "C:\\CHECK.TXT"),
         9,
         0x340BC6D9,
         {0, 0, 0, 0},
         "C:\\CHECK.TXT"},
        {"a file that is not there",
         query(1, {1, 2, 3, 4}, "NONE.DAT"),
         0xFFFFFFFF,
         0,
         {1, 2, 3, 4},
         "C:\\NONE.DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command(0xF4, c.query);
        std::vector<Sent> got = sent_frames();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, 0xD1);
        const std::vector<uint8_t>& r = got[0].payload;
        // The fixed part is kind 1, size 4, CRC 4 and data 4, or 13 bytes, and the path's NUL
        // makes 14. "C:\CHECK.TXT" has 12 characters, so its reply is 26 bytes long. The offsets
        // used below rest on this check.
        ASSERT_EQ(r.size(), c.path.size() + 14);
        EXPECT_EQ(r[0], c.query[0]);
        EXPECT_EQ(long_at(r, 1), c.size);
        EXPECT_EQ(long_at(r, 5), c.crc);
        EXPECT_EQ(std::vector<uint8_t>(r.begin() + 9, r.begin() + 13), c.data);
        EXPECT_EQ(std::string(r.begin() + 13, r.end()), c.path + '\0');
    }
}

// --- payloads that do not hold what they should ---------------------------------

TEST_F(Dispatch, ShortOrWrongPayloadsNeverReadPastTheirEnd) {
    // The FF bytes turn any count or length read from them into its largest value, while the
    // shorter payloads end inside the fields that a handler expects.
    const std::vector<std::vector<uint8_t>> payloads = {
        {},
        {0xFF},
        {0xFF, 0xFF, 0xFF},
        std::vector<uint8_t>(7, 0xFF),
        std::vector<uint8_t>(50, 'x'),  // one byte short of a player, no NUL anywhere
        std::vector<uint8_t>(300, 0xFF),
    };
    // Taken once around all 24 types and six payloads, so a block lost by any of the 144 commands
    // shows in the final comparison.
    const uint32_t free_before = dos::farcoreleft();
    for (unsigned type = 0xE0; type <= 0xF7; ++type) {
        for (const auto& p : payloads) {
            SCOPED_TRACE(::testing::Message()
                         << std::hex << type << " with " << std::dec << p.size() << " bytes");
            // Whatever window opens is left with Escape.
            events({key_event(KEY_ESCAPE)});
            command(static_cast<uint8_t>(type), p);
        }
    }
    EXPECT_EQ(connected_list()->count, 0) << "a short player record is no player";
    EXPECT_EQ(arenas_list()->count, 0);
    EXPECT_EQ(catalogue_count(), CATALOGUE_BUILTIN_ROWS);
    EXPECT_EQ(dos::farcoreleft(), free_before);
    starved_ = 0;  // the windows did not all need their Escape
}

// The record pads the pseudonym with zeros while E3 carries four bare letters, and the two must
// still match.
TEST_F(Dispatch, ATextWithoutItsNulEndsWithThePayload) {
    std::vector<uint8_t> p = player("dave", 9, {3});
    command(0xE2, p);
    ASSERT_EQ(connected_list()->count, 1);
    command(0xE3, bytes("dave"));  // no NUL: the payload's end ends it
    EXPECT_EQ(connected_list()->count, 0);
}

}  // namespace
}  // namespace lobbytest
