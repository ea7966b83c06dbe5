// The launchers run as DOS programs: they find the game's command, start it
// with the right arguments, as a child or in their place, and come back to
// KORVANE. A failure is shown and waits for a key, which the input script
// gives once the message is on the screen.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "tests/pc/dos_fixture.h"

namespace {

namespace fs = std::filesystem;

// Starts the built launchers and writers on a DOS machine and judges them by what they leave on
// its drives. Launchers puts the launchers and a fake KORVANE in C:\KORVANE, and each case adds
// batch files and fake games to C:\GAMES\X. Both tests go through run(), which starts a program by
// name from the game directory. Each fake appends its path, arguments and depth to C:\RUNLOG.TXT,
// so one comparison of that file shows what ran, in which order and how deep.
struct LaunchCase {
    const char* name;
    const char* launcher;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // in the game directory
    std::vector<std::string> games;                          // fake programs in the game directory
    std::vector<std::string> shown;  // texts on the screen before a key is asked for
    std::string log;                 // what the programs that ran wrote down
    // What the spawn of the launcher returns: 0 when the game or KORVANE took its place and ended
    // normally, 1 when a launcher that does not come back to KORVANE fails.
    int status;
};

// RUNZ has to pick the third line and drop the %1, which has no value here. The log then shows
// ZED.EXE with -S alone.
const char* kZedLine = "@echo off\r\nrem Z en liaison\r\nzed -s %1\r\ncd ..\r\n";
const char* kKorvane = "C:\\KORVANE\\KORVANE.EXE @1\n";

// Builds the log line a fake game writes: game("ZED.EXE", "-S", 2) gives C:\GAMES\X\ZED.EXE -S @2
// and a line feed. Without arguments there is no extra space, as the fake writes one only before
// each argument.
std::string game(const std::string& name, const std::string& args, int depth) {
    return "C:\\GAMES\\X\\" + name + (args.empty() ? "" : " " + args) + " @" +
           std::to_string(depth) + "\n";
}

// The rows pin down choices that differ between launchers. RUNZ takes the last line that begins
// with zed, so zedit wins over two earlier ones, and passes nine arguments, dropping the j. RUNNFS
// takes the first tnfs line and only its first parameter, /x. With all three Descent programs
// present, RUNDESC starts DCNTSHR.EXE as a child and RUNDESC2 gives its place to DESCENT.EXE. A
// game at depth 2 is followed by KORVANE at depth 1, in the launcher's place.
const LaunchCase kCases[] = {
    {"RunzAloneGivesItsPlaceToTheGame",
     "RUNZ",
     {},
     {{"Z.BAT", kZedLine}},
     {"ZED.EXE"},
     {},
     game("ZED.EXE", "-S", 1),
     0},
    {"RunzWWaitsForTheGameThenStartsKorvane",
     "RUNZ",
     {"W"},
     {{"Z.BAT", kZedLine}},
     {"ZED.EXE"},
     {},
     game("ZED.EXE", "-S", 2) + kKorvane,
     0},
    {"RunzTakesTheLastZedLineInAnyCase",
     "RUNZ",
     {"W"},
     {{"Z.BAT", "ZED -old\r\n@Zed  -x -y\r\nzedit\r\nother\r\n"}},
     {"ZED.EXE", "ZEDIT.EXE"},
     {},
     game("ZEDIT.EXE", "", 2) + kKorvane,
     0},
    {"RunzPassesAtMostNineArguments",
     "RUNZ",
     {"W"},
     {{"Z.BAT", "zed a b c d e f g h i j\n"}},
     {"ZED.EXE"},
     {},
     game("ZED.EXE", "A B C D E F G H I", 2) + kKorvane,
     0},
    {"RunzWithoutZBatSaysSoAndComesBack",
     "RUNZ",
     {"W"},
     {},
     {"ZED.EXE"},
     {"ERREUR: Fichier Z.BAT manquant"},
     kKorvane,
     0},
    {"RunzAloneWithoutZBatEnds",
     "RUNZ",
     {},
     {},
     {"ZED.EXE"},
     {"ERREUR: Fichier Z.BAT manquant"},
     "",
     1},
    {"RunzNamesAMissingGame",
     "RUNZ",
     {"W"},
     {{"Z.BAT", kZedLine}},
     {},
     {"ZED -S", "ERREUR: ZED introuvable"},
     kKorvane,
     0},
    {"RunzNamesAGameThatIsNoProgram",
     "RUNZ",
     {"W"},
     {{"Z.BAT", kZedLine}, {"ZED.EXE", "pas un programme\r\n"}},
     {},
     {"ERREUR format ZED"},
     kKorvane,
     0},
    {"RunnfsRunsTnfsWithItsParameter",
     "RUNNFS",
     {},
     {{"NFS.BAT", "@echo off\r\ntnfs /x autre\r\ntnfs /y\r\n"}},
     {"TNFS.EXE"},
     {},
     game("TNFS.EXE", "/X", 2) + kKorvane,
     0},
    {"RunnfsRunsTnfsAloneWithoutParameter",
     "RUNNFS",
     {},
     {{"NFS.BAT", "TNFS\r\n"}},
     {"TNFS.EXE"},
     {},
     game("TNFS.EXE", "", 2) + kKorvane,
     0},
    {"RunnfsWithoutTnfsLineHasNoProgramToName",
     "RUNNFS",
     {},
     {{"NFS.BAT", "@echo off\r\n"}},
     {"TNFS.EXE"},
     {"Korvanelle driver 1.0n", "ERREUR: .EXE introuvable"},
     kKorvane,
     0},
    {"RunnfsWithoutNfsBatSaysSo",
     "RUNNFS",
     {},
     {},
     {"TNFS.EXE"},
     {"ERREUR: Fichier NFS.BAT manquant"},
     kKorvane,
     0},
    {"RundescPrefersTheSharewareProgram",
     "RUNDESC",
     {},
     {},
     {"DESCENTR.EXE", "DCNTSHR.EXE", "DESCENT.EXE"},
     {},
     game("DCNTSHR.EXE", "", 2) + kKorvane,
     0},
    {"RundescRunsDescentWhenItIsTheOnlyOne",
     "RUNDESC",
     {},
     {},
     {"DESCENT.EXE"},
     {},
     game("DESCENT.EXE", "", 2) + kKorvane,
     0},
    {"RundescNamesDescentOnceWhenNothingIsInstalled",
     "RUNDESC",
     {},
     {},
     {},
     {"Korvanelle driver 1.0ds", "ERREUR: DESCENT.EXE introuvable"},
     kKorvane,
     0},
    {"RundescNamesAProgramThatIsNoProgram",
     "RUNDESC",
     {},
     {{"DCNTSHR.EXE", "pas un programme\r\n"}},
     {},
     {"ERREUR format DCNTSHR.EXE"},
     kKorvane,
     0},
    {"Rundesc2GivesItsPlaceToDescent",
     "RUNDESC2",
     {},
     {},
     {"DESCENT.EXE", "DCNTSHR.EXE", "DESCENTR.EXE"},
     {},
     game("DESCENT.EXE", "", 1),
     0},
    {"Rundesc2WithoutDescentEnds",
     "RUNDESC2",
     {},
     {},
     {},
     {"ERREUR: DESCENTR.EXE introuvable"},
     "",
     1},
};

// WriterProgramsChangeTheirFiles uses this fixture through TEST_F and has no parameter, so nothing
// in the fixture may call GetParam().
class Launchers : public dostest::DriveFixture, public ::testing::WithParamInterface<LaunchCase> {
  protected:
    void SetUp() override {
        DriveFixture::SetUp();
        ::unsetenv("PC_INPUT_FD");
        // The children read the settings from the environment; a script's
        // waits need a clock that runs.
        settings_.clock = pc::Settings::ClockKind::host;
        settings_.mouse = false;
        const fs::path dist = fs::path(build_dir()) / "dist";
        for (const char* p : {"RUNZ.EXE", "RUNNFS.EXE", "RUNDESC.EXE", "RUNDESC2.EXE"})
            install(dist / p, "c/KORVANE/" + std::string(p));
        install(KORV_FAKE_GAME, "c/KORVANE/KORVANE.EXE");
        // Made here because some cases put no file in it, and run() still needs it as the current
        // directory.
        fs::create_directories(host("c/GAMES/X"));
    }
    void TearDown() override {
        ::unsetenv("PC_INPUT_FD");
        DriveFixture::TearDown();
    }
    static std::string build_dir() {
        const char* dir = std::getenv("KORV_BUILD_DIR");
        return dir ? dir : KORV_BUILD_DIR_DEFAULT;
    }
    void install(const fs::path& from, const std::string& rel) { install_program(from, rel); }
    // Runs the launcher from the game directory with a script that answers
    // the key request once each text has been shown. True when the whole
    // script was used.
    bool run(const LaunchCase& c, int* status) {
        // The launcher is named without path or extension and lives outside the current directory,
        // so PATH must be set before the spawn. The change of directory must come first too, as
        // the batch file and the games are looked for there. The exit status comes back through
        // the captured pointer.
        return run_scripted(answer_after(c.shown), [&](pc::Dos& dos) {
            dos.setenv("PATH", "C:\\KORVANE");
            dos.chdir("C:\\GAMES\\X");
            *status = dos.spawn(c.launcher, c.args, true);
        });
    }
};

TEST_P(Launchers, StartTheGameAndComeBack) {
    const LaunchCase& c = GetParam();
    for (const auto& [name, content] : c.files) put("c/GAMES/X/" + name, content);
    for (const std::string& g : c.games) install(KORV_FAKE_GAME, "c/GAMES/X/" + g);
    int status = -1;
    EXPECT_TRUE(run(c, &status)) << "the key was not asked for after the texts";
    EXPECT_EQ(status, c.status);
    // The whole log is compared, so a program started twice, in the wrong order or without need
    // fails the case as surely as one that never ran.
    EXPECT_EQ(slurp("c/RUNLOG.TXT"), c.log);
}

// Each writer program is its writer: started by name from the game directory,
// as a launch order starts it, it changes its file.
struct WriterProgram {
    const char* program;
    std::vector<std::string> args;
    const char* file;
    // Binary writers refuse a file that is too short: CFGDESC needs 273 bytes and gets 300. The
    // text writers have no such need and get 10.
    size_t size;
};

const WriterProgram kWriterPrograms[] = {
    {"CFGZ", {"Z.CFG", "2", "2F8", "3", "19200", "J"}, "Z.CFG", 200},
    {"CFGNFS", {"NFS.DAT", "2", "x", "1"}, "NFS.DAT", 25400},
    {"CFGNFSSE", {"2", "9", "Nom"}, "gamedata/config/config.dat", 24300},
    {"CFGDESC", {"DESC.CFG", "2", "2F8", "3", "9600"}, "DESC.CFG", 300},
    {"CFGTRIAD", {"SETUP.ROT", "2", "2F8", "3", "19200"}, "SETUP.ROT", 10},
    {"CFGCONQ", {"CONQUER.INI", "x", "2F8", "3", "19200"}, "CONQUER.INI", 10},
    {"CFGREDAL", {"2F8", "3", "19200", "Bob"}, "REDALERT.INI", 10},
    {"CFGGEN", {"G.CFG", "A=B"}, "G.CFG", 10},
};

TEST_F(Launchers, WriterProgramsChangeTheirFiles) {
    const fs::path dist = fs::path(build_dir()) / "dist";
    for (const WriterProgram& w : kWriterPrograms) {
        SCOPED_TRACE(w.program);
        install(dist / (std::string(w.program) + ".EXE"),
                "c/KORVANE/" + std::string(w.program) + ".EXE");
        // No setting or section line matches this filler, so text writers have to add theirs.
        // Binary values differ from it as well: a rate of 9600 is stored as the bytes 80 25 00 00
        // in hexadecimal.
        const std::string before(w.size, '\x07');
        put("c/GAMES/X/" + std::string(w.file), before);
        LaunchCase c{"", w.program, w.args, {}, {}, {}, "", 0};
        int status = -1;
        EXPECT_TRUE(run(c, &status));
        EXPECT_EQ(status, 0);
        const std::string after = slurp("c/GAMES/X/" + std::string(w.file));
        // Compared inside EXPECT_TRUE so that a failure does not print both files, which can be
        // 25400 bytes each.
        EXPECT_TRUE(after != before) << "unchanged";
        EXPECT_GE(after.size(), before.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Launchers, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
