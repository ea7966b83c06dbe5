// The launch order. Orders the client refuses leave it in the lobby: they
// run on the lobby's machine in this process. Orders that run their lines
// end in programs started in the client's place: they run in LAUNCHT.EXE,
// a client that only launches, on a machine of its own.
#include "client/lobby/launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "pc/api/dos.h"
#include "pc/video.h"
#include "tests/client/lobby/lobby_fixture.h"
#include "tests/pc/dos_fixture.h"

namespace {

namespace fs = std::filesystem;

// Must equal kGame in launch_harness.cpp, which stores the install directory in the row of that
// game.
constexpr uint8_t kGame = 20;

// Builds the payload: game byte, count byte, then each line followed by a NUL. order(20, 1, {"CFGZ
// A"}) gives 2 + 6 + 1 = 9 bytes. The count is passed apart from the lines so that a test can make
// the two disagree.
std::vector<uint8_t> order(uint8_t game, uint8_t count, const std::vector<std::string>& lines) {
    std::vector<uint8_t> p{game, count};
    for (const std::string& l : lines) {
        p.insert(p.end(), l.begin(), l.end());
        p.push_back(0);
    }
    return p;
}

// The program name is the first of the n words: words(3) is "CFGZ a a".
std::string words(int n) {
    std::string s = "CFGZ";
    for (int i = 1; i < n; ++i) s += " a";
    return s;
}

// --- Refused in the lobby ------------------------------------------------

class LaunchRefused : public lobbytest::LobbyTest {
  protected:
    // The row is zeroed first because memcpy brings no NUL: the zeros end the text and wipe a
    // longer directory left by an earlier case. The directory must therefore be shorter than
    // ROW_DIRECTORY_SIZE.
    static void set_directory(const char* dir) {
        uint8_t* row = catalogue_row(kGame);
        std::memset(row + ROW_DIRECTORY, 0, ROW_DIRECTORY_SIZE);
        std::memcpy(row + ROW_DIRECTORY, dir, std::strlen(dir));
    }
    // Sends the order through the dispatcher and answers the box it shows;
    // true when the box showed all the texts.
    bool refused_with(const std::vector<uint8_t>& payload, const std::vector<std::string>& texts) {
        bool shown = false;
        // Each event starts again from true, so the result describes the screen at the last event.
        // If no event arrives, it stays false.
        on_event = [&](const Event&) {
            shown = true;
            for (const std::string& t : texts) shown = shown && shows_utf8(t);
        };
        // The key is queued before the order is delivered, so it is there when the box waits for
        // an answer.
        events({key_event(KEY_ENTER)});
        command(0xEB, payload);
        // The hook holds references to locals of this call and must not outlive it.
        on_event = nullptr;
        return shown;
    }
    // The screen is searched in CP437. A text that cannot be converted counts as not shown.
    bool shows_utf8(const std::string& t) const {
        std::string cp;
        return pc::utf8_to_cp437(t, cp) && shows(cp.c_str());
    }
    // The acknowledgement, first and alone on the line.
    void expect_only_ackexec() {
        // Takes the fixture's buffer by reference and empties it at the end, so a loop can call
        // this once per case and each case sees its own bytes. The size is asserted before the
        // fixed offsets are read: the word fills bytes 7 to 13 of 16.
        std::vector<uint8_t>& sent = line_bytes();
        const std::vector<uint8_t> head{0x8D, 0xD1, 0x0E, 0x00, 0x0E, 0x0E};
        ASSERT_EQ(sent.size(), 16u);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), sent.begin()));
        EXPECT_EQ(std::string(sent.begin() + 7, sent.begin() + 14), "ACKEXEC");
        sent.clear();
    }
    // Still in the lobby: the link and the graphics screen as they were.
    void expect_lobby() {
        EXPECT_EQ(link_is_open(), 1);
        EXPECT_TRUE(machine().video().graphics());
        // DOS numbers drives from 0 for A:, so 2 is C:.
        EXPECT_EQ(dos::getdisk(), 2);
        char cwd[81];
        ASSERT_NE(dos::getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_STREQ(cwd, "C:\\");
    }
};

TEST_F(LaunchRefused, TheAcknowledgementFollowsWhatIsAlreadyLeaving) {
    // An order that comes while the visiting card is still going out.
    std::vector<uint8_t> card(297, ' ');
    // The 297 bytes of payload take 304 on the line. The acknowledgement must start right after
    // them, which puts its word at 304 + 7 = 311.
    send_frame(0xC3, card.data(), 297);
    // No directory has been set for the game, so the name in the message is empty and two spaces
    // meet.
    EXPECT_TRUE(refused_with(order(kGame, 1, {"CFGZ A"}), {"ERREUR: répertoire  invalide"}));
    std::vector<uint8_t>& sent = line_bytes();
    ASSERT_EQ(sent.size(), 304u + 16u);
    EXPECT_EQ(std::string(sent.begin() + 304 + 7, sent.begin() + 304 + 14), "ACKEXEC");
}

