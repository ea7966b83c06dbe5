// The installation itself: the copy into the destination, the backup of
// C:\AUTOEXEC.BAT and the PATH line, and what happens when a disk is full or
// a file cannot be written.
#include <string>

#include "pc/cp437.h"
#include "tests/tools/install_fixture.h"
#include "tools/install/autoexec.h"
#include "tools/install/install.h"

namespace {

using namespace insttest;

constexpr char kAutoexec[] = "@ECHO OFF\r\nPROMPT $P$G\r\nPATH C:\\DOS;C:\\WINDOWS\r\n";
constexpr char kPathLine[] = "\r\nPATH %PATH%;C:\\KORVANE\r\n";

class InstallationTest : public InstallTest {
  protected:
    // Starts the installation on menu line 2, as the dialogue opens.
    int install() {
        type({kEnter});
        return run();
    }
    // Installs into the directory typed in the entry field.
    int install_into(const std::string& typed) {
        type({kTab, kEnter});
        type_text(typed);
        type({kEnter, kTab, kEnter});
        return run();
    }
    bool screen_says(const char* utf8) const {
        std::string text;
        pc::utf8_to_cp437(utf8, text);
        return shows(text);
    }
};

TEST_F(InstallationTest, CopiesTheFilesAndAddsTheDirectoryToThePath) {
    put("c/AUTOEXEC.BAT", kAutoexec);
    EXPECT_EQ(install(), kInstalled);
    for (const char* f : {"INSTALL.EXE", "KORVANE.EXE", "MODMINIT.DAT"})
        EXPECT_EQ(slurp(std::string("c/KORVANE/") + f), slurp(std::string("a/") + f)) << f;
    EXPECT_EQ(slurp("c/AUTOEXEC.BAT"), std::string(kAutoexec) + kPathLine);
    EXPECT_EQ(slurp("c/AUTOEXEC.KRV"), kAutoexec);
    // The closing lines, in yellow on blue, each a whole screen row.
    EXPECT_TRUE(screen_says("Le fichier C:\\AUTOEXEC.BAT à été modifié"));
    EXPECT_TRUE(screen_says("Auparavant une copie à été faite dans C:\\AUTOEXEC.KRV"));
    int last = 0;
    for (int r = 1; r <= 25; ++r)
        if (row(r).rfind("Eteignez et red", 0) == 0) last = r;
    ASSERT_GT(last, 0);
    EXPECT_EQ(
        row(last),
        "Eteignez et redémarrez votre ordinateur, puis tapez: KORVANE (sous MS-DOS)      "_cp);
    EXPECT_EQ(attr(last, 80), 0x1E);
    EXPECT_EQ(attr(last - 2, 1), 0x1E);
    EXPECT_FALSE(screen_says("IMPORTANT"));
}

TEST_F(InstallationTest, ASecondInstallationKeepsTheFirstBackup) {
    put("c/AUTOEXEC.BAT", kAutoexec);
    EXPECT_EQ(install(), kInstalled);
    EXPECT_EQ(install_into("d:\\jeux\\korvane\\"), kInstalled);
    EXPECT_EQ(slurp("c/AUTOEXEC.BAT"),
              std::string(kAutoexec) + kPathLine + "\r\nPATH %PATH%;D:\\JEUX\\KORVANE\\\r\n");
    EXPECT_EQ(slurp("c/AUTOEXEC.KRV"), kAutoexec);
    EXPECT_EQ(slurp("d/JEUX/KORVANE/KORVANE.EXE"), "client program");
    EXPECT_TRUE(screen_says("Le fichier C:\\AUTOEXEC.BAT à été modifié"));
    EXPECT_FALSE(screen_says("Auparavant"));
}

TEST_F(InstallationTest, WithoutAutoexecOneIsMadeAndNoBackupIsClaimed) {
    EXPECT_EQ(install(), kInstalled);
    EXPECT_EQ(slurp("c/AUTOEXEC.BAT"), kPathLine);
    EXPECT_FALSE(there("c/AUTOEXEC.KRV"));
    EXPECT_TRUE(screen_says("Le fichier C:\\AUTOEXEC.BAT à été modifié"));
    EXPECT_FALSE(screen_says("Auparavant"));
}

TEST_F(InstallationTest, TheLineGoesBeforeTheFirstCtrlZ) {
    // The command interpreter reads a batch file up to its first Ctrl-Z.
    const std::string text = "PATH C:\\DOS\r\n";
    struct Case {
        std::string tail;
        std::string after;  // what is left of the tail after the line
    } const cases[] = {
        {"\x1A", ""},
        {std::string(40, '\x1A'), std::string(40 - 26, '\x1A')},
        {"", ""},
        // Bytes after a Ctrl-Z in the middle stay, after the line, unread as before.
        {std::string("\x1A") + "ECHO NEVER\r\n", std::string("\x1A") + "ECHO NEVER\r\n"},
        {"\x1A\x1A" + std::string(2000, 'z') + "\x1A",
         "\x1A\x1A" + std::string(2000, 'z') + "\x1A"},
    };
    for (const Case& c : cases) {
        machine_.reset();
        fs::remove_all(host("c"));
        put("c/AUTOEXEC.BAT", text + c.tail);
        EXPECT_EQ(install(), kInstalled);
        EXPECT_EQ(slurp("c/AUTOEXEC.BAT"), text + kPathLine + c.after) << c.tail.size();
        EXPECT_EQ(slurp("c/AUTOEXEC.KRV"), text + c.tail);
    }
}

TEST_F(InstallationTest, CopyCutShortIsNoInstallation) {
    put("c/AUTOEXEC.BAT", kAutoexec);
    put("a/GROS.DAT", std::string(5000, 'g'));
    int status;
    {
        DiskFull full(4096);
        status = install();
    }
    EXPECT_EQ(status, kCopyFailed);
    EXPECT_TRUE(screen_says("Les fichiers n'ont pas pu être copiés dans C:\\KORVANE"));
    EXPECT_TRUE(
        screen_says("Libérez de la place sur le disque C:, puis recommencez l'installation"));
    EXPECT_TRUE(screen_says("Le fichier C:\\AUTOEXEC.BAT n'a pas été modifié"));
    EXPECT_FALSE(screen_says("Eteignez"));
    EXPECT_EQ(slurp("c/AUTOEXEC.BAT"), kAutoexec);
    EXPECT_FALSE(there("c/AUTOEXEC.KRV"));
}

TEST_F(InstallationTest, AFullBootDiskLeavesAutoexecAsItWas) {
    // The file fills the disk but for a few bytes: the line does not fit.
    struct Case {
        std::string name;
        std::string tail;
    } const cases[] = {{"plain", ""}, {"ending in Ctrl-Z", "\x1A\x1A"}};
    for (const Case& c : cases) {
        machine_.reset();
        fs::remove_all(host("c"));
        const std::string original = std::string(kAutoexec) + std::string(1000, 'x') + c.tail;
        put("c/AUTOEXEC.BAT", original);
        put("c/AUTOEXEC.KRV", "an older backup");
        int status;
        {
            DiskFull full(original.size() + 10);
            status = install();
        }
        EXPECT_EQ(status, kInstalled) << c.name;
        EXPECT_EQ(slurp("c/AUTOEXEC.BAT"), original) << c.name;
        EXPECT_EQ(slurp("c/AUTOEXEC.KRV"), "an older backup");
        EXPECT_TRUE(screen_says("IMPORTANT:")) << c.name;
        EXPECT_TRUE(
            screen_says("Rajoutez la ligne suivante à la fin de votre fichier AUTOEXEC.BAT :"));
        EXPECT_TRUE(screen_says("PATH %PATH%;C:\\KORVANE"));
        EXPECT_FALSE(screen_says("à été modifié"));
        EXPECT_TRUE(screen_says("Eteignez et redémarrez votre ordinateur"));
    }
}

TEST_F(InstallationTest, AReadOnlyAutoexecIsLeftAloneAndTheLineIsToBeAddedByHand) {
    put("c/AUTOEXEC.BAT", kAutoexec);
    fs::permissions(host("c/AUTOEXEC.BAT"), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(install(), kInstalled);
    EXPECT_EQ(slurp("c/AUTOEXEC.BAT"), kAutoexec);
    EXPECT_TRUE(screen_says("IMPORTANT:"));
    EXPECT_TRUE(screen_says("Rajoutez la ligne suivante à la fin de votre fichier AUTOEXEC.BAT :"));
    EXPECT_TRUE(screen_says("PATH %PATH%;C:\\KORVANE"));
    EXPECT_FALSE(screen_says("à été modifié"));
}

TEST_F(InstallationTest, NoBackupNoChange) {
    // The backup does not fit: the player's file stays as it is, and the
    // half-made backup goes so that the next installation makes it again.
    const std::string original = std::string(kAutoexec) + std::string(1000, 'x');
    put("c/AUTOEXEC.BAT", original);
    int status;
    {
        DiskFull full(500);
        status = install();
    }
    EXPECT_EQ(status, kInstalled);
    EXPECT_EQ(slurp("c/AUTOEXEC.BAT"), original);
    EXPECT_FALSE(there("c/AUTOEXEC.KRV"));
    EXPECT_TRUE(screen_says("C:\\AUTOEXEC.BAT n'a pas pu être copié dans C:\\AUTOEXEC.KRV"));
    EXPECT_TRUE(screen_says("IMPORTANT:"));
    EXPECT_TRUE(screen_says("PATH %PATH%;C:\\KORVANE"));
}

TEST_F(InstallationTest, WithoutADriveCTheLineIsToBeAddedByHand) {
    settings_.drives[2].clear();
    EXPECT_EQ(install_into("d:\\korvane"), kInstalled);
    EXPECT_EQ(slurp("d/KORVANE/KORVANE.EXE"), "client program");
    EXPECT_TRUE(screen_says("IMPORTANT:"));
    EXPECT_TRUE(screen_says("PATH %PATH%;D:\\KORVANE"));
}

TEST_F(InstallationTest, InstallingFromTheDestinationItself) {
    // The copy refuses to copy files onto themselves; they are there all the same.
    fs::rename(host("a"), host("c/KORVANE"));
    settings_.drives[0].clear();
    boot();
    type({kEnter});
    std::vector<char*> argv;
    std::string self = "C:\\KORVANE\\INSTALL.EXE";
    argv.push_back(self.data());
    argv.push_back(nullptr);
    EXPECT_EQ(install_main(1, argv.data()), kInstalled);
    EXPECT_EQ(slurp("c/KORVANE/KORVANE.EXE"), "client program");
    EXPECT_EQ(slurp("c/AUTOEXEC.BAT"), kPathLine);
}

TEST(PathLine, IsAnEmptyLineThenThePathWithTheDestination) {
    char line[64];
    path_line(line, sizeof line, 'D', "\\JEUX\\KORVANE\\");
    EXPECT_STREQ(line, "\r\nPATH %PATH%;D:\\JEUX\\KORVANE\\\r\n");
    char small[10];
    path_line(small, sizeof small, 'C', "\\KORVANE");
    EXPECT_STREQ(small, "\r\nPATH %P");
}

}  // namespace
