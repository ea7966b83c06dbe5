// The file a writer is given comes from the server: one that leaves the game's
// directory is refused and nothing anywhere changes; one that only seems to (a
// drive, a root, "..") but comes back into it is written. A file the host links
// elsewhere is replaced under its own name, and the file it points to stays.
#include "tests/tools/tools_config_fixture.h"
#include "tools/config/textfile.h"
#include "tools/config/writers.h"

namespace {

using toolstest::Main;
using toolstest::WriterTest;
namespace fs = std::filesystem;

// One row per refused name. The test's victim check covers the file outside the game directory,
// and its before and after listings cover the directory itself.
struct OutsideCase {
    const char* name;
    Main writer;
    std::vector<std::string> args;  // args[0] is the file
    const char* victim;             // host path the file names, or where it would be made
    // True puts 400 bytes at victim first, which must survive; false means nothing may appear
    // there.
    bool exists;
};

const OutsideCase kOutside[] = {
    {"GenericParent",
     cfggen_main,
     {"..\\AUTOEXEC.BAT", "PATH=PATH C:\\X", "@ECHO=@ECHO ON"},
     "c/AUTOEXEC.BAT",
     true},
    {"GenericSiblingWithTheSamePrefix",
     cfggen_main,
     {"C:\\GAMES\\G.CFG", "A=B"},
     "c/GAMES/G.CFG",
     true},
    {"GenericUpAndIntoASibling", cfggen_main, {"..\\GAMES\\G.CFG", "A=B"}, "c/GAMES/G.CFG", true},
    {"GenericSlash", cfggen_main, {"/AUTOEXEC.BAT", "A=B"}, "c/AUTOEXEC.BAT", true},
    {"NfsPatchesTheClient",
     cfgnfs_main,
     {"..\\KORVANE\\KORVANE.EXE", "2", "x", "7"},
     "c/KORVANE/KORVANE.EXE",
     true},
    {"NfsOtherDrive", cfgnfs_main, {"D:NFS.DAT", "2", "x", "7"}, "d/NFS.DAT", true},
    {"DescentCreatesAtTheRoot",
     cfgdesc_main,
     {"\\KORVANE\\NEW.DAT", "2", "2F8", "3", "9600"},
     "c/KORVANE/NEW.DAT",
     false},
    {"DescentOtherDrive",
     cfgdesc_main,
     {"D:\\DESC.CFG", "2", "2F8", "3", "9600"},
     "d/DESC.CFG",
     false},
    {"ZOtherDrive", cfgz_main, {"D:\\Z.CFG", "2", "2F8", "3", "19200", "J"}, "d/Z.CFG", true},
    {"ZDeepParent",
     cfgz_main,
     {"SUB\\..\\..\\Z.CFG", "2", "2F8", "3", "19200", "J"},
     "c/Z.CFG",
     true},
    {"TriadParent", cfgtriad_main, {"../SETUP.ROT", "1", "3F8", "4", "9600"}, "c/SETUP.ROT", true},
    {"ConquerOtherDrive",
     cfgconq_main,
     {"D:CONQUER.INI", "x", "3F8", "4", "9600"},
     "d/CONQUER.INI",
     true},
};

// WithParamInterface adds only the parameter, because WriterTest already brings the
// ::testing::Test base that TestWithParam would add a second time.
class WriterOutside : public WriterTest, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(WriterOutside, IsRefusedAndTouchesNothing) {
    const OutsideCase& c = GetParam();
    const std::string before(400, 'K');
    if (c.exists) put(c.victim, before);
    // Gives SUB\..\..\Z.CFG a real SUB to pass through, and the listing something to hold.
    put_game("SUB/KEEP.TXT", "keep");
    // Taken before the run, so a temporary file left in the game directory shows as a difference
    // at the end.
    const auto files = listing();
    EXPECT_EQ(run(c.writer, c.args), 1);
    // The message quotes the name as typed, not as resolved. run() takes its arguments by value,
    // so the writer's mutable argv can't alter c.args.
    const std::string expected = "ERREUR: Fichier " + c.args[0] +
                                 " hors du répertoire du jeu, il n'a pas été modifié\n"
                                 "Tapez une touche pour continuer\n";
    const std::string out = console();
    // Has to stop the test: with shorter output the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(out.size(), expected.size()) << out;
    // Only the tail is compared, so a writer may print other text before the error.
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
    // The fixture gives one key per prompt printed, and only when the program waits for it, so 1
    // means the writer both asked and waited.
    EXPECT_EQ(keys_given(), 1);
    if (c.exists) {
        EXPECT_EQ(slurp(c.victim), before);
    } else {
        EXPECT_FALSE(fs::exists(host(c.victim)));
    }
    EXPECT_EQ(listing(), files);
}

// The row's name ends the test's name, so it must be unique in its table and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, WriterOutside, ::testing::ValuesIn(kOutside),
                         [](const auto& p) { return std::string(p.param.name); });

