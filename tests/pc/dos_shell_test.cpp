// The machine's command interpreter: DEL, COPY, AUTOEXEC.BAT and batch files.
#include "pc/dos_shell.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "pc/cp437.h"
#include "tests/pc/dos_fixture.h"

namespace {

using dostest::DriveFixture;
namespace fs = std::filesystem;
namespace shell = pc::dosshell;

// Feeds command lines and batch files to the interpreter through a booted DOS and checks the drive
// files, the status and the text gathered in console_. That text is in code page 437, so expected
// strings with accents carry the _cp suffix. console_ keeps growing within a test until it is
// cleared.
class ShellTest : public DriveFixture {};

TEST_F(ShellTest, DelWithWildcardRemovesOnlyMatchingFiles) {
    // The files differ from the pattern in one way each: letter case, another name, an extension
    // one character short, and a subdirectory. Only the difference in case may still match.
    put("c/TMP00001.$$$", "");
    put("c/tmp2.$$$", "");
    put("c/KEEP.TXT", "");
    put("c/TMP3.$$", "");
    put("c/SUB/TMP4.$$$", "");
    auto dos = boot();
    EXPECT_EQ(dos->system("del tmp*.$$$"), 0);
    EXPECT_FALSE(there("c/TMP00001.$$$"));
    EXPECT_FALSE(there("c/tmp2.$$$"));
    EXPECT_TRUE(there("c/KEEP.TXT"));
    EXPECT_TRUE(there("c/TMP3.$$"));
    EXPECT_TRUE(there("c/SUB/TMP4.$$$"));  // only the directory named (the current one)
    // A successful DEL prints nothing, so the message checked next comes from the second DEL
    // alone.
    EXPECT_EQ(console_, "");
    // Nothing left to delete: the DOS message, and a failure status.
    EXPECT_EQ(dos->system("DEL TMP*.$$$"), 1);
    EXPECT_EQ(console_, "Fichier introuvable\r\n");
    // A directory in the pattern moves the search there, without changing the current directory.
    EXPECT_EQ(dos->system("del c:\\sub\\*.$$$"), 0);
    EXPECT_FALSE(there("c/SUB/TMP4.$$$"));
}

TEST_F(ShellTest, DelRefusesReadOnlyFilesAndNeedsAnArgument) {
    put("c/RO.TXT", "");
    ::chmod(host("c/RO.TXT").c_str(), 0444);
    auto dos = boot();
    // The one file that matches cannot be deleted, so the command fails and names it.
    EXPECT_EQ(dos->system("del *.txt"), 1);
    EXPECT_TRUE(there("c/RO.TXT"));
    EXPECT_NE(console_.find("RO.TXT"), std::string::npos);
    console_.clear();
    EXPECT_EQ(dos->system("del"), 1);
    EXPECT_EQ(console_, "Paramètre requis manquant\r\n"_cp);
}

TEST_F(ShellTest, CopyWildcardIntoDirectoryKeepsModes) {
    put("c/SRC/KORVANE.EXE", "program");
    put("c/SRC/MODMINIT.DAT", "modems");
    put("c/SRC/SUB/NOT.ME", "");
    ::chmod(host("c/SRC/KORVANE.EXE").c_str(), 0755);
    ::chmod(host("c/SRC/MODMINIT.DAT").c_str(), 0640);
    fs::create_directories(host("d/KORVANE"));
    auto dos = boot();
    dos->set_drive(3);
    ASSERT_EQ(dos->chdir("\\KORVANE"), 0);
    // *.* matches the directory SUB too, but COPY takes files only: SUB is neither created at the
    // destination nor counted.
    EXPECT_EQ(dos->system("copy C:\\SRC\\*.* \\KORVANE"), 0);
    EXPECT_EQ(slurp("d/KORVANE/KORVANE.EXE"), "program");
    EXPECT_EQ(slurp("d/KORVANE/MODMINIT.DAT"), "modems");
    EXPECT_FALSE(there("d/KORVANE/SUB"));
    struct stat st {};
    ASSERT_EQ(::stat(host("d/KORVANE/KORVANE.EXE").c_str(), &st), 0);
    // The mask drops the file type bits. 0755 and 0640 differ, so a fixed mode for all copies
    // would fail one of the two checks.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat(host("d/KORVANE/MODMINIT.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A wildcard copy lists each source before the total; a copy of one named file prints the
    // total only.
    EXPECT_EQ(console_,
              "C:\\SRC\\KORVANE.EXE\r\nC:\\SRC\\MODMINIT.DAT\r\n"
              "        2 fichier(s) copié(s)\r\n"_cp);
}

TEST_F(ShellTest, CopyFileToFileAndByTemplate) {
    put("c/AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    put("c/A.TXT", "a");
    put("c/B.TXT", "b");
    auto dos = boot();
    EXPECT_EQ(dos->system("copy c:\\autoexec.bat c:\\autoexec.krv"), 0);
    EXPECT_EQ(slurp("c/AUTOEXEC.KRV"), "PATH C:\\DOS\r\n");
    EXPECT_EQ(console_, "        1 fichier(s) copié(s)\r\n"_cp);
    // The star in the destination takes the name of each source, so A.TXT becomes A.BAK and B.TXT
    // becomes B.BAK.
    EXPECT_EQ(dos->system("copy *.TXT *.BAK"), 0);
    EXPECT_EQ(slurp("c/A.BAK"), "a");
    EXPECT_EQ(slurp("c/B.BAK"), "b");
    // Without a destination the copy lands in the current directory.
    ASSERT_EQ(dos->mkdir("C:\\SUB"), 0);
    ASSERT_EQ(dos->chdir("C:\\SUB"), 0);
    EXPECT_EQ(dos->system("copy \\A.TXT"), 0);
    EXPECT_EQ(slurp("c/SUB/A.TXT"), "a");
}

TEST_F(ShellTest, CopyFailuresAreReported) {
    put("c/A.TXT", "a");
    auto dos = boot();
    // The names differ only in case and mean the same file under DOS. This has to be noticed
    // before anything is written, or the file could be emptied by its own copy.
    EXPECT_EQ(dos->system("copy A.TXT a.txt"), 1);
    EXPECT_EQ(slurp("c/A.TXT"), "a");
    EXPECT_NE(console_.find("copié sur lui-même"_cp), std::string::npos);
    console_.clear();
    EXPECT_EQ(dos->system("copy *.EXE C:\\"), 1);
    EXPECT_EQ(console_, "Fichier introuvable - *.EXE\r\n        0 fichier(s) copié(s)\r\n"_cp);
    console_.clear();
    // The missing directory is reported as a path that cannot be found, without a count of copied
    // files.
    EXPECT_EQ(dos->system("copy A.TXT C:\\NOPE\\X.TXT"), 1);
    EXPECT_EQ(console_, "Chemin introuvable\r\n");
    EXPECT_EQ(dos->system("copy A.TXT Q:\\"), 1);
}

// A read-only destination is refused as every open that would change it is;
// the other files of the same COPY are copied, and a read-only source is only read.
TEST_F(ShellTest, CopyRefusesAReadOnlyDestination) {
    // Each case states the full console text, so both the order of the lines and the final count
    // are checked. In the wildcard case NEW.TXT is copied and counted although RO.TXT is refused,
    // and the status is still 1.
    struct Case {
        const char* name;
        const char* command;
        int status;
        const char* console;  // UTF-8
        const char* copied;   // host file the copy writes, or null
    } cases[] = {
        {"file to file", "copy A.TXT RO.TXT", 1,
         "Accès refusé - C:\\RO.TXT\r\n        0 fichier(s) copié(s)\r\n", nullptr},
        {"into a directory", "copy \\SRC\\RO.TXT C:\\", 1,
         "Accès refusé - C:\\RO.TXT\r\n        0 fichier(s) copié(s)\r\n", nullptr},
        {"by wildcard", "copy \\SRC\\*.TXT C:\\", 1,
         "C:\\SRC\\NEW.TXT\r\nC:\\SRC\\RO.TXT\r\nAccès refusé - C:\\RO.TXT\r\n"
         "        1 fichier(s) copié(s)\r\n",
         "c/NEW.TXT"},
        {"by template", "copy \\SRC\\R*.TXT *.TXT", 1,
         "C:\\SRC\\RO.TXT\r\nAccès refusé - RO.TXT\r\n        0 fichier(s) copié(s)\r\n", nullptr},
        {"from a read-only source", "copy RO.TXT \\SRC\\NEW.TXT", 0,
         "        1 fichier(s) copié(s)\r\n", "c/SRC/NEW.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drive C is rebuilt for each case, so a file copied by one cannot satisfy or disturb the
        // next.
        fs::remove_all(host("c"));
        put("c/A.TXT", "a");
        put("c/RO.TXT", "ro");
        put("c/SRC/RO.TXT", "src");
        put("c/SRC/NEW.TXT", "src");
        ::chmod(host("c/RO.TXT").c_str(), 0444);
        auto dos = boot();
        console_.clear();
        EXPECT_EQ(dos->system(c.command), c.status);
        // The table is written in UTF-8, so here the console text is converted instead of the
        // expected string.
        EXPECT_EQ(pc::cp437_to_utf8(console_), c.console);
        EXPECT_EQ(slurp("c/RO.TXT"), "ro");
        if (c.copied) {
            // The one case with status 0 reads from RO.TXT in the root, which holds "ro"; the
            // partly refused wildcard case copies NEW.TXT, which holds "src".
            EXPECT_EQ(slurp(c.copied), c.status == 0 ? "ro" : "src");
        }
        // No file whose name begins with .copy- may be left behind, not even after a refused copy.
        for (const auto& e : fs::directory_iterator(host("c")))
            EXPECT_EQ(e.path().filename().string().rfind(".copy-", 0), std::string::npos);
    }
}

TEST_F(ShellTest, CopyThatFailsHalfWayLeavesTheOldFile) {
    put("c/BIG.DAT", std::string(8192, 'x'));
    put("c/OLD.DAT", "kept");
    auto dos = boot();
    // A file size limit stands in for a disk that fills up during the copy.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error that COPY can report.
    auto prev = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Half the size of BIG.DAT, so the copy starts well and fails on the way. Only the soft limit
    // is lowered, which lets the process raise it again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept until the limit and the signal handler are restored, so the checks and
    // their output run under normal conditions.
    int rc = dos->system("copy BIG.DAT OLD.DAT");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, prev);
    EXPECT_EQ(rc, 1);
    // The old content survives only if the new data does not go straight into OLD.DAT.
    EXPECT_EQ(slurp("c/OLD.DAT"), "kept");
    EXPECT_NE(console_.find("Impossible de copier"), std::string::npos);
    for (const auto& e : fs::directory_iterator(host("c")))
        EXPECT_EQ(e.path().filename().string().rfind(".copy-", 0), std::string::npos) << e.path();
}

TEST_F(ShellTest, ExpansionTable) {
    auto dos = boot();
    dos->setenv("PATH", "C:\\DOS");
    dos->setenv("X", "1");
    // The first entry answers to %0, so %1 is "-s" and %2 is "two".
    std::vector<std::string> args{"RUN.BAT", "-s", "two"};
    struct Case {
        const char* in;
        const char* out;
    };
    // A missing argument or unset variable becomes nothing, which leaves the blank at the end of
    // the first result. A doubled percent gives one, and a lone percent is dropped. In %X%%X% the
    // middle pair closes one name and opens the next, so the result is 11 and not a literal
    // percent.
    const Case cases[] = {
        {"zed %1 %2 %3", "zed -s two "},
        {"%0", "RUN.BAT"},
        {"PATH %PATH%;C:\\KORVANE", "PATH C:\\DOS;C:\\KORVANE"},
        {"%path%", "C:\\DOS"},
        {"100%%", "100%"},
        {"%NOPE%x", "x"},
        {"a%b", "ab"},
        {"%X%%X%", "11"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::expand(*dos, c.in, &args), c.out) << c.in;
}

TEST_F(ShellTest, AutoexecPathAndSetLines) {
    struct Case {
        const char* text;
        const char* path;  // null: no PATH
        const char* var;   // NAME=value to look for, or null
    };
    // Lines build on each other, so %PATH% takes the value set so far, and nothing when there is
    // none: hence the leading semicolon in the SET PATH case. "PATH ;" clears the variable, while
    // PATH alone leaves it as it is. The character 1A ends the file, so the line after it has no
    // effect; P is no hex digit, so the escape stops there.
    const Case cases[] = {
        {"@ECHO OFF\r\nPATH C:\\DOS;C:\\WINDOWS\r\n", "C:\\DOS;C:\\WINDOWS", nullptr},
        {"path=c:\\dos\r\n\r\nPATH %PATH%;C:\\KORVANE\r\n", "C:\\DOS;C:\\KORVANE", nullptr},
        // What the installer appends, twice.
        {"PATH C:\\DOS\r\n\r\nPATH %PATH%;C:\\KORVANE\r\n\r\nPATH %PATH%;C:\\KORVANE\r\n",
         "C:\\DOS;C:\\KORVANE;C:\\KORVANE", nullptr},
        {"SET PATH=%PATH%;C:\\KORVANE\r\n", ";C:\\KORVANE", nullptr},
        {"set blaster=A220 I5 D1\r\n", nullptr, "BLASTER=A220 I5 D1"},
        {"PATH C:\\DOS\r\nPATH ;\r\n", nullptr, nullptr},
        {"PATH C:\\DOS\nLH C:\\DOS\\MOUSE.COM\nPATH\n", "C:\\DOS", nullptr},
        {"PATH C:\\DOS\r\n\x1APATH C:\\AFTER\r\n", "C:\\DOS", nullptr},
        {"SET TEMP=C:\\TEMP\r\nSET TMP=%TEMP%\\X\r\n", nullptr, "TMP=C:\\TEMP\\X"},
    };
    for (const auto& c : cases) {
        // Written before boot(), because the variables are looked up right after it with no
        // command run in between.
        put("c/AUTOEXEC.BAT", c.text);
        auto dos = boot();
        auto path = dos->getenv("PATH");
        if (c.path) {
            EXPECT_EQ(path.value_or("<none>"), c.path) << c.text;
        } else {
            EXPECT_FALSE(path) << c.text;
        }
        if (c.var) {
            std::string v(c.var);
            // Splits at the first equals sign: the part before it is the variable to ask for, the
            // rest is the value expected.
            size_t eq = v.find('=');
            EXPECT_EQ(dos->getenv(v.substr(0, eq)).value_or("<none>"), v.substr(eq + 1)) << c.text;
        }
        EXPECT_EQ(console_, "") << c.text;
    }
}

TEST_F(ShellTest, BatchFileCommands) {
    put("d/JEUX/README", "");
    // The @ on each line keeps it from being shown. CALLED is set here and read after the CALL,
    // which shows that a called batch file shares the caller's variables.
    put("c/SUB.BAT", "@echo in sub %1\r\n@set CALLED=yes\r\n");
    put("c/RUN.BAT",
        "@ECHO OFF\r\n"
        "REM a comment\r\n"
        "SET X=1\r\n"
        "ECHO x is %X% and %1\r\n"
        "ECHO.\r\n"
        "CALL sub.bat arg\r\n"
        "echo called=%CALLED%\r\n"
        "IF EXIST C:\\RUN.BAT ECHO exists\r\n"
        "IF NOT EXIST C:\\NOPE.BAT ECHO missing\r\n"
        "IF \"%1\"==\"go\" ECHO equal\r\n"
        "GOTO skip\r\n"
        "ECHO not shown\r\n"
        ":skip\r\n"
        "D:\r\n"
        "CD JEUX\r\n"
        "CD\r\n"
        "nosuchprog\r\n"
        "FOR %%F IN (*.*) DO ECHO %%F\r\n"
        "ECHO still running\r\n");
    auto dos = boot();
    // The first argument stands for %0, so "go" is %1.
    int status = shell::run_batch(*dos, "C:\\RUN.BAT", {"RUN", "go"});
    // The unknown program and the unsupported FOR each print a message but do not stop the file,
    // and the last ECHO leaves the status at 0.
    EXPECT_EQ(status, 0);
    // The FOR line is quoted after expansion, so its %%F appears as %F. The bare CD prints the
    // directory reached through D: and CD JEUX.
    EXPECT_EQ(console_,
              "x is 1 and go\r\n"
              "\r\n"
              "in sub arg\r\n"
              "called=yes\r\n"
              "exists\r\n"
              "missing\r\n"
              "equal\r\n"
              "D:\\JEUX\r\n"
              "Commande ou nom de fichier incorrect\r\n"
              "Commande non prise en charge par l'interpréteur de la machine : "_cp
              "FOR %F IN (*.*) DO ECHO %F\r\n"
              "still running\r\n");
    // run_batch works on the DOS it is given, so its change of drive and directory stays, unlike
    // that of a spawned batch file.
    EXPECT_EQ(dos->getcwd(), "D:\\JEUX");
}

TEST_F(ShellTest, EchoOnShowsEachCommandWithThePrompt) {
    put("c/E.BAT", "echo hi\r\n@echo quiet\r\n");
    auto dos = boot();
    shell::run_batch(*dos, "C:\\E.BAT", {"E"});
    // A shown command has an empty line and the prompt before it. The @ hides the second command
    // but not what it prints.
    EXPECT_EQ(console_, "\r\nC:\\>echo hi\r\nhi\r\nquiet\r\n");
}

TEST_F(ShellTest, SpawnedBatchDoesNotChangeTheCaller) {
    // Run as a child (here without a pc binary, in this process).
    put("c/CH.BAT", "@cd \\SUB\r\n@set Y=2\r\n@d:\r\n");
    fs::create_directories(host("c/SUB"));
    auto dos = boot();
    // With an empty interpreter the batch file runs in this process, so the caller's state is not
    // kept apart by a process boundary.
    dos->set_interpreter("");
    EXPECT_EQ(dos->spawn("CH", {}, true), 0);
    // The result includes the drive letter, so one comparison covers both the drive and the
    // directory.
    EXPECT_EQ(dos->getcwd(), "C:\\");
    EXPECT_FALSE(dos->getenv("Y"));
}

TEST_F(ShellTest, CommandLineOfTheInterpreter) {
    auto dos = boot();
    EXPECT_EQ(dos->system("nothing here"), 1);
    EXPECT_EQ(console_, "Commande ou nom de fichier incorrect\r\n");
    console_.clear();
    EXPECT_EQ(dos->system("echo a > file"), 0);  // ECHO takes the line as text
    // Redirection is turned down for DEL, whereas ECHO just above prints the sign as part of its
    // text.
    EXPECT_EQ(dos->system("del a > file"), 1);
    EXPECT_NE(console_.find("non prise en charge"), std::string::npos);
    // The fixture sets up no drive Q, so the change fails with status 1.
    EXPECT_EQ(dos->system("Q:"), 1);
    EXPECT_EQ(dos->system("d:"), 0);
    EXPECT_EQ(dos->current_drive(), 3);
    // An empty command line does nothing and counts as a success.
    EXPECT_EQ(dos->system(""), 0);
}

}  // namespace