TEST_F(LaunchRefused, ADriveThatIsNotThereIsNamedAsStored) {
    // The lower-case case checks that the message quotes the stored letter instead of its capital.
    // "1:" checks that a character that is no letter is still reported as a drive.
    for (const char* dir : {"Z:\\JEUX", "z:\\jeux", "1:\\JEUX"}) {
        SCOPED_TRACE(dir);
        set_directory(dir);
        const std::string text = std::string("ERREUR: disque ") + dir[0] + ": invalide";
        EXPECT_TRUE(refused_with(order(kGame, 1, {"CFGZ A"}), {text}));
        expect_only_ackexec();
        expect_lobby();
    }
}

TEST_F(LaunchRefused, ADirectoryThatIsNotThereIsNamed) {
    // JEUX exists so that "\JEUX\Z" fails on its last part alone. That case also has no drive
    // letter, and the message must not add one.
    std::filesystem::create_directories(dir() / "JEUX");
    struct Case {
        const char* dir;
        const char* text;
    };
    const Case cases[] = {
        {"", "ERREUR: répertoire  invalide"},
        {"C:\\NULLEPART", "ERREUR: répertoire C:\\NULLEPART invalide"},
        {"\\JEUX\\Z", "ERREUR: répertoire \\JEUX\\Z invalide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        set_directory(c.dir);
        EXPECT_TRUE(refused_with(order(kGame, 1, {"CFGZ A"}), {c.text}));
        expect_only_ackexec();
        expect_lobby();
    }
}

TEST_F(LaunchRefused, AGameWithoutRowHasAnEmptyDirectory) {
    // These ids end in the same refusal as a known game whose directory is empty, not in one of
    // their own.
    for (uint8_t game : {200, 255, 0}) {
        SCOPED_TRACE(game);
        EXPECT_TRUE(refused_with(order(game, 1, {"CFGZ A"}), {"ERREUR: répertoire  invalide"}));
        expect_only_ackexec();
        expect_lobby();
    }
}

TEST_F(LaunchRefused, AnOrderThePayloadDoesNotHoldIsRefusedWhole) {
    std::filesystem::create_directories(dir() / "JEUX");
    // The directory is a valid one, which leaves the payload as the reason for the refusal.
    set_directory("C:\\JEUX");
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
    };
    // The count says 2, but the second line is appended by hand without its NUL. Its text is all
    // there; the missing end alone makes the order incomplete.
    std::vector<uint8_t> unterminated = order(kGame, 2, {"CFGZ A"});
    const std::string last = "DRV B";
    unterminated.insert(unterminated.end(), last.begin(), last.end());
    const Case cases[] = {
        {"empty", {}},
        {"game id alone", {kGame}},
        {"more lines counted than sent", order(kGame, 3, {"CFGZ A", "DRV B"})},
        {"last line without its NUL", unterminated},
        {"255 lines counted, none sent", {kGame, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(refused_with(c.payload, {"ERREUR: ordre de lancement incomplet"}));
        expect_only_ackexec();
        expect_lobby();
    }
}

TEST_F(LaunchRefused, ALineWithMoreWordsThanTheTableIsRefusedNotCut) {
    // Lines are numbered from 1 in the message, so the second one, with 64 words against a limit
    // of 63, is "ligne 2". The directory is empty here too, yet the length is what gets reported:
    // lines are checked before the directory.
    EXPECT_TRUE(
        refused_with(order(kGame, 2, {"CFGZ A", words(LAUNCH_MAX_WORDS + 1)}),
                     {"ERREUR: ligne 2 de l'ordre de lancement", "trop longue (63 mots au plus)"}));
    expect_only_ackexec();
    expect_lobby();
    // Spaces do not count as words: a full table passes, and the empty
    // directory then stops the launch.
    std::string spaced = words(LAUNCH_MAX_WORDS) + "   ";
    EXPECT_TRUE(refused_with(order(kGame, 1, {spaced}), {"ERREUR: répertoire  invalide"}));
    expect_only_ackexec();
}

TEST_F(LaunchRefused, AnOrderDuringAMessageBoxOpensItsOwnOverIt) {
    // What each Enter finds on the screen: the server's text, the launch's.
    std::vector<std::pair<bool, bool>> seen;
    // Events other than keys are skipped, so the arrival of the order adds no entry and each Enter
    // adds one.
    on_event = [&](const Event& e) {
        if (e.type == EV_KEY)
            seen.emplace_back(shows("Partie en cours"),
                              shows_utf8("ERREUR: ordre de lancement incomplet"));
    };
    // The order arrives without a payload while the server's box is up, hence the "incomplet"
    // text. The first Enter closes the launch's box, the second the server's.
    events({server(0xEB), key_event(KEY_ENTER), key_event(KEY_ENTER)});
    // The explicit length keeps the final NUL: 15 characters and the terminator make 16.
    command(0xF0, lobbytest::bytes(std::string("Partie en cours\0", 16)));
    on_event = nullptr;
    // The launch's box covers the server's, which is still there once it closes.
    const std::vector<std::pair<bool, bool>> want{{false, true}, {true, false}};
    EXPECT_EQ(seen, want);
    expect_only_ackexec();
    expect_lobby();
}

// --- Run on a machine of its own -------------------------------------------

struct RunCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> shown;  // texts on the screen before a key is asked for
    std::string log;                 // what the programs that ran wrote down
};

// The log line of a client started again: no arguments, depth 1, and the current directory back at
// the root instead of the game's.
const char* kRestart = "C:\\KORVANE\\LAUNCHT.EXE @1 C:\\\n";

// Builds the line that note() in the harness writes for a program run from the game's directory.
// ran("CFGX.EXE", "un", 2) gives "C:\JEUX\Z\CFGX.EXE un @2 C:\JEUX\Z" and a newline. Empty
// arguments add no space.
std::string ran(const std::string& program, const std::string& args, int depth) {
    return "C:\\JEUX\\Z\\" + program + (args.empty() ? "" : " " + args) + " @" +
           std::to_string(depth) + " C:\\JEUX\\Z\n";
}

// Depth tells how a program was started: 2 for a line the client waits for, 1 for the last line,
// which takes the client's place. When a line fails, the log ends with kRestart and later lines
// leave no trace, as in the BAD case. KPATH logs its own directory as program path but the game's
// as current directory.
const RunCase kRunCases[] = {
    {"TwoLinesRunTheFirstThenGiveThePlaceToTheSecond",
     {"CFGX Z.CFG 2 2F8 3 19200", "DRV 2F8 3 19200 0 FB0C ZED -s"},
     {},
     ran("CFGX.EXE", "Z.CFG 2 2F8 3 19200", 2) + ran("DRV.EXE", "2F8 3 19200 0 FB0C ZED -s", 1)},
    {"EveryWaitedLineRunsBeforeTheLast",
     {"CFGX un", "CFGX deux", "DRV trois"},
     {},
     ran("CFGX.EXE", "un", 2) + ran("CFGX.EXE", "deux", 2) + ran("DRV.EXE", "trois", 1)},
    {"ALastProgramNotFoundIsNamedThenTheClientStartsAgain",
     {"CFGX un", "NOPE deux"},
     {"ERREUR: NOPE.EXE introuvable", "Vérifiez que C:\\KORVANE est bien dans votre PATH"},
     ran("CFGX.EXE", "un", 2) + kRestart},
    {"AFirstLineThatFailsEndsTheLoop", {"BAD un", "DRV deux"}, {"ERREUR format BAD.EXE"}, kRestart},
    {"AnyOtherReasonGivesTheSystemsNumber",
     {"CFGX un", "NOX deux"},
     {"ERREUR execution n° 5"},
     ran("CFGX.EXE", "un", 2) + kRestart},
    {"AProgramFoundAlongThePath", {"KPATH un"}, {}, "C:\\KORVANE\\KPATH.EXE un @1 C:\\JEUX\\Z\n"},
    {"AnEmptyLineNamesNoProgram",
     {"CFGX un", ""},
     {"ERREUR: .EXE introuvable"},
     ran("CFGX.EXE", "un", 2) + kRestart},
    {"NoLinesStartTheClientAgainAtOnce", {}, {}, kRestart},
};

// The TEST_F cases on this fixture carry no parameter, so GetParam() may be called from the TEST_P
// body but not from the fixture's shared code.
class LaunchRun : public dostest::DriveFixture, public ::testing::WithParamInterface<RunCase> {
  protected:
    void SetUp() override {
        DriveFixture::SetUp();
        ::unsetenv("PC_INPUT_FD");
        settings_.clock = pc::Settings::ClockKind::host;
        settings_.mouse = false;
        install("c/KORVANE/LAUNCHT.EXE");
        install("c/KORVANE/KPATH.EXE");
        install("c/JEUX/Z/CFGX.EXE");
        install("c/JEUX/Z/DRV.EXE");
        // The stub of a program this installation lacks: access denied.
        put_stub("c/JEUX/Z/NOX.EXE", "no_such_program");
        // Plain text under an .EXE name. It is made executable on the host too, so that its
        // content and not its permissions explains the format error.
        put("c/JEUX/Z/BAD.EXE", "pas un programme\r\n");
        ::chmod(host("c/JEUX/Z/BAD.EXE").c_str(), 0755);
    }
    void TearDown() override {
        ::unsetenv("PC_INPUT_FD");
        DriveFixture::TearDown();
    }
    // Every name gets the same harness binary. It launches when its arguments are "order" and two
    // more, and otherwise writes a log line, so a line under test must not have that shape.
    void install(const std::string& rel) { install_program(KORV_LAUNCH_HARNESS, rel); }
    // Runs the order; true when the whole script was used.
    bool run(const std::string& directory, const std::vector<uint8_t>& bytes,
             const std::string& script) {
        // The order travels as a file because it holds NUL bytes, which arguments could not carry.
        // Building the string from a range keeps them.
        put("c/ORDER.BIN", std::string(bytes.begin(), bytes.end()));
        return run_scripted(script, [&](pc::Dos& dos) {
            // The path names KORVANE alone: KPATH is found there, while NOPE is in neither that
            // directory nor the game's.
            dos.setenv("PATH", "C:\\KORVANE");
            status_ =
                dos.spawn("C:\\KORVANE\\LAUNCHT", {"order", directory, "C:\\ORDER.BIN"}, false);
        });
    }
    // Starts at -1 so that a spawn that was never reached cannot pass for the expected 0.
    int status_ = -1;
};

TEST_P(LaunchRun, RunsTheLinesThenComesBack) {
    const RunCase& c = GetParam();
    const auto count = static_cast<uint8_t>(c.lines.size());
    EXPECT_TRUE(run("C:\\JEUX\\Z", order(kGame, count, c.lines), answer_after(c.shown)))
        << "the key was not asked for after the texts";
    // 0 is what note() returns once its line is written; it returns 99 when the log cannot be
    // opened.
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(slurp("c/RUNLOG.TXT"), c.log);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, LaunchRun, ::testing::ValuesIn(kRunCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The client starts on C: and the directory is given in lower case. The log must show D: both as
// the program's path and as the current directory, in capitals.
TEST_F(LaunchRun, ADirectoryOnAnotherDriveIsLeftForTheDriveOfTheOrder) {
    fs::create_directories(host("d/JEUX"));
    install("d/JEUX/DRV.EXE");
    EXPECT_TRUE(run("d:\\jeux", order(kGame, 1, {"DRV un"}), ""));
    EXPECT_EQ(slurp("c/RUNLOG.TXT"), "D:\\JEUX\\DRV.EXE un @1 D:\\JEUX\n");
}

// D: exists, so the change of drive works and the directory is what fails. "REFUSED" is written
// after launch_game() returns in the same client, and its "C:\" shows that the drive was restored.
TEST_F(LaunchRun, ARefusedDirectoryPutsTheDriveBack) {
    fs::create_directories(host("d/JEUX"));
    EXPECT_TRUE(run("D:\\NULLEPART", order(kGame, 1, {"DRV un"}),
                    answer_after({"ERREUR: répertoire D:\\NULLEPART invalide"}, false)));
    EXPECT_EQ(slurp("c/RUNLOG.TXT"), "REFUSED @1 C:\\\n");
}

}  // namespace

namespace {

// A host executable that a server pushed under a program's name never runs.
TEST_F(LaunchRun, AHostExecutableOnTheDriveIsABadFormatAndNeverRuns) {
    // touch creates the file named by its argument, and the order passes this path to it. Had the
    // host binary run, the marker would exist.
    fs::path marker = host("host-code-ran");
    fs::copy_file("/usr/bin/touch", host("c/JEUX/Z/CFGZ.EXE"),
                  fs::copy_options::overwrite_existing);
    ::chmod(host("c/JEUX/Z/CFGZ.EXE").c_str(), 0755);
    EXPECT_TRUE(run("C:\\JEUX\\Z", order(kGame, 2, {"CFGZ " + marker.string(), "DRV deux"}),
                    answer_after({"ERREUR format CFGZ.EXE"})));
    // A lone restart line also shows that the second line, DRV, was not run after the first
    // failed.
    EXPECT_EQ(slurp("c/RUNLOG.TXT"), kRestart);
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
