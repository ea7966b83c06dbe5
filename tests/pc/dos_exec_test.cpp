// Programs run as children and in place, with the DOS state they inherit.
#include <sys/stat.h>

#include "pc/dosbox.h"
#include "pc/settings.h"
#include "tests/pc/dos_fixture.h"
#include "tests/support/command.h"

namespace {

using dostest::DriveFixture;
namespace fs = std::filesystem;
namespace doserr = pc::doserr;

// Puts the same test program on both drives under two names, so the ARGV0 in a report shows which
// copy was started. The tests spawn it through a booted DOS, then check the status, the DOS error
// and the report file on the host side. A test that changes settings_ does so before booting,
// because boot() hands them to the Dos constructor.
class ExecTest : public DriveFixture {
  protected:
    void SetUp() override {
        // The base set-up comes first: it makes the temporary root that host() and install() build
        // their paths on.
        DriveFixture::SetUp();
        // The child machines read their settings from the environment.
        settings_.mouse = false;
        install("c/BIN/PROG.EXE");
        install("d/GAMES/PROG2.EXE");
    }
    void install(const std::string& rel) {
        // copy_file does not make missing directories, so the parent has to exist first.
        fs::create_directories(host(rel).parent_path());
        fs::copy_file(KORV_DOS_TESTPROG, host(rel), fs::copy_options::overwrite_existing);
        ::chmod(host(rel).c_str(), 0755);
    }
    std::unique_ptr<pc::Dos> boot_with_path() {
        auto dos = boot();
        // This is the DOS variable, not the host's PATH. PROG is found in its first directory and
        // PROG2 only in its second.
        dos->setenv("PATH", "C:\\BIN;D:\\GAMES");
        // Batch files started as children run through this binary, so they take up a level of
        // their own in the depth count.
        dos->set_interpreter(KORV_PC_BIN);
        return dos;
    }
};

// The pc command's help lists every setting; a bad setting ends it with 2.
TEST(PcCommand, HelpAndBadSettings) {
    // The quotes keep the binary's path one shell word. Because the string begins with env, a
    // caller can put a further assignment in front of it, as the PC_MEMORY run below does.
    const std::string pc = std::string("env PC_SETTINGS=/dev/null '") + KORV_PC_BIN + "'";
    test_command::Run help = test_command::run(pc + " --help");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the start, so a result of 0 means that the output
    // begins with this text.
    EXPECT_EQ(help.output.rfind("usage: pc ", 0), 0u) << help.output;
    EXPECT_NE(help.output.find(pc::Settings::help()), std::string::npos) << help.output;
    test_command::Run bad = test_command::run("PC_MEMORY=1 " + pc + " VER 2>&1");
    EXPECT_EQ(bad.status, 2);
    // 1 lies below the lower bound of 64. With stderr merged into the output, the comparison also
    // shows that nothing else was printed.
    EXPECT_EQ(bad.output, "pc: PC_MEMORY: '1' is not a number from 64 to 640\n");
}

// What a batch file says goes to the host's terminal only when no window
// stands for the screen: a windowed program's batch file speaks on its screen.
TEST_F(ExecTest, BatchFileOfAWindowedProgramSaysNothingOnTheTerminal) {
    put("c/T.BAT", "@ECHO OFF\r\nECHO bonjour\r\n");
    // The dummy SDL drivers let the "sdl" cases run on a host without a screen or sound device.
    const std::string pc = "env PC_SETTINGS=/dev/null PC_DRIVE_C='" + host("c").string() +
                           "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy PC_MOUSE=none '" +
                           KORV_PC_BIN + "' ";
    struct Case {
        const char* what;
        const char* display;
        const char* line;
        bool said;
    };
    // The display alone does not decide. The last two cases both use "sdl", but only the batch
    // file started by a windowed program stays silent; the one typed on the command line has no
    // such program above it and still speaks.
    const Case cases[] = {
        {"headless program's batch file", "headless", "'C:\\BIN\\PROG spawn C:\\T.BAT'", true},
        {"windowed program's batch file", "sdl", "'C:\\BIN\\PROG spawn C:\\T.BAT'", false},
        {"batch file typed on the command line", "sdl", "'C:\\T.BAT'", true},
    };
    for (const Case& c : cases) {
        test_command::Run r =
            test_command::run("PC_DISPLAY=" + std::string(c.display) + " " + pc + c.line + " 2>&1");
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.output;
        // Finding the word must agree with c.said, so one check covers both the cases that speak
        // and the one that must not.
        EXPECT_EQ(r.output.find("bonjour") != std::string::npos, c.said)
            << c.what << ": " << r.output;
    }
}

TEST_F(ExecTest, SpawnFindsTheProgramAlongPathAndReturnsItsStatus) {
    auto dos = boot_with_path();
    dos->putenv("FOO=from parent");
    // Naming the drive sets the directory of D: without making D: current; set_drive(3) does that,
    // counting from A: as 0. Both are needed for the child to report D:\GAMES.
    ASSERT_EQ(dos->chdir("D:\\GAMES"), 0);
    dos->set_drive(3);
    // The name has neither extension nor upper case, and the file is not in the current directory,
    // so only the PATH search leads to C:\BIN\PROG.EXE. ARGC is 3 in the report: the program's
    // name and the two arguments.
    EXPECT_EQ(dos->spawn("prog", {"C:\\OUT.TXT", "7"}, true), 7);
    EXPECT_EQ(slurp("c/OUT.TXT"),
              "ARGV0=C:\\BIN\\PROG.EXE\n"
              "ARGC=3\n"
              "CWD=D:\\GAMES\n"
              "PATH=C:\\BIN;D:\\GAMES\n"
              "FOO=from parent\n"
              "DEPTH=1\n");
    // -1 stands for no switch-off, which keeps it apart from every exit status.
    EXPECT_EQ(dos->child_power_off(), -1);
}

TEST_F(ExecTest, StartFailuresGiveTheirDosReason) {
    // The name and the execute bit are those of a program, so only the content can give it away.
    put("c/BIN/TEXT.EXE", "this is no program\r\n");
    ::chmod(host("c/BIN/TEXT.EXE").c_str(), 0755);
    auto dos = boot_with_path();
    EXPECT_EQ(dos->spawn("NOPE", {}, true), -1);
    EXPECT_EQ(dos->error(), doserr::kNoFile);
    EXPECT_EQ(dos->spawn("TEXT", {}, true), -1);
    EXPECT_EQ(dos->error(), doserr::kBadFormat);
    // A failed exec comes back to its caller with -1 and a reason, just as a failed spawn does.
    EXPECT_EQ(dos->exec("TEXT", {}, true), -1);
    EXPECT_EQ(dos->error(), doserr::kBadFormat);
    // Without the PATH search the program in C:\BIN is not found from C:\.
    EXPECT_EQ(dos->spawn("PROG", {"C:\\X", "1"}, false), -1);
    EXPECT_EQ(dos->error(), doserr::kNoFile);
    EXPECT_EQ(dos->exec("NOPE", {}, true), -1);
    EXPECT_EQ(dos->error(), doserr::kNoFile);
    // The stub of a program this installation lacks.
    put_stub("c/BIN/NOX.EXE", "no_such_program");
    // The stub itself is found on the drive, but the host program it names is not there. That
    // gives kAccess, where a name missing from the drive gives kNoFile.
    EXPECT_EQ(dos->spawn("NOX", {}, true), -1);
    EXPECT_EQ(dos->error(), doserr::kAccess);
}

TEST_F(ExecTest, ExecReplacesTheProgramAndKeepsTheDepth) {
    auto dos = boot_with_path();
    // PROG runs "exec PROG2 ...": PROG2 takes its place and its status comes back.
    EXPECT_EQ(dos->spawn("PROG", {"exec", "PROG2", "C:\\OUT2.TXT", "5"}, true), 5);
    std::string out = slurp("c/OUT2.TXT");
    // The report comes from PROG2, found on D: through the PATH that PROG inherited. Its depth is
    // still 1, since taking a program's place adds no level.
    EXPECT_NE(out.find("ARGV0=D:\\GAMES\\PROG2.EXE\n"), std::string::npos) << out;
    EXPECT_NE(out.find("DEPTH=1\n"), std::string::npos) << out;
    // A failed exec returns to the program with the reason.
    EXPECT_EQ(dos->spawn("PROG", {"exec", "MISSING"}, true), 200 + doserr::kNoFile);
}

TEST_F(ExecTest, NestedSpawnsCountTheirDepth) {
    auto dos = boot_with_path();
    // PROG runs at depth 1 and its child PROG2 at depth 2; the status 4 passes up through both.
    EXPECT_EQ(dos->spawn("PROG", {"spawn", "PROG2", "C:\\OUT3.TXT", "4"}, true), 4);
    EXPECT_NE(slurp("c/OUT3.TXT").find("DEPTH=2\n"), std::string::npos);
}

TEST_F(ExecTest, AChildThatSwitchesTheMachineOffIsNoticed) {
    auto dos = boot_with_path();
    EXPECT_EQ(dos->spawn("PROG", {"off", "100"}, true), 100);
    // The exit status alone cannot tell a switch-off from a normal end, so the parent asks for the
    // notice separately.
    EXPECT_EQ(dos->child_power_off(), 100);
    // A program that merely ends with 100 did not switch anything off.
    EXPECT_EQ(dos->spawn("PROG", {"C:\\OUT.TXT", "100"}, true), 100);
    // The same status without a switch-off must give -1, which also shows that the notice of the
    // previous child does not linger.
    EXPECT_EQ(dos->child_power_off(), -1);
    // Through an exec the notice still reaches the waiting parent.
    EXPECT_EQ(dos->spawn("PROG", {"exec", "PROG2", "off", "101"}, true), 101);
    EXPECT_EQ(dos->child_power_off(), 101);
}

TEST_F(ExecTest, BatchFilesRunThroughThePcInterpreter) {
    // The last command's status becomes that of the batch file: %1 is 9, PROG ends with 9, and so
    // does GO.
    put("c/GO.BAT", "@echo off\r\nset FOO=batch\r\nprog C:\\BAT.TXT %1\r\n");
    auto dos = boot_with_path();
    EXPECT_EQ(dos->spawn("GO", {"9"}, true), 9);
    std::string out = slurp("c/BAT.TXT");
    EXPECT_NE(out.find("FOO=batch\n"), std::string::npos) << out;
    // The interpreter is the first level and the PROG it starts is the second.
    EXPECT_NE(out.find("DEPTH=2\n"), std::string::npos) << out;
    // The SET took place in the child's environment, so the caller never sees it.
    EXPECT_FALSE(dos->getenv("FOO"));
    EXPECT_EQ(dos->system("GO 3"), 3);
    EXPECT_EQ(dos->system("prog C:\\SYS.TXT 6"), 6);
    EXPECT_TRUE(there("c/SYS.TXT"));
}

TEST_F(ExecTest, DeepNestingRunsOutOfMemory) {
    auto dos = boot_with_path();
    // Each level runs the next one; the innermost that cannot start reports it.
    std::vector<std::string> args;
    // The spawn below starts the first PROG and each pair asks for one more, which makes kMaxDepth
    // + 1 levels in all, one beyond the limit.
    for (int i = 0; i < pc::Dos::kMaxDepth; ++i) {
        args.push_back("spawn");
        args.push_back("PROG");
    }
    args.push_back("C:\\DEEP.TXT");
    args.push_back("0");
    // The innermost PROG able to run turns the refusal into 200 + kNoMemory, and each level above
    // hands that on as its own status.
    EXPECT_EQ(dos->spawn("PROG", args, true), 200 + doserr::kNoMemory);
    // Only the last PROG of the chain would write this file, so its absence shows that the chain
    // broke off before it.
    EXPECT_FALSE(there("c/DEEP.TXT"));
}

}  // namespace

