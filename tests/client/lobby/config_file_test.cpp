// KORVANE.CFG: defaults, the version rule, damaged files and the save that
// never loses the previous file.
#include "client/lobby/config_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/core/config.h"
#include "client/lobby/catalogue.h"
#include "tests/client/lobby/config_fixture.h"

namespace cfgtest {
namespace {

// These tests put hand-built bytes on a temporary drive C, let config_load() read them, check the
// getters, and compare what config_save() writes byte for byte. A file is a 477-byte record
// followed by catalogue rows of 85 bytes, so offsets are spelled out as numbers to pin the disk
// layout. boot() must come before the first client call, since it resets the client's state and
// sets the program directory. Message boxes are not scripted here: each one is closed by the
// fixture's fallback Escape, and unscripted() counts them.
constexpr const char* kCfg = "KORVANE/KORVANE.CFG";

// A record as a player's file would hold it, with texts in every field.
std::string sample_record(uint8_t version, uint16_t rows) {
    // The zero fill matters: text() copies no terminator, so each string ends at the zeros left
    // behind it, and whole records can be compared exactly.
    std::string r(CONFIG_SIZE, '\0');
    auto text = [&](size_t at, const char* t) { std::memcpy(&r[at], t, std::strlen(t)); };
    // Words are stored low byte first: 1234 is 0x04D2, so offset 59 gets D2 and offset 60 gets 04.
    auto word = [&](size_t at, uint16_t v) {
        r[at] = static_cast<char>(v & 0xFF);
        r[at + 1] = static_cast<char>(v >> 8);
    };
    r[0] = static_cast<char>(version);
    text(1, "0149267023");
    text(22, "0149267024");
    text(43, "Gaston");
    word(59, 1234);
    r[61] = 2;
    r[62] = 1;
    r[63] = 3;
    r[64] = 19;
    // The defaults save a 1 at this offset, so the 0 tells a loaded record from a default one.
    r[93] = 0;
    text(94, "0,");
    text(103, "secret");
    text(112, "Bonjour\n\n\n\n\n\n\n\n");
    word(409, 2);
    word(411, 57600);
    word(413, 5);
    word(415, 0x2F8);
    text(417, "ATZ");
    text(458, "P");
    text(460, "+++");
    text(464, "ATH");
    // The row count is the last word of the record, at 475 and 476. It is a parameter so that a
    // test can announce more rows than it appends.
    word(475, rows);
    return r;
}

// Builds one 85-byte row with the same text as short and long name. Nothing checks lengths:
// short_name may have at most 19 characters and dir at most 30, or the copy eats the terminator or
// the next field.
std::string row_of(uint8_t id, const char* short_name, const char* dir = "") {
    std::string row(CATALOGUE_ROW_SIZE, '\0');
    row[ROW_ID] = static_cast<char>(id);
    std::memcpy(&row[ROW_SHORT_NAME], short_name, std::strlen(short_name));
    std::memcpy(&row[ROW_LONG_NAME], short_name, std::strlen(short_name));
    std::memcpy(&row[ROW_DIRECTORY], dir, std::strlen(dir));
    row[ROW_MAX_PLAYERS] = 4;
    row[ROW_SERVER_MARK] = 7;
    return row;
}

// Takes a game id, not a position in the sorted list; catalogue_id() turns a position into an id.
// It reads up to the first NUL, so its length also shows whether the load terminated the field.
std::string row_text(uint8_t id, uint16_t offset) {
    return reinterpret_cast<const char*>(catalogue_row(id) + offset);
}

// Shared by the tests where no usable file exists. It checks values in memory only; whether the
// player got a message is left to the caller, because that differs between an absent file and a
// refused one.
void expect_defaults() {
    EXPECT_EQ(config_byte(CFG_VERSION), 6);
    EXPECT_STREQ(config_text(CFG_PSEUDO), "");
    EXPECT_STREQ(config_text(CFG_PHONE1), "");
    EXPECT_EQ(config_word(CFG_PORT), 1);
    // 38400 is above 32767, so the word has to be read as unsigned; a signed reading would give
    // -27136.
    EXPECT_EQ(config_word(CFG_SPEED), 38400);
    EXPECT_EQ(config_word(CFG_IRQ), 0);
    EXPECT_EQ(config_word(CFG_BASE), 0);
    EXPECT_STREQ(config_text(CFG_INIT), "AT&FX4&C1&D2&K0N0%C0");
    EXPECT_STREQ(config_text(CFG_DIAL_METHOD), "T");
    EXPECT_STREQ(config_text(CFG_ESCAPE), "+++");
    EXPECT_STREQ(config_text(CFG_HANGUP), "ATH0");
    EXPECT_EQ(config_byte(CFG_STARTED), 1);
    EXPECT_EQ(catalogue_count(), 31);
    EXPECT_EQ(personal_count(), 0);
}

TEST_F(ConfigTest, MissingFileGivesTheDefaultsSilently) {
    boot();
    config_load();
    expect_defaults();
    EXPECT_EQ(unscripted(), 0) << "a missing file is not worth a message";
    // Sorted by short name, as the lobby shows them.
    EXPECT_STREQ(reinterpret_cast<const char*>(catalogue_row(catalogue_id(0)) + ROW_SHORT_NAME),
                 "Blood demo 0.99c");
    // With 31 rows, position 30 is the last one. Its id is 20, which shows that ids do not follow
    // the display order.
    EXPECT_EQ(catalogue_id(30), 20);  // "Z"
    EXPECT_EQ(row_text(2, ROW_LONG_NAME), "Warcraft II  version 1.0");
    EXPECT_EQ(catalogue_row(2)[ROW_MAX_PLAYERS], 8);
    EXPECT_EQ(catalogue_row(2)[ROW_SERVER_MARK], 4);
}

// No file exists at the start, so fields without a setter call, such as offsets 61 and 93, must
// come out with their default values.
TEST_F(ConfigTest, SaveWritesEveryFieldAtItsOffset) {
    boot();
    config_load();
    config_set_text(CFG_PHONE1, "01 49 26 70 23");
    config_set_text(CFG_PHONE2, "01 49 26 70 24");
    config_set_text(CFG_PSEUDO, "Gaston");
    // Two different non-zero bytes, so a swapped or half-written word would show.
    config_set_word(CFG_PLAYER_NUMBER, 0xBEEF);
    config_set_text(CFG_DIAL_PREFIX, "0,");
    config_set_text(CFG_PASSWORD, "lagaffe");
    config_set_text(CFG_CARD, "ligne 1\n\n\n\n\n\n\n\n");
    // The four members land in this order as words at 409, 411, 413 and 415. The speed of 0 is
    // stored as given and not replaced by the default.
    PortSettings port{3, 0, 5, 0x3E8};
    config_set_port(&port);
    config_set_text(CFG_INIT, "ATZ");
    config_set_text(CFG_DIAL_METHOD, "P");
    config_set_text(CFG_ESCAPE, "%%%");
    config_set_text(CFG_HANGUP, "ATH");
    ASSERT_EQ(config_save(), 1);

    const std::string f = slurp(kCfg);
    // 477 + 85 * 31 = 3112 bytes: the record and all default rows, with nothing between or after
    // them.
    ASSERT_EQ(f.size(), 477u + 85u * 31u);
    struct Text {
        size_t at, size;
        const char* value;
    };
    for (const Text& t :
         {Text{1, 21, "01 49 26 70 23"}, Text{22, 21, "01 49 26 70 24"}, Text{43, 16, "Gaston"},
          Text{94, 9, "0,"}, Text{103, 9, "lagaffe"}, Text{112, 297, "ligne 1\n\n\n\n\n\n\n\n"},
          Text{417, 41, "ATZ"}, Text{458, 2, "P"}, Text{460, 4, "%%%"}, Text{464, 11, "ATH"}}) {
        EXPECT_EQ(text_at(f, t.at, t.size), t.value) << "text at " << t.at;
    }
    struct Word {
        size_t at;
        uint16_t value;
    };
    for (const Word& w : {Word{59, 0xBEEF}, Word{409, 3}, Word{411, 0}, Word{413, 5},
                          Word{415, 0x3E8}, Word{475, 31}}) {
        EXPECT_EQ(word_at(f, w.at), w.value) << "word at " << w.at;
    }
    EXPECT_EQ(f[0], 6);
    EXPECT_EQ(f[61], 0);
    EXPECT_EQ(f[93], 1);
    // The rows follow in the catalogue's order.
    for (uint16_t i = 0; i < 31; ++i) {
        // Compares all 85 bytes, including those behind a terminator. Row 1, for example, starts
        // at 477 + 85 = 562.
        EXPECT_EQ(f.substr(477 + 85u * i, 85),
                  std::string(reinterpret_cast<const char*>(catalogue_row(catalogue_id(i))), 85))
            << "row " << i;
    }
    // The save works through these two names, and neither may remain once it has succeeded.
    EXPECT_FALSE(there("KORVANE/KORVANE.NEW"));
    EXPECT_FALSE(there("KORVANE/KORVANE.BAK"));
}

TEST_F(ConfigTest, SavedFileLoadsBackTheSame) {
    // The rows are already in name order. The save writes rows in the catalogue's order, so only
    // such a file can come back byte for byte.
    put(kCfg, sample_record(6, 2) + row_of(5, "Descent", "C:\\DESCENT") + row_of(3, "Doom 2"));
    boot();
    config_load();
    // The length is given explicitly because the record is full of zero bytes that would end a C
    // string early.
    const std::string before(reinterpret_cast<const char*>(config_record()), CONFIG_SIZE);
    EXPECT_EQ(before, sample_record(6, 2));
    EXPECT_EQ(personal_count(), 2);
    // Compares addresses: the list of personal games is a view into the record, not a copy, so a
    // change to one is a change to the other.
    EXPECT_EQ(personal_ids(), config_record() + CFG_GAMES);
    ASSERT_EQ(catalogue_count(), 2);
    EXPECT_EQ(catalogue_id(0), 5);  // "Descent" before "Doom 2"
    EXPECT_EQ(row_text(5, ROW_DIRECTORY), "C:\\DESCENT");
    ASSERT_EQ(config_save(), 1);
    EXPECT_EQ(slurp(kCfg),
              sample_record(6, 2) + row_of(5, "Descent", "C:\\DESCENT") + row_of(3, "Doom 2"));
}

TEST_F(ConfigTest, SavedFileHoldingThePasswordIsItsOwnersOnly) {
    // A world-readable old file must not pass its permissions on.
    put(kCfg, sample_record(6, 2));
    fs::permissions(host(kCfg), fs::perms::all);
    boot();
    config_load();
    ASSERT_EQ(config_save(), 1);
    const fs::perms p = fs::status(host(kCfg)).permissions();
    // Masks the six group and other bits (octal 077) and wants them all clear, although the old
    // file had every bit set. Owner read is checked apart, as the next start needs it.
    EXPECT_EQ(p & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_NE(p & fs::perms::owner_read, fs::perms::none);
}

TEST_F(ConfigTest, VersionFiveIsUpgradedAndKeepsItsSettings) {
    put(kCfg, sample_record(5, 1) + row_of(3, "Doom 2", "D:\\DOOM2"));
    boot();
    config_load();
    EXPECT_EQ(unscripted(), 0);
    EXPECT_EQ(config_byte(CFG_VERSION), 6);
    // The sample holds "0," here. The upgrade from version 5 empties this one field, while name,
    // password, speed and rows are kept.
    EXPECT_STREQ(config_text(CFG_DIAL_PREFIX), "");
    EXPECT_STREQ(config_text(CFG_PSEUDO), "Gaston");
    EXPECT_STREQ(config_text(CFG_PASSWORD), "secret");
    EXPECT_EQ(config_word(CFG_SPEED), 57600);
    EXPECT_EQ(row_text(3, ROW_DIRECTORY), "D:\\DOOM2");
    // Only the save changes the file on disk.
    EXPECT_EQ(slurp(kCfg)[0], 5);
    ASSERT_EQ(config_save(), 1);
    const std::string f = slurp(kCfg);
    EXPECT_EQ(f[0], 6);
    EXPECT_EQ(f[94], 0);
    EXPECT_EQ(text_at(f, 43, 16), "Gaston");
    EXPECT_EQ(f.size(), 477u + 85u);
}

// Files that must not be trusted: each starts the client with the defaults,
// tells the player, and stays on disk as it was.
struct BadFile {
    // Becomes part of the test's name through bad_file_name(), so it must be unique and made of
    // letters and digits.
    const char* what;
    std::string bytes;
};

class RefusedFileTest : public ConfigTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(RefusedFileTest, GivesDefaultsWithAMessageAndKeepsTheFile) {
    put(kCfg, GetParam().bytes);
    boot();
    config_load();
    expect_defaults();
    // One box, closed by one fallback Escape. An absent file gives 0 here.
    EXPECT_EQ(unscripted(), 1) << "the incompatibility box";
    EXPECT_EQ(slurp(kCfg), GetParam().bytes) << "reading destroyed the file";
}

std::string bad_file_name(const ::testing::TestParamInfo<BadFile>& p) {
    return p.param.what;
}

// The first two have a full record and only a wrong version. The last two have the right version
// but fewer than 477 bytes, so a good first byte alone does not get a file accepted.
INSTANTIATE_TEST_SUITE_P(Files, RefusedFileTest,
                         ::testing::Values(BadFile{"version7", sample_record(7, 0)},
                                           BadFile{"version0", sample_record(0, 0)},
                                           BadFile{"truncated", sample_record(6, 0).substr(0, 300)},
                                           BadFile{"onebyte", std::string(1, '\x06')}),
                         bad_file_name);

// Zero bytes is not the same as no file: the file exists, so the player gets the message.
TEST_F(ConfigTest, EmptyFileIsRefusedToo) {
    put(kCfg, "");
    boot();
    config_load();
    expect_defaults();
    EXPECT_EQ(unscripted(), 1);
}

TEST_F(ConfigTest, RowCountBeyondTheFileTakesOnlyTheRowsThere) {
    // 40 rows announced, two whole ones and part of a third present.
    const std::string bytes = sample_record(6, 40) + row_of(5, "Descent") + row_of(3, "Doom 2") +
                              row_of(8, "Heretic").substr(0, 50);
    put(kCfg, bytes);
    boot();
    config_load();
    EXPECT_EQ(unscripted(), 0);
    ASSERT_EQ(catalogue_count(), 2);
    EXPECT_EQ(catalogue_id(0), 5);
    EXPECT_EQ(catalogue_id(1), 3);
    EXPECT_STREQ(config_text(CFG_PSEUDO), "Gaston");
    EXPECT_EQ(slurp(kCfg), bytes);
    ASSERT_EQ(config_save(), 1);
    EXPECT_EQ(word_at(slurp(kCfg), CFG_ROWS), 2);
    EXPECT_EQ(slurp(kCfg).size(), 477u + 2u * 85u);
}

TEST_F(ConfigTest, GarbageInFieldsStaysInsideThem) {
    std::string r = sample_record(6, 1);
    // Fills all 16 bytes, so the load has to give up the last one for a terminator and 15
    // characters remain. The 9-byte password likewise keeps 8.
    std::memset(&r[CFG_PSEUDO], 'X', 16);        // no NUL in the field
    std::memset(&r[CFG_PASSWORD], 'Y', 9);       // nor here
    // The count is cut to the 30 entries the list holds, while the out-of-range preferred game
    // falls back to 0.
    r[CFG_GAME_COUNT] = static_cast<char>(200);  // more than the list holds
    r[CFG_PREFERRED] = static_cast<char>(90);
    std::string row = row_of(4, "Hexen");
    // One run of 'H' covers both names and the directory. Each field must get its own terminator,
    // or a text would run on into the next: hence 19, 30 and 30 characters.
    std::memset(&row[ROW_SHORT_NAME], 'H', ROW_SHORT_NAME_SIZE + ROW_LONG_NAME_SIZE + 31);
    put(kCfg, r + row);
    boot();
    config_load();
    EXPECT_EQ(std::strlen(config_text(CFG_PSEUDO)), 15u);
    EXPECT_EQ(std::strlen(config_text(CFG_PASSWORD)), 8u);
    EXPECT_EQ(personal_count(), 30);
    EXPECT_EQ(config_byte(CFG_PREFERRED), 0);
    EXPECT_EQ(row_text(4, ROW_SHORT_NAME).size(), 19u);
    EXPECT_EQ(row_text(4, ROW_LONG_NAME).size(), 30u);
    EXPECT_EQ(row_text(4, ROW_DIRECTORY).size(), 30u);
}

// The new contents go to KORVANE.NEW first, so a failure at this step comes before KORVANE.CFG is
// touched.
TEST_F(ConfigTest, FailedWriteOfTheNewFileLeavesTheOldOne) {
    const std::string old = sample_record(6, 1) + row_of(3, "Doom 2");
    put(kCfg, old);
    boot();
    config_load();
    config_set_text(CFG_PSEUDO, "Nouveau");
    // Nothing can be created under the new file's name.
    fs::create_directories(host("KORVANE/KORVANE.NEW"));
    EXPECT_EQ(config_save(), 0);
    EXPECT_EQ(unscripted(), 1) << "the player is told";
    EXPECT_EQ(slurp(kCfg), old);
    EXPECT_STREQ(config_text(CFG_PSEUDO), "Nouveau") << "the values stay for the run";
}

// Here KORVANE.NEW can be written and the failure comes one step later, so the save also has to
// remove the new file again.
TEST_F(ConfigTest, FailedRenameLeavesTheOldOneAndNoLeftovers) {
    const std::string old = sample_record(6, 1) + row_of(3, "Doom 2");
    put(kCfg, old);
    // The old file cannot step aside: its place is taken by a full directory.
    put("KORVANE/KORVANE.BAK/KEEP", "x");
    boot();
    config_load();
    config_set_text(CFG_PSEUDO, "Nouveau");
    EXPECT_EQ(config_save(), 0);
    EXPECT_EQ(unscripted(), 1);
    EXPECT_EQ(slurp(kCfg), old);
    EXPECT_FALSE(there("KORVANE/KORVANE.NEW"));
}

TEST_F(ConfigTest, ProgramDirectoryThatIsAFileFailsTheSave) {
    // The fixture has already made KORVANE a directory; it must go before a plain file can take
    // the name.
    fs::remove_all(host("KORVANE"));
    put("KORVANE", "not a directory");
    boot();
    config_load();
    expect_defaults();
    EXPECT_EQ(config_save(), 0);
    EXPECT_EQ(slurp("KORVANE"), "not a directory");
}

// The load falls back to KORVANE.BAK when KORVANE.CFG is absent. The next complete save restores
// the normal name and clears the old copy away.
TEST_F(ConfigTest, SaveCutBetweenItsRenamesIsRecovered) {
    // What an interrupted save leaves: the previous file aside, no KORVANE.CFG.
    put("KORVANE/KORVANE.BAK", sample_record(6, 0));
    boot();
    config_load();
    EXPECT_STREQ(config_text(CFG_PSEUDO), "Gaston");
    ASSERT_EQ(config_save(), 1);
    EXPECT_EQ(text_at(slurp(kCfg), CFG_PSEUDO, 16), "Gaston");
    EXPECT_FALSE(there("KORVANE/KORVANE.BAK"));
}

// The size is reported in 16 bits: 65535 is the largest that fits, and 65536 would wrap to 0. A
// returned buffer belongs to the caller, who releases it with dos::farfree(); the size argument
// may be left out.
TEST_F(ConfigTest, FileOfSixtyFourKibibytesIsNotRead) {
    put("BIG", std::string(65536, 'a'));
    put("ALMOST", std::string(65535, 'a'));
    boot();
    EXPECT_EQ(read_whole_file("C:\\BIG"), nullptr);
    uint16_t n = 0;
    uint8_t* b = read_whole_file("C:\\ALMOST", &n);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(n, 65535);
    dos::farfree(b);
    EXPECT_EQ(read_whole_file("C:\\NONE"), nullptr);
}

TEST_F(ConfigTest, WholeFileRoutines) {
    boot();
    EXPECT_EQ(append_to_file("C:\\NEW.BIN", "ab", 2), 0) << "append never creates";
    EXPECT_EQ(write_whole_file("C:\\NEW.BIN", "abc", 3), 1);
    EXPECT_EQ(append_to_file("C:\\NEW.BIN", "de", 2), 1);
    EXPECT_EQ(slurp("NEW.BIN"), "abcde");
    // Writing replaces the whole contents: one byte remains of the five.
    EXPECT_EQ(write_whole_file("C:\\NEW.BIN", "x", 1), 1);
    EXPECT_EQ(slurp("NEW.BIN"), "x");
    EXPECT_EQ(write_whole_file("C:\\NODIR\\X", "x", 1), 0);
}

TEST_F(ConfigTest, TextSettersCutToTheField) {
    boot();
    config_defaults();
    // Thirteen characters into a 9-byte field leave 8 and the terminator. The field runs from 103
    // to 111 and the card starts at 112, so one byte too many would show there.
    config_set_text(CFG_PASSWORD, "0123456789abc");
    EXPECT_STREQ(config_text(CFG_PASSWORD), "01234567");
    EXPECT_EQ(config_byte(CFG_CARD), 0) << "the next field is untouched";
    config_set_text(CFG_PHONE1, "012345678901234567890123");
    EXPECT_EQ(std::strlen(config_text(CFG_PHONE1)), 20u);
    EXPECT_STREQ(config_text(CFG_PHONE2), "");
}

TEST_F(ConfigTest, ProgramDirectoryPaths) {
    boot();
    char path[32];
    // An empty directory still gets the separator, which makes the path start at the root of the
    // current drive.
    set_program_directory("");
    ASSERT_EQ(data_file_path(path, sizeof path, "KORVANE.CFG"), 1);
    EXPECT_STREQ(path, "\\KORVANE.CFG");
    set_program_directory("C:\\KORVANE");
    ASSERT_EQ(data_file_path(path, sizeof path, "MODMINIT.DAT"), 1);
    EXPECT_STREQ(path, "C:\\KORVANE\\MODMINIT.DAT");
    // The path has 10 + 1 + 12 = 23 characters and needs 24 bytes with its terminator. The size
    // passed counts, not the real size of the array.
    EXPECT_EQ(data_file_path(path, 23, "MODMINIT.DAT"), 0) << "one byte short";
}

}  // namespace
}  // namespace cfgtest
