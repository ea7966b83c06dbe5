// The text rewriters: the settings go where the game looks for them, every
// other byte of the file stays, and no temporary file is left behind.
#include "tests/tools/tools_config_fixture.h"
#include "tools/config/writers.h"

namespace {

using toolstest::Main;
using toolstest::WriterTest;

// Feeds each text writer a file with known content and compares the result byte for byte, line
// ends included. Every row goes through the same steps: put the file, run the writer, read the
// file back, then check that it is alone in the directory and that nothing was printed. The rows
// cover settings that are replaced, scattered, repeated or absent, and a last test covers a file
// that does not exist yet.
struct TextCase {
    const char* name;
    Main writer;
    std::vector<std::string> args;
    const char* file;
    std::string before;
    std::string after;
};

// Exactly as long as the longest piece read at once, so the IRQ text joined to it starts a new
// piece. It must stay above kTextCases, which copies it during initialization, and that runs in
// order of definition.
const std::string kLong199(199, 'x');

// In the first row COMPORT stands first, so all four settings go there and the later IRQ, BAUDRATE
// and UART lines disappear. Conquer drops settings anywhere after its section, so IRQ=7 under
// [Other] goes while Port=9 before it stays; Red Alert keeps the Port=5 of another section. The
// generic arguments "", "===" and "EMPTY" add one blank line between them. Percent signs in the
// files would come out changed if a line were ever used as a format string.
const TextCase kTextCases[] = {
    {"TriadScatteredLinesGoWhereTheFirstStood",
     cfgtriad_main,
     {"SETUP.ROT", "2", "2F8", "3", "19200"},
     "SETUP.ROT",
     "; 100% ROTT\r\nCOMPORT 1\r\nOTHER 5\r\nIRQ 4\r\nBAUDRATE 9600\nUART 3F8\r\nEND",
     "; 100% ROTT\r\nBAUDRATE            19200\r\nCOMPORT             2\r\n"
     "IRQ                 3\r\nUART                2F8\r\nOTHER 5\r\nEND"},
    {"TriadWithoutSettingsAppendsThem",
     cfgtriad_main,
     {"SETUP.ROT", "1", "3F8", "4", "9600"},
     "SETUP.ROT",
     "A\r\nB",
     "A\r\nB\r\nBAUDRATE            9600\r\nCOMPORT             1\r\n"
     "IRQ                 4\r\nUART                3F8\r\n"},
    // A line longer than 199 bytes is read in pieces, each handled as a line.
    {"TriadTakesEachPieceOfALongLineAsALine",
     cfgtriad_main,
     {"SETUP.ROT", "1", "3F8", "4", "9600"},
     "SETUP.ROT",
     kLong199 + "IRQ 7\r\n",
     kLong199 + "BAUDRATE            9600\r\nCOMPORT             1\r\n"
                "IRQ                 4\r\nUART                3F8\r\n"},
    {"ConquerReplacesTheSectionAndDropsLaterSettings",
     cfgconq_main,
     {"CONQUER.INI", "unused", "2F8", "3", "19200"},
     "CONQUER.INI",
     "[Options]\r\nPort=9\r\n[SerialDefaults]\r\nBaud=1200\r\nPort=1\r\nModem=%s\r\n"
     "[Other]\r\nIRQ=7\r\nX=1\r\n",
     "[Options]\r\nPort=9\r\n[SerialDefaults]\r\nPort=2F8\r\nIRQ=3\r\nBaud=19200\r\n"
     "Modem=%s\r\n[Other]\r\nX=1\r\n"},
    {"ConquerWithoutTheSectionAppendsIt",
     cfgconq_main,
     {"CONQUER.INI", "unused", "2F8", "3", "19200"},
     "CONQUER.INI",
     "[Options]\r\nPort=9\r\n",
     "[Options]\r\nPort=9\r\n\r\n[SerialDefaults]\r\nPort=2F8\r\nIRQ=3\r\nBaud=19200\r\n"},
    // Section lines are compared with their CR LF: LF alone matches nothing.
    {"ConquerSectionEndingInLineFeedAloneIsNotTheSection",
     cfgconq_main,
     {"CONQUER.INI", "unused", "2F8", "3", "19200"},
     "CONQUER.INI",
     "[SerialDefaults]\nPort=1\n",
     "[SerialDefaults]\nPort=1\n\r\n[SerialDefaults]\r\nPort=2F8\r\nIRQ=3\r\nBaud=19200\r\n"},
    {"RedAlertRewritesBothSectionsInPlace",
     cfgredal_main,
     {"3F8", "4", "38400", "Bob"},
     "REDALERT.INI",
     "[MultiPlayer]\r\nHandle=old\r\nColor=2\r\n[SerialDefaults]\r\nPort=2F8h\r\nIRQ=3\r\n"
     "[Other]\r\nPort=5\r\nHandle=x\r\n",
     "[MultiPlayer]\r\nHandle=Bob\r\nColor=2\r\n[SerialDefaults]\r\nPort=3F8h\r\nIRQ=4\r\n"
     "Baud=38400\r\n[Other]\r\nPort=5\r\nHandle=x\r\n"},
    {"RedAlertAppendsMissingSectionsMultiPlayerFirst",
     cfgredal_main,
     {"3F8", "4", "38400", "Bob"},
     "REDALERT.INI",
     "[Misc]\r\nA=1%\r\n",
     "[Misc]\r\nA=1%\r\n\r\n[MultiPlayer]\r\nHandle=Bob\r\n\r\n[SerialDefaults]\r\n"
     "Port=3F8h\r\nIRQ=4\r\nBaud=38400\r\n"},
    {"GenericReplacesFirstMatchesAndAppendsTheRest",
     cfggen_main,
     {"MODEM.CFG", "SPEED=SPEED 19200", "==PORT=PORT 2", "NEW=NEW LINE=X", "", "===", "EMPTY"},
     "MODEM.CFG",
     "SPEED 9600\r\nPORT 1\r\nSPEED 2400\r\n100%d\n",
     "SPEED 19200\r\nPORT 2\r\nSPEED 2400\r\n100%d\nNEW LINE=X\r\n\r\n"},
    {"GenericUsesEachArgumentOnce",
     cfggen_main,
     {"K.CFG", "K=K one", "K=K two"},
     "K.CFG",
     "K x\r\nK y\r\nK z\r\n",
     "K one\r\nK two\r\nK z\r\n"},
};

class TextWriters : public WriterTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextWriters, RewriteTheirFile) {
    const TextCase& c = GetParam();
    put_game(c.file, c.before);
    EXPECT_EQ(run(c.writer, c.args), 0);
    EXPECT_EQ(game_file(c.file), c.after);
    // The file must be the only one left, which shows that the temporary file is gone.
    EXPECT_EQ(listing(), std::vector<std::string>{c.file});
    EXPECT_EQ(console(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, TextWriters, ::testing::ValuesIn(kTextCases),
                         [](const auto& p) { return std::string(p.param.name); });

// With no lines to match, each argument is appended in the order given, and only the part after
// its first equals sign is written: A=A 1 becomes the line A 1.
TEST_F(WriterTest, GenericMakesAFileThatIsNotThere) {
    EXPECT_EQ(run(cfggen_main, {"NEW.CFG", "A=A 1", "B=B 2"}), 0);
    EXPECT_EQ(game_file("NEW.CFG"), "A 1\r\nB 2\r\n");
    EXPECT_EQ(console(), "");
}

}  // namespace