// What lies on a drive is never host code: only stubs reach the installation,
// genuine DOS programs go to the emulator, and the rest is refused.
class DriveProgramTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        settings_.display = pc::Settings::DisplayKind::headless;
        // The marker lies beside the drive directories, not inside them. It exists only if a
        // planted host program really ran.
        marker_ = host("host-code-ran");
        fs::create_directories(host("c/KORVANE"));
        fs::create_directories(host("c/GAMES"));
        // The COM and EXE forms sit side by side, so tests can name either one or leave the
        // extension out.
        fs::copy_file(KORV_DOSPROG_COM, host("c/GAMES/DOSPROG.COM").string(),
                      fs::copy_options::overwrite_existing);
        fs::copy_file(KORV_DOSPROG_EXE, host("c/GAMES/DOSPROG.EXE").string(),
                      fs::copy_options::overwrite_existing);
    }
    // Host files that would leave a mark if the machine ever ran them.
    void plant_host_code(const std::string& rel) {
        put(rel, "#!/bin/sh\ntouch " + marker_.string() + "\n");
        ::chmod(host(rel).c_str(), 0755);
    }
    // A real host binary under a DOS name. Given the marker's path as its argument, touch would
    // create the marker if it were run.
    void plant_elf(const std::string& rel) {
        fs::create_directories(host(rel).parent_path());
        fs::copy_file("/usr/bin/touch", host(rel), fs::copy_options::overwrite_existing);
        ::chmod(host(rel).c_str(), 0755);
    }
    fs::path marker_;
};