// A name is the game's own when, made absolute and resolved, it stays in the
// game's directory, however it is written.
struct InsideCase {
    const char* name;
    Main writer;
    std::vector<std::string> args;  // args[0] is the file
    const char* file;               // under C:\GAME
    // The whole file expected, starting from A=1 and a DOS line end.
    const char* after;
};

const InsideCase kInside[] = {
    {"Relative", cfggen_main, {"G.CFG", "A=A=2"}, "G.CFG", "A=2\r\n"},
    {"Below", cfggen_main, {"SUB\\G.CFG", "A=A=2"}, "SUB/G.CFG", "A=2\r\n"},
    {"DownAndBackUp", cfggen_main, {"SUB/../G.CFG", "A=A=2"}, "G.CFG", "A=2\r\n"},
    {"Dot", cfggen_main, {".\\G.CFG", "A=A=2"}, "G.CFG", "A=2\r\n"},
    {"AbsoluteWithTheDrive", cfggen_main, {"C:\\GAME\\G.CFG", "A=A=2"}, "G.CFG", "A=2\r\n"},
    {"AbsoluteInLowerCase", cfggen_main, {"c:\\game\\sub\\g.cfg", "A=A=2"}, "SUB/G.CFG", "A=2\r\n"},
    {"FromTheRoot", cfggen_main, {"\\GAME\\G.CFG", "A=A=2"}, "G.CFG", "A=2\r\n"},
    {"TheDriveAlone", cfggen_main, {"C:G.CFG", "A=A=2"}, "G.CFG", "A=2\r\n"},
    {"UpAndBackIn", cfggen_main, {"..\\GAME\\G.CFG", "A=A=2"}, "G.CFG", "A=2\r\n"},
    {"PastTheRootAndBackIn", cfggen_main, {"..\\..\\..\\GAME\\G.CFG", "A=A=2"}, "G.CFG", "A=2\r\n"},
    {"ConquerAbsolute",
     cfgconq_main,
     {"C:\\GAME\\CONQ3.INI", "x", "3F8", "4", "9600"},
     "CONQ3.INI",
     "A=1\r\n\r\n[SerialDefaults]\r\nPort=3F8\r\nIRQ=4\r\nBaud=9600\r\n"},
    {"TriadDownAndBackUp",
     cfgtriad_main,
     {"SUB/../NET2.CFG", "1", "3F8", "4", "9600"},
     "NET2.CFG",
     "A=1\r\n\r\nBAUDRATE            9600\r\nCOMPORT             1\r\n"
     "IRQ                 4\r\nUART                3F8\r\n"},
};

class WriterInside : public WriterTest, public ::testing::WithParamInterface<InsideCase> {};

