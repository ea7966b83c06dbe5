// The binary writers: the settings land at their offsets, every other byte
// and the length of the file stay as they were.
#include "tests/tools/tools_config_fixture.h"
#include "tools/config/writers.h"

namespace {

using toolstest::Main;
using toolstest::WriterTest;

// A file of recognisable bytes.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    // Since 7 is odd, 256 consecutive bytes hold 256 different values and neighbours always differ
    // by 7 modulo 256, so a write that lands one byte off, or a shifted tail, shows up in the
    // comparison.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 1) & 0xFF);
    return s;
}

// Bytes expected at one zero-based file offset.
struct Poke {
    size_t offset;
    std::string bytes;
};

std::string poked(std::string s, std::initializer_list<Poke> pokes) {
    // Each poke replaces as many bytes as it brings, so the length stays the same. This holds only
    // while offset plus size lies within the string: a poke running over the end would lengthen
    // it, and an offset past the end throws. Pokes apply in list order.
    for (const Poke& p : pokes) s.replace(p.offset, p.bytes.size(), p.bytes);
    return s;
}

using namespace std::string_literals;

// Copying an initializer_list does not copy its elements. The copies that ValuesIn makes still
// point at the pokes of the static table, so a case must not be built from a temporary list.
struct BinaryCase {
    const char* name;
    Main writer;
    std::vector<std::string> args;
    const char* file;
    size_t size;
    std::initializer_list<Poke> pokes;
};

// The s suffix keeps zero bytes inside the literals; a plain literal would stop at the first one.
// Ports are stored counted from zero (port 2 gives 01) and numbers low byte first: 2F8 gives F8
// 02, and 57600, which is E100 hexadecimal, gives 00 E1 00 00. The number 260 keeps only its low
// byte, 04. In Z the name has 16 bytes, 155 to 170: 15 characters and the closing zero.
const BinaryCase kBinaryCases[] = {
    {"ZPortIrqSpeedNameAndBase",
     cfgz_main,
     {"Z.CFG", "2", "2F8", "3", "19200", "Joueur"},
     "Z.CFG",
     200,
     {{53, "\x00"s}, {55, "\x02"s}, {58, "\x03\x01\x08"s}, {155, "Joueur\0"s}, {171, "\xF8\x02"s}}},
    // The name field ends where the UART base begins.
    {"ZCutsALongNameBeforeTheBase",
     cfgz_main,
     {"Z.CFG", "1", "3F8", "4", "115200", "UnNomBeaucoupTropLong"},
     "Z.CFG",
     173,
     {{53, "\x00"s},
      {55, "\x02"s},
      {58, "\x04\x00\x0B"s},
      {155, "UnNomBeaucoupTr\0"s},
      {171, "\xF8\x03"s}}},
    {"NeedForSpeedPortAndNumber",
     cfgnfs_main,
     {"NFS.DAT", "3", "unused", "260"},
     "NFS.DAT",
     25385,
     {{25378, "\x02"s}, {25380, "\x04"s}, {25384, "\x01"s}}},
    {"NeedForSpeedSpecialEditionCutsTheNameToEight",
     cfgnfsse_main,
     {"2", "9", "Pseudonyme12"},
     "gamedata/config/config.dat",
     24300,
     {{0, "Pseudony\0"s}, {24226, "\x01"s}, {24228, "\x09"s}, {24232, "\x01"s}}},
    {"DescentRatePortIrqAndBaseAsLongs",
     cfgdesc_main,
     {"DESCENT.CFG", "2", "2F8", "3", "57600"},
     "DESCENT.CFG",
     300,
     {{0, "\x00\xE1\x00\x00\x01\x00\x00\x00"s},
      {261, "\x01\x00\x00\x00\x03\x00\x00\x00\xF8\x02\x00\x00"s}}},
};

class BinaryWriters : public WriterTest, public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(BinaryWriters, WriteAtTheirOffsetsOnly) {
    const BinaryCase& c = GetParam();
    const std::string before = pattern(c.size);
    put_game(c.file, before);
    EXPECT_EQ(run(c.writer, c.args), 0);
    EXPECT_EQ(game_file(c.file), poked(before, c.pokes));
    // A write that succeeds must not stop to wait for a key.
    EXPECT_EQ(keys_given(), 0);
}