TEST_F(DriveProgramTest, HostExecutablesOnADriveAreABadFormatWhateverRunsThem) {
    plant_elf("c/KORVANE/CFGZ.EXE");
    plant_host_code("c/KORVANE/SCRIPT.COM");
    put("c/RUNIT.BAT", "@echo off\r\nC:\\KORVANE\\CFGZ.EXE " + marker_.string() + "\r\n");
    auto dos = boot_with_path();
    // Replaces the PATH of boot_with_path, so that the bare names CFGZ and SCRIPT lead to the
    // planted files.
    dos->setenv("PATH", "C:\\KORVANE");
    EXPECT_EQ(dos->spawn("C:\\KORVANE\\CFGZ.EXE", {marker_.string()}, false), -1);
    EXPECT_EQ(dos->error(), doserr::kBadFormat);
    EXPECT_EQ(dos->spawn("CFGZ", {marker_.string()}, true), -1);
    EXPECT_EQ(dos->error(), doserr::kBadFormat);
    EXPECT_EQ(dos->exec("CFGZ", {marker_.string()}, true), -1);
    EXPECT_EQ(dos->error(), doserr::kBadFormat);
    EXPECT_EQ(dos->spawn("SCRIPT", {}, true), -1);
    EXPECT_EQ(dos->error(), doserr::kBadFormat);
    // The batch file is told, and goes on past the refused line as DOS does.
    EXPECT_EQ(dos->spawn("RUNIT", {}, true), 0);
    // Typed as a single command, the refusal gives status 1 and a message on the console; inside
    // the batch file above, the same refusal left the status at 0.
    EXPECT_EQ(dos->system("CFGZ " + marker_.string()), 1);
    EXPECT_NE(console_.find("Format de programme incorrect"), std::string::npos) << console_;
    // One look at the end covers every attempt above, since each of them would have made the same
    // marker.
    EXPECT_FALSE(fs::exists(marker_));
}