TEST_P(WriterInside, IsWritten) {
    const InsideCase& c = GetParam();
    put_game("SUB/KEEP.TXT", "keep");
    put_game(c.file, "A=1\r\n");
    EXPECT_EQ(run(c.writer, c.args), 0) << console();
    // This piece of the refusal has no accented letter, so the search doesn't depend on how one is
    // converted.
    EXPECT_EQ(console().find("hors du"), std::string::npos) << console();
    EXPECT_EQ(game_file(c.file), c.after);
}

INSTANTIATE_TEST_SUITE_P(Table, WriterInside, ::testing::ValuesIn(kInside),
                         [](const auto& p) { return std::string(p.param.name); });

struct LinkedCase {
    const char* name;
    Main writer;
    std::vector<std::string> args;
    const char* file;  // under C:\GAME, a link to C:\SHARED\<same name>
    const char* after;
};

// The B=1 line shows that text read through the link is carried into the new file.
const LinkedCase kLinked[] = {
    {"Generic", cfggen_main, {"G.CFG", "A=A=2"}, "G.CFG", "A=2\r\nB=1\r\n"},
    {"Triad",
     cfgtriad_main,
     {"SETUP.ROT", "1", "3F8", "4", "9600"},
     "SETUP.ROT",
     "A=1\r\nB=1\r\n\r\nBAUDRATE            9600\r\nCOMPORT             1\r\n"
     "IRQ                 4\r\nUART                3F8\r\n"},
    {"Conquer",
     cfgconq_main,
     {"CONQUER.INI", "x", "3F8", "4", "9600"},
     "CONQUER.INI",
     "A=1\r\nB=1\r\n\r\n[SerialDefaults]\r\nPort=3F8\r\nIRQ=4\r\nBaud=9600\r\n"},
};

class WriterLinked : public WriterTest, public ::testing::WithParamInterface<LinkedCase> {};

TEST_P(WriterLinked, ReplacesTheNamedFileOnly) {
    const LinkedCase& c = GetParam();
    const std::string before = "A=1\r\nB=1\r\n";
    put(std::string("c/SHARED/") + c.file, before);
    // A relative target is resolved from the link's own directory, c/GAME, so it leads to
    // c/SHARED.
    fs::create_symlink(std::string("../SHARED/") + c.file, host(game(c.file)));
    EXPECT_EQ(run(c.writer, c.args), 0) << console();
    // is_symlink looks at the name itself without following it; writing through the link would
    // leave it a link and fail here.
    EXPECT_FALSE(fs::is_symlink(host(game(c.file))));
    EXPECT_EQ(game_file(c.file), c.after);
    EXPECT_EQ(slurp(std::string("c/SHARED/") + c.file), before);
    EXPECT_EQ(listing(), std::vector<std::string>{c.file});
    // A single entry means no temporary file was left beside the link's target either.
    EXPECT_EQ(std::distance(fs::directory_iterator(host("c/SHARED")), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, WriterLinked, ::testing::ValuesIn(kLinked),
                         [](const auto& p) { return std::string(p.param.name); });

// The temporary file a rewrite writes is one a DOS listing shows, so that one
// left behind (a power cut) can be seen and deleted.
TEST_F(WriterTest, TheRewritesTemporaryFileShowsInADosListing) {
    put_game("G.CFG", "A=1\r\n");
    Rewrite rw;
    ASSERT_EQ(rewrite_open(&rw, "G.CFG", false), 1);
    dos::ffblk f;
    // Attribute 0 leaves out hidden and system files, so a match proves the temporary file is an
    // ordinary one. The search must run between open and finish, while that file exists.
    ASSERT_EQ(dos::findfirst("TMP*.*", &f, 0), 0) << rw.temp;
    EXPECT_STREQ(f.ff_name, rw.temp);
    EXPECT_EQ(rewrite_finish(&rw), 1);
    // Once finished, no name matching the pattern may remain.
    EXPECT_NE(dos::findfirst("TMP*.*", &f, 0), 0);
}

}  // namespace
