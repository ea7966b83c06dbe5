// What the player types becomes a destination: normalised, checked, created.
#include <cstring>
#include <string>

#include "pc/api/dos.h"
#include "tests/tools/install_fixture.h"
#include "tools/install/fln_fix.h"
#include "tools/install/install.h"
#include "tools/install/mkdirs.h"

namespace {

using insttest::InstallTest;
namespace fs = std::filesystem;

std::string fixed(const char* typed) {
    char buf[64];
    std::strcpy(buf, typed);
    EXPECT_EQ(fln_fix(buf), buf);
    return buf;
}

TEST(FlnFix, NormalisesWhatThePlayerTypes) {
    struct Case {
        const char* typed;
        const char* fixed;
    } const cases[] = {
        {"d:/jeux//korvane/", "D:\\JEUX\\KORVANE\\"},
        {"\\korvane", "\\KORVANE"},
        {"jeux\\korvane", "JEUX\\KORVANE"},
        {"c:\\\\\\a\\\\\\", "C:\\A\\"},
        {"a/./b/../c", "A\\C"},
        {"\\a\\b\\..\\..\\..\\x", "\\X"},  // ".." at the root stays there
        {"..\\x\\.", "X"},
        {"a\\..", ""},
        {"d:", "D:"},
        {"d:/", "D:\\"},
        {"d:..\\x", "D:X"},
        {"c:a/b", "C:A\\B"},
        {"\\.\\", "\\"},
        {"x:y:/z", "X:Y:\\Z"},  // only what follows the last colon is a path
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(fixed(c.typed), c.fixed) << "typed: " << c.typed;
}

TEST(FlnFix, Unix2dosTurnsEverySlash) {
    char buf[] = "a/b\\c//d";
    EXPECT_STREQ(unix2dos(buf), "a\\b\\c\\\\d");
}

TEST(RepDest, OnlyPlainDosNamesAreTakenAsTheyStand) {
    struct Case {
        const char* dir;
        bool valid;
    } const cases[] = {
        {"\\KORVANE", true},
        {"\\JEUX\\KORVANE\\", true},
        {"\\", true},
        {"\\JEUX_1\\KORV-2.V13", true},
        {"\\$~!#&@'`^(){}", false},  // more than 8 characters
        {"\\A$~!#&@", true},
        {"KORVANE", false},         // no backslash in front
        {"\\KORVANELLE", false},    // 10 characters
        {"\\KORVANE.EXTR", false},  // extension of 4
        {"\\A.B.C", false},
        {"\\KORVANE.", false},
        {"\\.KORV", false},
        {"\\A\\\\B", false},
        {"\\JEUX KORV", false},  // a second argument of copy
        {"\\A%PATH%", false},    // read as a variable in the batch file
        {"\\A;C:\\DOS", false},  // a second PATH entry
        {"\\A>NUL", false},
        {"\\A|B", false},
        {"\\A*", false},
        {"\\A?", false},
        {"\\C:\\X", false},
        {"\\A+B", false},
        {"\\A,B", false},
        {"\\A=B", false},
        {"\\A\"B", false},
        {"\\A[B]", false},
        {"\\A\tB", false},
        {"\\R\x82P", false},                            // é: not every host names it the same way
        {"\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\AB", false},  // 30 characters
        {"\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\A", true},
    };
    for (const Case& c : cases) EXPECT_EQ(rep_dest_valid(c.dir), c.valid) << c.dir;
    EXPECT_FALSE(rep_dest_valid(nullptr));
}

TEST_F(InstallTest, MkdirsCreatesEveryMissingParent) {
    put("c/JEUX/GARDE.TXT", "x");
    boot();
    EXPECT_EQ(mkdirs("C:\\JEUX\\A\\B\\C"), 0);
    EXPECT_TRUE(fs::is_directory(host("c/JEUX/A/B/C")));
    EXPECT_EQ(mkdirs("\\HAUT\\BAS\\"), 0);  // on the current drive, trailing backslash
    EXPECT_TRUE(fs::is_directory(host("c/HAUT/BAS")));
    EXPECT_EQ(mkdirs("D:\\UN"), 0);
    EXPECT_TRUE(fs::is_directory(host("d/UN")));
    // A directory that is there already is a success; nothing in it changes.
    EXPECT_EQ(mkdirs("C:\\JEUX"), 0);
    EXPECT_EQ(slurp("c/JEUX/GARDE.TXT"), "x");
}

TEST_F(InstallTest, MkdirsFailsWhereNoDirectoryCanBe) {
    put("c/FICHIER", "not a directory");
    boot();
    EXPECT_EQ(mkdirs("C:\\FICHIER"), -1);
    EXPECT_EQ(mkdirs("C:\\FICHIER\\SOUS"), -1);
    EXPECT_EQ(slurp("c/FICHIER"), "not a directory");
    EXPECT_EQ(mkdirs("Q:\\KORVANE"), -1);  // no such drive
    EXPECT_EQ(mkdirs(""), -1);
    EXPECT_EQ(mkdirs("C:\\A*B\\C"), -1);
    EXPECT_FALSE(there("c/A*B"));
}

}  // namespace