TEST_F(DriveProgramTest, AGenuineDosProgramRunsInTheEmulatorWithItsArgumentsAndStatus) {
    auto dos = boot_with_path();
    // The output names in the table have no path, so the files land here only if the emulator
    // starts in the caller's current directory.
    ASSERT_EQ(dos->chdir("C:\\GAMES"), 0);
    struct Case {
        const char* program;
        const char* file;
        int status;
    };
    // The statuses include 0 and 255, the ends of what a DOS exit code can hold. The last case
    // leaves out the extension.
    for (const Case& c : {Case{"DOSPROG.COM", "COM.TXT", 7}, Case{"DOSPROG.EXE", "EXE.TXT", 255},
                          Case{"DOSPROG", "PLAIN.TXT", 0}}) {
        SCOPED_TRACE(c.program);
        // The program writes down the command tail it received, which under DOS starts with the
        // blank after the program's name; hence the leading space expected below. "50%" has to
        // arrive with its percent sign.
        EXPECT_EQ(dos->spawn(c.program, {c.file, std::to_string(c.status), "Bonjour", "50%"}, true),
                  c.status);
        // It ran in the caller's current directory, with the arguments DOS gives.
        EXPECT_EQ(slurp(std::string("c/GAMES/") + c.file),
                  std::string(" ") + c.file + " " + std::to_string(c.status) + " Bonjour 50%");
    }
}