// The name of a case becomes part of the test name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, BinaryWriters, ::testing::ValuesIn(kBinaryCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(WriterTest, ZBannerComesFirst) {
    put_game("Z.CFG", pattern(200));
    run(cfgz_main, {"Z.CFG", "2", "2F8", "3", "19200", "J"});
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(console().rfind("Korvanelle driver 1.0z\n", 0), 0u) << console();
}

TEST_F(WriterTest, ZWithAnUnknownRateWarnsWaitsAndKeepsTheGameSpeed) {
    const std::string before = pattern(200);
    put_game("Z.CFG", before);
    // The unknown rate is only a warning: the exit code is still 0.
    EXPECT_EQ(run(cfgz_main, {"Z.CFG", "2", "2F8", "3", "14400", "J"}), 0);
    EXPECT_NE(console().find("Vitesse du port série incorrecte: 14400 bauds\n"
                             "Pour jouer à Z, configurez votre port série avec l'une de ces "
                             "vitesses:\n4800\n9600\n19200\n38400\n57600\n115200\n"
                             "Tapez une touche pour continuer\n"),
              std::string::npos)
        << console();
    EXPECT_EQ(keys_given(), 1);
    // Everything but the speed code is written.
    EXPECT_EQ(
        game_file("Z.CFG"),
        poked(
            before,
            {{53, "\x00"s}, {55, "\x02"s}, {58, "\x03\x01"s}, {155, "J\0"s}, {171, "\xF8\x02"s}}));
}

TEST_F(WriterTest, ZComparesTheLow16BitsOfTheRate) {
    // 180736 is 115200 + 65536: the same low 16 bits, so code 11, no warning.
    put_game("Z.CFG", pattern(200));
    EXPECT_EQ(run(cfgz_main, {"Z.CFG", "2", "2F8", "3", "180736", "J"}), 0);
    // The pattern has A5 at offset 60, so 0B can only come from the writer.
    EXPECT_EQ(game_file("Z.CFG")[60], '\x0B');
    EXPECT_EQ(keys_given(), 0);
}

TEST_F(WriterTest, DescentMakesAMissingFileOf273Bytes) {
    EXPECT_EQ(run(cfgdesc_main, {"DESCENT.CFG", "2", "2F8", "3", "57600"}), 0);
    // 273 is where the three longs at 261 end: 261 + 12.
    std::string expected(273, '\0');
    expected = poked(expected, {{0, "\x00\xE1\x00\x00\x01\x00\x00\x00"s},
                                {8, "ATZ"},
                                {248, "-empty-"},
                                {261, "\x01\x00\x00\x00\x03\x00\x00\x00\xF8\x02\x00\x00"s}});
    // Seven entries 29 bytes apart, from 45 to 219; the poke at 248 is the eighth of the same
    // series.
    for (size_t i = 0; i < 7; ++i) expected.replace(45 + 29 * i, 7, "-empty-");
    EXPECT_EQ(game_file("DESCENT.CFG"), expected);
    EXPECT_EQ(console(), "");
}

TEST_F(WriterTest, NeedForSpeedSpecialEditionWantsExactlyThreeArguments) {
    const std::string before = pattern(24300);
    put_game("gamedata/config/config.dat", before);
    // Both too few and too many arguments give 1, without a message and before the file is
    // changed.
    EXPECT_EQ(run(cfgnfsse_main, {"2", "9"}), 1);
    EXPECT_EQ(run(cfgnfsse_main, {"2", "9", "Nom", "extra"}), 1);
    EXPECT_EQ(game_file("gamedata/config/config.dat"), before);
    EXPECT_EQ(console(), "");
}

TEST_F(WriterTest, NeedForSpeedSpecialEditionNamesTheDosErrorOfAWrongDirectory) {
    // No game file is put in place here, so the directory is missing, and DOS error 3 is "path not
    // found".
    EXPECT_EQ(run(cfgnfsse_main, {"2", "9", "Nom"}), 1);
    EXPECT_EQ(console(),
              "ERREUR 3: Répertoire de NEED FOR SPEED Special Edition non conforme\n"
              "Tapez une touche pour continuer\n");
    EXPECT_EQ(keys_given(), 1);
    // Unlike the Descent writer, this one must not create what is missing.
    EXPECT_FALSE(there(game("gamedata")));
}

}  // namespace