TEST_F(DriveProgramTest, AGenuineDosProgramFromABatchFileOrASystemProgram) {
    put("c/GO.BAT", "@echo off\r\nC:\\GAMES\\DOSPROG C:\\BAT.TXT %1\r\n");
    auto dos = boot_with_path();
    // The 12 goes in as %1, reaches the DOS program as an argument and comes back as its status
    // through the batch file.
    EXPECT_EQ(dos->spawn("GO", {"12"}, true), 12);
    EXPECT_EQ(slurp("c/BAT.TXT"), " C:\\BAT.TXT 12");
    // PROG (a program of the system) spawns it, then has it take its place.
    EXPECT_EQ(dos->spawn("PROG", {"spawn", "C:\\GAMES\\DOSPROG.EXE", "C:\\SPAWN.TXT", "21"}, true),
              21);
    EXPECT_EQ(slurp("c/SPAWN.TXT"), " C:\\SPAWN.TXT 21");
    // With exec the DOS program stands in PROG's place, yet the waiting spawn still gets its
    // status of 33.
    EXPECT_EQ(dos->spawn("PROG", {"exec", "C:\\GAMES\\DOSPROG.COM", "C:\\EXEC.TXT", "33"}, true),
              33);
    EXPECT_EQ(slurp("c/EXEC.TXT"), " C:\\EXEC.TXT 33");
}

TEST_F(DriveProgramTest, WithoutTheEmulatorAGenuineProgramIsNotFound) {
    // Set before booting, because the DOS is built from settings_. The program is present on the
    // drive, but with nothing to run it the answer is kNoFile.
    settings_.dosbox = "/nonexistent/dosbox";
    auto dos = boot_with_path();
    EXPECT_EQ(dos->spawn("C:\\GAMES\\DOSPROG.COM", {"X.TXT", "1"}, false), -1);
    EXPECT_EQ(dos->error(), doserr::kNoFile);
    EXPECT_FALSE(there("c/X.TXT"));
}

TEST_F(DriveProgramTest, ArgumentsThatTheEmulatorsShellWouldReadAsMoreAreRefused) {
    auto dos = boot_with_path();
    // In a DOS shell line these characters redirect or pipe. Passed along, the first argument
    // would send output into a file on the drive instead of reaching the program.
    for (const char* arg : {"A>C:\\KORVANE\\KORVANE.EXE", "x|y", "<in"}) {
        SCOPED_TRACE(arg);
        EXPECT_EQ(dos->spawn("C:\\GAMES\\DOSPROG.COM", {"R.TXT", "1", arg}, false), -1);
        EXPECT_EQ(dos->error(), doserr::kInvalidArg);
    }
    EXPECT_FALSE(there("c/R.TXT"));
    // A DOS command tail has room for fewer than 128 characters, so 130 in one argument cannot
    // fit. The argument is refused with an error of its own, not cut short.
    EXPECT_EQ(dos->spawn("C:\\GAMES\\DOSPROG.COM", {"R.TXT", "1", std::string(130, 'x')}, false),
              -1);
    EXPECT_EQ(dos->error(), doserr::kArgListTooBig);
}

TEST_F(DriveProgramTest, AProgramTheEmulatorCannotStartEndsWithItsDosErrorNeverAStatus) {
    fs::copy_file(KORV_TOOBIG_EXE, host("c/GAMES/TOOBIG.EXE"));
    auto dos = boot_with_path();
    // The explanation goes to the host's stderr, not to the DOS console, so console_ would not
    // hold it.
    testing::internal::CaptureStderr();
    // The -1 with a DOS error keeps a failed start apart from a program that ran and ended with
    // some status.
    EXPECT_EQ(dos->spawn("C:\\GAMES\\TOOBIG.EXE", {}, false), -1);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dos->error(), doserr::kNoMemory);
    EXPECT_NE(said.find("Mémoire insuffisante"), std::string::npos) << said;
}

TEST_F(DriveProgramTest, APercentInADirectoryStaysAPercent) {
    fs::create_directories(host("c/P%C"));
    fs::copy_file(KORV_DOSPROG_COM, host("c/P%C/DOSPROG.COM"));
    auto dos = boot_with_path();
    ASSERT_EQ(dos->chdir("C:\\P%C"), 0);
    // In a DOS batch line %C% would be replaced by a variable's value. Here both the directory's
    // single percent and the argument's pair have to come through as typed.
    EXPECT_EQ(dos->spawn("DOSPROG.COM", {"OUT.TXT", "5", "%C%"}, false), 5);
    EXPECT_EQ(slurp("c/P%C/OUT.TXT"), " OUT.TXT 5 %C%");
    // A file here would mean that the program ran in the root instead of in P%C.
    EXPECT_FALSE(there("c/OUT.TXT"));
}

TEST_F(DriveProgramTest, ADirectoryTheEmulatorCannotNameIsRefusedNotRunElsewhere) {
    // Each name breaks the DOS 8.3 form in its own way: a blank, 13 characters where 8 are
    // allowed, a semicolon, and more than one dot.
    for (const char* dir : {"Long Name", "LONGDIRECTORY", "A;B", "A.B.C"}) {
        SCOPED_TRACE(dir);
        std::string rel = std::string("c/") + dir;
        fs::create_directories(host(rel));
        fs::copy_file(KORV_DOSPROG_COM, host(rel + "/DOSPROG.COM"),
                      fs::copy_options::overwrite_existing);
        // A fresh DOS for each name starts without the directory change of the previous round.
        auto dos = boot_with_path();
        testing::internal::CaptureStderr();
        // The program under it, and another program run from it.
        EXPECT_EQ(dos->spawn(std::string("C:\\") + dir + "\\DOSPROG.COM", {"A.TXT", "1"}, false),
                  -1);
        EXPECT_EQ(dos->error(), doserr::kNoPath);
        // This time the program's own path is plain and only the current directory cannot be
        // named, which must be refused as well.
        ASSERT_EQ(dos->chdir(std::string("C:\\") + dir), 0);
        EXPECT_EQ(dos->spawn("C:\\GAMES\\DOSPROG.COM", {"B.TXT", "1"}, false), -1);
        EXPECT_EQ(dos->error(), doserr::kNoPath);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("DOSBox ne peut pas nommer"), std::string::npos) << said;
        // These are the places where a relative name could have landed had the program run in the
        // wrong directory: the odd directory, the root and the program's own.
        for (const std::string& f : {rel + "/A.TXT", rel + "/B.TXT", std::string("c/A.TXT"),
                                     std::string("c/B.TXT"), std::string("c/GAMES/B.TXT")})
            EXPECT_FALSE(there(f)) << f;
    }
}

// The host refuses what the confinement needs (as a distribution that keeps
// unprivileged namespaces closed): bwrap fails before anything runs.
TEST_F(DriveProgramTest, WithoutTheConfinementAProgramIsRefusedUnlessTheSettingSaysOff) {
    fs::path bin = host("refusing-bin");
    fs::create_directories(bin);
    // Placed at the front of the host's PATH, this script is found before any real bwrap and fails
    // as a closed host would.
    put("refusing-bin/bwrap",
        "#!/bin/sh\necho 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n");
    ::chmod((bin / "bwrap").c_str(), 0755);
    // Copied into a string, because the pointer from getenv need not stay valid after setenv.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    auto dos = boot_with_path();
    testing::internal::CaptureStderr();
    EXPECT_EQ(dos->spawn("C:\\GAMES\\DOSPROG.COM", {"R.TXT", "4"}, false), -1);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dos->error(), doserr::kAccess);
    EXPECT_FALSE(there("c/R.TXT"));
    EXPECT_NE(said.find("No permissions to create a new namespace"), std::string::npos) << said;
    EXPECT_NE(said.find("PC_DOSBOX_CONFINE=off"), std::string::npos) << said;
    // A single line break means that bwrap's reason and the hint about the setting share one line.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    settings_.dosbox_confine = pc::Settings::ConfineKind::off;
    auto unconfined = boot_with_path();
    // The refusing bwrap still comes first on the PATH, so the status 4 shows that this run does
    // without it.
    EXPECT_EQ(unconfined->spawn("C:\\GAMES\\DOSPROG.COM", {"R.TXT", "4"}, false), 4);
    EXPECT_TRUE(there("c/R.TXT"));
    ::setenv("PATH", old_path.c_str(), 1);
}

// A stand-in for the emulator: a script given as PC_DOSBOX, run with
// "-conf DIR/dosbox.conf"; the run's own drive is DIR/own, confined or not.
class FakeEmulatorTest : public DriveProgramTest {
  protected:
    // The script's second argument is the path of the configuration file, so with /x/dosbox.conf
    // the variable own becomes /x/own. The body can then leave its STATUS.TXT there.
    std::string fake(const std::string& name, const std::string& body) {
        std::string rel = "emulators/" + name;
        put(rel, "#!/bin/sh\nown=$(dirname \"$2\")/own\n" + body);
        ::chmod(host(rel).c_str(), 0755);
        return host(rel).string();
    }
    // Goes straight to the emulator runner, without a Dos in between. The fake scripts do not
    // start the program named here; they only leave the files that the runner reads.
    pc::DosboxRun run_of(const std::string& emulator, bool confined) {
        pc::DosboxRun run;
        run.command = emulator;
        run.confined = confined;
        run.drives[2] = host("c").string();
        run.program = "C:\\GAMES\\DOSPROG.COM";
        return run;
    }
};

TEST_F(FakeEmulatorTest, AnEmulatorStillUpLongAfterTheStatusIsEnded) {
    // Its shell waiting at a prompt: the status is in, only "exit" was left.
    std::string e = fake("stays", "printf '7\\r\\n' >\"$own/STATUS.TXT\"\nexec sleep 600\n");
    // The script writes its status and then sleeps for 600 seconds. The run has to give back 7 and
    // end the process, whether it is confined or started directly.
    for (bool confined : {true, false}) {
        SCOPED_TRACE(confined);
        pc::DosboxResult r = pc::run_dosbox(run_of(e, confined));
        EXPECT_EQ(r.status, 7) << r.message;
    }
}

TEST_F(FakeEmulatorTest, WhatTheEmulatorLeavesIsReadStrictly) {
    struct Case {
        const char* written;
        int status;
        int error;
    };
    // Only a whole number up to 255 counts as a status. An E before the number marks a DOS error
    // instead: E8 is error 8, out of memory, and E3 is error 3, path not found. The doubled
    // backslashes leave \r\n for the script's printf to turn into a line end.
    for (const Case& c :
         {Case{"255\\r\\n", 255, 0}, Case{"E8\\r\\n", -1, doserr::kNoMemory},
          Case{"E3\\r\\n", -1, doserr::kNoPath}, Case{"256\\r\\n", -1, doserr::kBadFormat},
          Case{"-1\\r\\n", -1, doserr::kBadFormat}, Case{"12 34\\r\\n", -1, doserr::kBadFormat},
          Case{"99999999999999999999\\r\\n", -1, doserr::kBadFormat},
          Case{"", -1, doserr::kBadFormat}}) {
        SCOPED_TRACE(c.written);
        std::string e =
            fake("writes", std::string("printf '") + c.written + "' >\"$own/STATUS.TXT\"\n");
        pc::DosboxResult r = pc::run_dosbox(run_of(e, true));
        EXPECT_EQ(r.status, c.status) << r.message;
        // The error and message are checked only for failures, where status is -1 and the reason
        // has to be found elsewhere.
        if (c.status < 0) {
            EXPECT_EQ(r.dos_error, c.error);
            EXPECT_FALSE(r.message.empty());
        }
    }
}

TEST_F(FakeEmulatorTest, AWindowWithoutADisplayIsARunWithout) {
    // Unconfined, the stand-in can leave word of its video driver on drive C.
    std::string e = fake("video", "echo \"$SDL_VIDEODRIVER\" >" + host("c/VIDEO.TXT").string() +
                                      "\nprintf '0\\r\\n' >\"$own/STATUS.TXT\"\n");
    const char* old = std::getenv("DISPLAY");
    std::string saved = old ? old : "";
    // No display at all, a local number and a remote one: each is expected to fall back to SDL's
    // dummy driver, so the run goes on without a window.
    for (const char* display : {"", ":97", "remote:0"}) {
        SCOPED_TRACE(display);
        ::setenv("DISPLAY", display, 1);
        pc::DosboxRun run = run_of(e, false);
        // Asks for a window, so the dummy driver seen below can come only from the missing
        // display.
        run.headless = false;
        EXPECT_EQ(pc::run_dosbox(run).status, 0);
        EXPECT_EQ(slurp("c/VIDEO.TXT"), "dummy\n");
    }
    if (old)
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

TEST_F(DriveProgramTest, AStubRunOnARealDosSaysItNeedsTheMachineAndEndsWithOne) {
    put_stub("c/KORVANE/KORVANE.EXE", "korvane");
    pc::DosboxRun run;
    run.drives[2] = host("c").string();
    run.program = "C:\\KORVANE\\KORVANE.EXE";
    // Runs the stub once beforehand with its output sent to a file on C:, where the test can read
    // the message. The status checked below is that of the second run, the one named as the
    // program.
    run.autoexec_before = {"C:\\KORVANE\\KORVANE.EXE >C:\\SAID.TXT"};
    pc::DosboxResult r = pc::run_dosbox(run);
    EXPECT_EQ(r.status, 1) << r.message;
    EXPECT_EQ(slurp("c/SAID.TXT"),
              "Ce programme ne fonctionne que dans la machine Korvanelle.\r\n");
}
