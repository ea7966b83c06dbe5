// DOS paths on the host, file handles, text mode, listings and the environment.
#include <unistd.h>

#include <cstring>

#include "pc/dos_names.h"
#include "pc/dos_text.h"
#include "tests/pc/dos_fixture.h"

namespace {

using dostest::DriveFixture;
namespace fs = std::filesystem;
using pc::Dos;
using pc::DosResolved;
namespace doserr = pc::doserr;
namespace dosmode = pc::dosmode;

// Checks the Dos object against host directories: how DOS paths map to host files, how handles
// read, write and translate text, and how listings, searches and the environment answer. A failing
// call returns a negative number or false, and its reason is read from dos->error() before another
// call is made. Host files are usually put in place first, then the effect of a call is read back
// from the host side. The helpers for text translation and for names work on plain values, so
// their tables need no drives.
class DosTest : public DriveFixture {};

// Reads until a call gives 0 or less, so a read error looks like the end of the file and shows up
// as missing text. The chunk is the number of bytes asked for in each call, which lets a test
// place read boundaries where it wants them.
std::string read_all(Dos& dos, int h, uint32_t chunk = 4096) {
    std::string out;
    std::vector<char> buf(chunk);
    for (;;) {
        int32_t n = dos.read(h, buf.data(), chunk);
        if (n <= 0) break;
        out.append(buf.data(), static_cast<size_t>(n));
    }
    return out;
}

TEST_F(DosTest, MixedCasePathWithBackslashesOpensTheHostFile) {
    put("c/KORVANE/KORVANE.CFG", "config");
    auto dos = boot();
    // The three spellings differ in case, slash direction and a doubled backslash. The last one
    // names no drive and relies on C: being current after boot.
    for (const char* p :
         {"C:\\KorVane\\korvane.cfg", "c:/korvane/KORVANE.CFG", "\\KORVANE\\\\korvane.Cfg"}) {
        int h = dos->open(p, dosmode::kRead | dosmode::kBinary);
        // Numbers below kFirstFileHandle are not given to opened files, so this is stricter than a
        // check against 0.
        ASSERT_GE(h, Dos::kFirstFileHandle) << p;
        EXPECT_EQ(read_all(*dos, h), "config") << p;
        dos->close(h);
    }
}

// One path with its expected answer. The error counts only when ok is false; dos and exists count
// only when it is true.
struct ResolveCase {
    const char* path;
    bool ok;
    int error;        // when !ok
    const char* dos;  // canonical DOS path when ok
    bool exists;
};

TEST_F(DosTest, ResolutionTable) {
    put("c/KORVANE/KORVANE.CFG", "x");
    put("d/JEUX/Z/Z.BAT", "x");
    auto dos = boot();
    // This sets the directory of D: while C: stays current. A path such as D:Z\z.bat then starts
    // there and becomes D:\JEUX\Z\Z.BAT.
    ASSERT_EQ(dos->chdir("D:\\JEUX"), 0);
    // A missing last part still resolves, with exists false, so that a new file can be created. A
    // missing directory earlier in the path, or a file used as one, gives kNoPath. Wildcards, a
    // part made of three dots and the empty path give kNoFile.
    const ResolveCase cases[] = {
        {"C:\\KORVANE\\..\\korvane\\.\\KORVANE.CFG", true, 0, "C:\\KORVANE\\KORVANE.CFG", true},
        // ".." at the root stays at the root.
        {"C:\\..\\..\\KORVANE\\KORVANE.CFG", true, 0, "C:\\KORVANE\\KORVANE.CFG", true},
        {"C:\\", true, 0, "C:\\", true},
        {"C:", true, 0, "C:\\", true},
        {"C:\\KORVANE\\NEW.DAT", true, 0, "C:\\KORVANE\\NEW.DAT", false},
        {"D:Z\\z.bat", true, 0, "D:\\JEUX\\Z\\Z.BAT", true},
        {"D:..\\JEUX\\Z", true, 0, "D:\\JEUX\\Z", true},
        {"Q:\\X", false, doserr::kNoPath, "", false},
        {"C:\\NOPE\\X.TXT", false, doserr::kNoPath, "", false},
        {"C:\\KORVANE\\KORVANE.CFG\\X", false, doserr::kNoPath, "", false},
        {"C:\\A*.TXT", false, doserr::kNoFile, "", false},
        {"C:\\A?.TXT", false, doserr::kNoFile, "", false},
        {"C:\\...", false, doserr::kNoFile, "", false},
        {"", false, doserr::kNoFile, "", false},
    };
    for (const auto& c : cases) {
        DosResolved r;
        bool ok = dos->resolve(c.path, r);
        ASSERT_EQ(ok, c.ok) << c.path;
        if (!ok) {
            EXPECT_EQ(dos->error(), c.error) << c.path;
            continue;
        }
        EXPECT_EQ(r.dos, c.dos) << c.path;
        EXPECT_EQ(r.exists, c.exists) << c.path;
        // Whatever the path, the host file lies under the drive's directory.
        std::string drive_root = fs::canonical(host(r.drive == 2 ? "c" : "d")).string();
        // Compares only the first drive_root.size() characters, so any path below the drive
        // passes. It matters most for the cases that climb with ".." above the root.
        EXPECT_EQ(r.host.compare(0, drive_root.size(), drive_root), 0) << c.path << " " << r.host;
    }
}

TEST_F(DosTest, SymlinksThatLeaveTheDriveAreRefused) {
    put("c/KORVANE/KORVANE.CFG", "inside");
    // This file sits beside the c directory, in the parent of both drives, and so belongs to
    // neither.
    put("secret.txt", "outside");
    fs::create_directory_symlink(root_, host("c/OUT"));
    fs::create_symlink(host("secret.txt"), host("c/LEAK.TXT"));
    fs::create_directory_symlink(host("c/KORVANE"), host("c/IN"));
    auto dos = boot();
    EXPECT_LT(dos->open("C:\\OUT\\SECRET.TXT", dosmode::kRead), 0);
    // The refusal is kAccess, not a missing file, although the DOS name and its target both exist.
    EXPECT_EQ(dos->error(), doserr::kAccess);
    EXPECT_LT(dos->open("C:\\LEAK.TXT", dosmode::kRead), 0);
    EXPECT_EQ(dos->error(), doserr::kAccess);
    EXPECT_LT(dos->open("C:\\OUT\\NEW.TXT", dosmode::kWrite | dosmode::kCreate), 0);
    // Had the link been followed, the new file would have appeared here, directly under the
    // temporary root.
    EXPECT_FALSE(there("NEW.TXT"));
    // A link whose target stays on the drive keeps working; links are judged by where they lead,
    // not refused as such.
    int h = dos->open("C:\\IN\\KORVANE.CFG", dosmode::kRead | dosmode::kBinary);
    ASSERT_GE(h, 0);
    EXPECT_EQ(read_all(*dos, h), "inside");
}

TEST_F(DosTest, NewFilesGetUpperCaseNamesAndExistingOnesAreReused) {
    put("c/korvane/Old.Txt", "old");
    auto dos = boot();
    // The last argument of creat asks for a name that is not in use: false empties an existing
    // file, true refuses it with kExists.
    int h = dos->creat("C:\\Korvane\\new.dat", 0, false);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos->write(h, "n", 1), 1);
    dos->close(h);
    EXPECT_TRUE(there("c/korvane/NEW.DAT"));
    h = dos->creat("C:\\KORVANE\\OLD.TXT", 0, false);
    ASSERT_GE(h, 0);
    dos->close(h);
    // The host name keeps its own case. A second file OLD.TXT beside it would be the same name to
    // DOS, and the host could hold both.
    EXPECT_TRUE(there("c/korvane/Old.Txt"));
    EXPECT_FALSE(there("c/korvane/OLD.TXT"));
    EXPECT_EQ(slurp("c/korvane/Old.Txt"), "");
    // Creating as new refuses a file that exists in any case.
    EXPECT_LT(dos->creat("c:\\korvane\\old.txt", 0, true), 0);
    EXPECT_EQ(dos->error(), doserr::kExists);
}

TEST_F(DosTest, OpenModes) {
    put("c/F.TXT", "abc");
    auto dos = boot();
    EXPECT_LT(dos->open("C:\\MISSING.TXT", dosmode::kRead), 0);
    EXPECT_EQ(dos->error(), doserr::kNoFile);
    int h = dos->open("C:\\F.TXT", dosmode::kRead | dosmode::kBinary);
    ASSERT_GE(h, 0);
    // A handle opened for reading refuses the write itself; the file on the host could be written.
    EXPECT_LT(dos->write(h, "x", 1), 0);
    EXPECT_EQ(dos->error(), doserr::kAccess);
    dos->close(h);
    h = dos->open("C:\\F.TXT", dosmode::kWrite | dosmode::kAppend | dosmode::kBinary);
    ASSERT_GE(h, 0);
    // Append mode writes at the end whatever the position: after this seek to 0, "de" still
    // follows "abc".
    dos->seek(h, 0, 0);
    EXPECT_EQ(dos->write(h, "de", 2), 2);
    dos->close(h);
    EXPECT_EQ(slurp("c/F.TXT"), "abcde");
    h = dos->open("C:\\F.TXT", dosmode::kReadWrite | dosmode::kBinary);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos->length(h), 5);
    // The last argument of seek is the origin, 0 for the start and 2 for the end. Writing one byte
    // at 1 leaves the position at 2, and -1 from the end of 5 bytes gives 4.
    EXPECT_EQ(dos->seek(h, 1, 0), 1);
    EXPECT_EQ(dos->write(h, "X", 1), 1);
    EXPECT_EQ(dos->tell(h), 2);
    EXPECT_EQ(dos->seek(h, -1, 2), 4);
    EXPECT_FALSE(dos->at_eof(h));
    char c = 0;
    EXPECT_EQ(dos->read(h, &c, 1), 1);
    // Reading the byte at 4 moves the position to 5, the length. That is enough for at_eof; no
    // failed read is needed first.
    EXPECT_TRUE(dos->at_eof(h));
    dos->close(h);
    EXPECT_EQ(slurp("c/F.TXT"), "aXcde");
    h = dos->open("C:\\F.TXT", dosmode::kWrite | dosmode::kTruncate | dosmode::kBinary);
    dos->close(h);
    EXPECT_EQ(slurp("c/F.TXT"), "");
    // A directory exists but cannot be opened as a file, so the error is kAccess and not kNoFile.
    EXPECT_LT(dos->open("C:\\", dosmode::kRead), 0);
    EXPECT_EQ(dos->error(), doserr::kAccess);
}

// A read-only file (no write bit on the host) cannot be opened for writing,
// whoever runs the machine: root's host open would let it through.
TEST_F(DosTest, ReadOnlyFilesRefuseEveryWritingOpen) {
    struct Case {
        const char* name;
        uint16_t mode;
        bool opens;
    };
    // Reading with truncation is refused too, since it would empty the file although the access
    // asked for is read only.
    const Case cases[] = {
        {"read", dosmode::kRead | dosmode::kBinary, true},
        {"write", dosmode::kWrite | dosmode::kBinary, false},
        {"read-write", dosmode::kReadWrite | dosmode::kBinary, false},
        {"append", dosmode::kWrite | dosmode::kAppend | dosmode::kBinary, false},
        {"truncate", dosmode::kRead | dosmode::kTruncate | dosmode::kBinary, false},
        {"create", dosmode::kWrite | dosmode::kCreate | dosmode::kTruncate, false},
    };
    put("c/RO.TXT", "keep");
    fs::permissions(host("c/RO.TXT"), fs::perms::owner_read | fs::perms::group_read);
    auto dos = boot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int h = dos->open("C:\\RO.TXT", c.mode);
        EXPECT_EQ(h >= 0, c.opens);
        if (h >= 0) {
            dos->close(h);
        } else {
            EXPECT_EQ(dos->error(), doserr::kAccess);
        }
    }
    EXPECT_LT(dos->creat("C:\\RO.TXT", 0, false), 0);
    // The content is checked last: a call that emptied the file before refusing would show here.
    EXPECT_EQ(slurp("c/RO.TXT"), "keep");
}

// Deleting or renaming a name the host links elsewhere acts on the name: the
// file it points to stays where it is, as it is.
TEST_F(DosTest, DeleteAndRenameActOnTheLinkNotOnItsFile) {
    put("c/SHARED/REAL.TXT", "real");
    fs::create_directories(host("c/GAME"));
    // The target is relative to the directory of the link and stays on C:, so the link is usable
    // from DOS. Renaming inside the same directory keeps the target valid.
    fs::create_symlink("../SHARED/REAL.TXT", host("c/GAME/A.TXT"));
    fs::create_symlink("../SHARED/REAL.TXT", host("c/GAME/B.TXT"));
    auto dos = boot();
    EXPECT_EQ(dos->rename("C:\\GAME\\A.TXT", "C:\\GAME\\C.TXT"), 0);
    EXPECT_TRUE(fs::is_symlink(host("c/GAME/C.TXT")));
    // symlink_status looks at the name itself without following it, so a link left behind would be
    // found even if its file were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(host("c/GAME/A.TXT"))));
    EXPECT_EQ(dos->unlink("C:\\GAME\\B.TXT"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(host("c/GAME/B.TXT"))));
    EXPECT_EQ(slurp("c/SHARED/REAL.TXT"), "real");
    EXPECT_EQ(slurp("c/GAME/C.TXT"), "real");
}

TEST_F(DosTest, TextModeTranslatesLineEndsAndStopsAtCtrlZ) {
    // The literal is split after \x1A because the "a" of "after" is a hexadecimal digit and would
    // otherwise join the escape.
    put("c/T.TXT", std::string("x\r\ny\rz\r\n\r\n\x1A"
                               "after"));
    auto dos = boot();
    // Small reads put a CR at the end of a read: it must still pair with its LF.
    for (uint32_t chunk : {1u, 2u, 3u, 5u, 4096u}) {
        int h = dos->open("C:\\T.TXT", dosmode::kRead | dosmode::kText);
        ASSERT_GE(h, 0);
        // Each CR LF pair becomes one LF, the lone CR before z stays, and the text ends before the
        // 0x1A byte at every chunk size.
        EXPECT_EQ(read_all(*dos, h, chunk), "x\ny\rz\n\n") << chunk;
        dos->close(h);
    }
    // creat is given no text or binary mode, so this default decides whether the writes that
    // follow are translated.
    dos->set_default_binary(false);
    int h = dos->creat("C:\\OUT.TXT", 0, false);
    // The result counts the caller's bytes: 4 are accepted although 6 reach the file, one CR being
    // added for each LF.
    EXPECT_EQ(dos->write(h, "a\nb\n", 4), 4);
    dos->close(h);
    EXPECT_EQ(slurp("c/OUT.TXT"), "a\r\nb\r\n");
    dos->set_default_binary(true);
    h = dos->creat("C:\\OUT.TXT", 0, false);
    dos->write(h, "a\nb\n", 4);
    dos->close(h);
    EXPECT_EQ(slurp("c/OUT.TXT"), "a\nb\n");
}

TEST(DosTextTest, TranslateInTable) {
    // One block of raw input. at_eof tells that no bytes follow it, consumed counts raw bytes
    // used, and end reports that a 0x1A byte was met.
    struct Case {
        std::string raw;
        bool at_eof;
        std::string out;
        size_t consumed;
        bool end;
    };
    // In CR CR LF the first CR stands alone and the pair becomes LF, so 3 bytes give 2. For "ab"
    // followed by 0x1A the consumed count is 2: the mark itself is left unread.
    const Case cases[] = {
        {"a\r\nb", true, "a\nb", 4, false},
        {"a\r", false, "a", 1, false},  // the CR waits for the next byte
        {"a\r", true, "a\r", 2, false},
        {"\r\r\n", true, "\r\n", 3, false},
        {"ab\x1A"
         "cd",
         true, "ab", 2, true},
        {"\n\n", true, "\n\n", 2, false},
    };
    for (const auto& c : cases) {
        // Translation on input never lengthens the text, so 16 bytes hold the result of the
        // longest case here.
        uint8_t out[16] = {};
        auto r = pc::dostext::translate_in(reinterpret_cast<const uint8_t*>(c.raw.data()),
                                           c.raw.size(), c.at_eof, out, sizeof out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), r.produced), c.out) << c.raw;
        EXPECT_EQ(r.consumed, c.consumed) << c.raw;
        EXPECT_EQ(r.end, c.end) << c.raw;
    }
}

TEST(DosNamesTest, WildcardTable) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // The name and its extension are matched separately and without regard to case. A star may
    // stand for nothing, so TMP*.$$$ accepts TMP.$$$.
    const Case cases[] = {
        {"*.*", "KORVANE.CFG", true},
        {"*.*", "README", true},
        {"*", "README", true},
        {"*", "KORVANE.CFG", false},  // no extension in the pattern: none in the name
        {"*.", "README", true},
        {"*.", "A.B", false},
        {"tmp*.$$$", "TMP00001.$$$", true},
        {"TMP*.$$$", "TMP.$$$", true},
        {"TMP*.$$$", "TMP1.$$", false},
        {"TMP*.$$$", "XTMP1.$$$", false},
        {"?.TXT", "A.TXT", true},
        {"??.TXT", "A.TXT", true},  // "?" also matches the end of the name
        {"?.TXT", "AB.TXT", false},
        {"*.EXE", "korvane.exe", true},
        // As on DOS, what follows "*" in a part is ignored.
        {"K*Z.EXE", "KORVANE.EXE", true},
        {"*.BAT", "Z.BAT", true},
        {"*.BAT", "Z.BATX", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pc::dosname::wildcard_match(c.pattern, c.name), c.match)
            << c.pattern << " " << c.name;
    }
}

TEST(DosNamesTest, CopyTemplateTable) {
    struct Case {
        const char* pattern;
        const char* name;
        const char* out;
    };
    const Case cases[] = {
        {"*.BAK", "A.TXT", "A.BAK"}, {"X?Y.*", "ABC.TXT", "XBY.TXT"},    {"*", "A.TXT", "A"},
        {"*.*", "readme", "README"}, {"NEW*.T??", "OLD.TXT", "NEW.TXT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pc::dosname::apply_template(c.pattern, c.name), c.out) << c.pattern;
    }
}

TEST(DosNamesTest, ListEncodingKeepsEveryByte) {
    // The items hold what a simple separator would confuse: an empty string, a percent sign, a
    // line feed, a zero byte and bytes above 0x7F. The explicit length 3 keeps the zero byte and
    // the Y after it.
    std::vector<std::string> items{"PATH=C:\\DOS;C:\\KORVANE", "", "A=50%\nB",
                                   std::string("Z\0Y", 3), "\x82t\x82"};
    EXPECT_EQ(pc::dosname::decode_list(pc::dosname::encode_list(items)), items);
    EXPECT_TRUE(pc::dosname::decode_list("").empty());
}

TEST_F(DosTest, DrivesAndDirectories) {
    put("d/JEUX/x", "");
    auto dos = boot();
    EXPECT_EQ(dos->current_drive(), 2);
    EXPECT_EQ(dos->getcwd(), "C:\\");
    // A directory of another drive changes that drive's directory only.
    ASSERT_EQ(dos->chdir("d:\\jeux"), 0);
    EXPECT_EQ(dos->getcwd(), "C:\\");
    // current_dir answers for any drive by number and leaves out the letter; getcwd answers for
    // the current drive and includes it.
    EXPECT_EQ(dos->current_dir(3), "\\JEUX");
    dos->set_drive(3);
    EXPECT_EQ(dos->getcwd(), "D:\\JEUX");
    // set_drive with a missing drive changes nothing, which is seen by reading the current drive
    // back.
    dos->set_drive(16);  // Q: does not exist
    EXPECT_EQ(dos->current_drive(), 3);
    EXPECT_EQ(dos->chdir("\\NOPE"), -1);
    // Only the last part is missing, so the error is kNoFile and not the kNoPath of a missing
    // directory in the middle.
    EXPECT_EQ(dos->error(), doserr::kNoFile);
    EXPECT_EQ(dos->chdir("Q:\\"), -1);
    // Neither failed chdir moved the current directory.
    EXPECT_EQ(dos->getcwd(), "D:\\JEUX");
    EXPECT_EQ(dos->chdir(".."), 0);
    EXPECT_EQ(dos->getcwd(), "D:\\");
}

TEST_F(DosTest, DirectoryAndFileOperationErrors) {
    put("c/A.TXT", "a");
    put("c/B.TXT", "b");
    put("c/SUB/F", "");
    auto dos = boot();
    EXPECT_EQ(dos->mkdir("C:\\NEW"), 0);
    EXPECT_TRUE(fs::is_directory(host("c/NEW")));
    // The same name in another case counts as existing, and the error is kAccess.
    EXPECT_EQ(dos->mkdir("C:\\new"), -1);
    EXPECT_EQ(dos->error(), doserr::kAccess);
    EXPECT_EQ(dos->mkdir("C:\\NO\\NEW"), -1);
    ASSERT_EQ(dos->chdir("C:\\NEW"), 0);
    // The directory is empty, but it is the current one of its drive. It can be removed only after
    // the chdir to the root below.
    EXPECT_EQ(dos->rmdir("C:\\NEW"), -1);
    EXPECT_EQ(dos->error(), doserr::kCurrentDir);
    ASSERT_EQ(dos->chdir("\\"), 0);
    EXPECT_EQ(dos->rmdir("C:\\NEW"), 0);
    EXPECT_EQ(dos->rmdir("C:\\SUB"), -1);  // not empty
    EXPECT_EQ(dos->rmdir("C:\\"), -1);

    // rename does not replace an existing file: the target must keep its own content.
    EXPECT_EQ(dos->rename("C:\\A.TXT", "C:\\B.TXT"), -1);
    EXPECT_EQ(dos->error(), doserr::kAccess);
    EXPECT_EQ(slurp("c/B.TXT"), "b");
    // Both drives lie under one host directory, where the host could rename between them. The
    // refusal therefore has to come from comparing the DOS drives.
    EXPECT_EQ(dos->rename("C:\\A.TXT", "D:\\A.TXT"), -1);
    EXPECT_EQ(dos->error(), doserr::kNotSameDevice);
    // Moving between directories of one drive is allowed, and the new name is stored in upper case
    // like that of a new file.
    EXPECT_EQ(dos->rename("C:\\A.TXT", "C:\\SUB\\moved.txt"), 0);
    EXPECT_TRUE(there("c/SUB/MOVED.TXT"));
    EXPECT_EQ(dos->rename("C:\\A.TXT", "C:\\C.TXT"), -1);
    EXPECT_EQ(dos->error(), doserr::kNoFile);

    // unlink is for files; a directory is refused with kAccess and stays in place.
    EXPECT_EQ(dos->unlink("C:\\SUB"), -1);
    EXPECT_EQ(dos->error(), doserr::kAccess);
    EXPECT_EQ(dos->unlink("C:\\b.txt"), 0);
    EXPECT_FALSE(there("c/B.TXT"));
    EXPECT_EQ(dos->access("C:\\B.TXT", 0), -1);
    EXPECT_EQ(dos->error(), doserr::kNoFile);
    EXPECT_EQ(dos->access("C:\\SUB", 0), 0);
    // Mode 6 asks for both reading (4) and writing (2), while mode 0 asks only whether the name
    // exists.
    EXPECT_EQ(dos->access("C:\\SUB\\MOVED.TXT", 6), 0);
}

TEST_F(DosTest, HandleTableHasFifteenFileHandles) {
    put("c/F", "x");
    auto dos = boot();
    std::vector<int> handles;
    // Fills every place from kFirstFileHandle up to the table size, so the next open has none
    // left.
    for (int i = 0; i < Dos::kMaxHandles - Dos::kFirstFileHandle; ++i) {
        int h = dos->open("C:\\F", dosmode::kRead);
        ASSERT_GE(h, Dos::kFirstFileHandle);
        handles.push_back(h);
    }
    EXPECT_EQ(dos->open("C:\\F", dosmode::kRead), -1);
    EXPECT_EQ(dos->error(), doserr::kTooManyOpen);
    EXPECT_EQ(dos->close(handles[3]), 0);
    // The closed handle is the only free place, so its number must be given out again.
    EXPECT_EQ(dos->open("C:\\F", dosmode::kRead), handles[3]);
    EXPECT_EQ(dos->close(99), -1);
    EXPECT_EQ(dos->error(), doserr::kBadHandle);
    char c;
    // A number far beyond the table must be refused like a closed handle, not used as an index.
    EXPECT_EQ(dos->read(12345, &c, 1), -1);
}

TEST_F(DosTest, ListingFollowsDosRules) {
    put("c/B.TXT", "bb");
    put("c/A.TXT", "a");
    put("c/c.txt", "ccc");
    put("c/longfilename.text", "");  // not an 8.3 name: DOS cannot see it
    put("c/.hidden", "");
    put("c/SUB/X.BAK", "");
    auto dos = boot();
    std::vector<pc::DosFindEntry> found;
    std::string dir;
    // With attribute 0 the directory SUB is left out. The names come back sorted and in upper
    // case, although the files were made in another order and one in lower case.
    ASSERT_TRUE(dos->list("C:\\*.*", 0, found, &dir));
    EXPECT_EQ(dir, "C:\\");
    std::vector<std::string> names;
    for (auto& e : found) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
    EXPECT_EQ(found[1].size, 2u);
    EXPECT_EQ(found[1].attrib, pc::dosattr::kArchive);
    EXPECT_NE(found[1].date, 0);

    // The vector still holds three entries from the first call; list replaces them, so four names
    // are expected and not seven.
    ASSERT_TRUE(dos->list("C:\\*.*", pc::dosattr::kDirectory, found));
    names.clear();
    for (auto& e : found) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "SUB"}));
    EXPECT_EQ(found[3].attrib, pc::dosattr::kDirectory);

    // Below the root, "." and ".." come first.
    ASSERT_TRUE(dos->list("c:\\sub\\*.*", pc::dosattr::kDirectory, found, &dir));
    // The directory ends with a backslash, as it does at the root, so a found name can be appended
    // directly.
    EXPECT_EQ(dir, "C:\\SUB\\");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, ".");
    EXPECT_EQ(found[1].name, "..");
    EXPECT_EQ(found[2].name, "X.BAK");

    pc::DosFindEntry e;
    uint32_t id = 0;
    // find_first fills the first entry and the id; each find_next continues the search that the id
    // stands for.
    ASSERT_TRUE(dos->find_first("C:\\?.TXT", 0, e, id));
    EXPECT_EQ(e.name, "A.TXT");
    ASSERT_TRUE(dos->find_next(id, e));
    EXPECT_EQ(e.name, "B.TXT");
    ASSERT_TRUE(dos->find_next(id, e));
    EXPECT_EQ(e.name, "C.TXT");
    EXPECT_FALSE(dos->find_next(id, e));
    // Running out of matches gives kNoMoreFiles, while a search that never had one gives kNoFile
    // from find_first.
    EXPECT_EQ(dos->error(), doserr::kNoMoreFiles);
    EXPECT_FALSE(dos->find_first("C:\\*.EXE", 0, e, id));
    EXPECT_EQ(dos->error(), doserr::kNoFile);
    EXPECT_FALSE(dos->find_first("C:\\NOPE\\*.*", 0, e, id));
}

TEST_F(DosTest, TemporaryFilesAreRemovedWhenClosed) {
    auto dos = boot();
    std::string name;
    // An empty directory argument means the current one, here the root of C:, which is why the
    // file is looked for directly under c.
    int h = dos->temp_file("", &name);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(pc::dosname::wildcard_match("TMP*.$$$", pc::dosname::base_name(name))) << name;
    std::string rel = "c/" + std::string(pc::dosname::base_name(name));
    EXPECT_TRUE(there(rel));
    EXPECT_EQ(dos->write(h, "a\nb", 3), 3);
    dos->seek(h, 0, 0);
    char buf[8] = {};
    // Eight bytes are asked for and three exist. The buffer began as zeros, so the text is
    // terminated for the string comparison.
    EXPECT_EQ(dos->read(h, buf, sizeof buf), 3);  // binary: no translation
    EXPECT_STREQ(buf, "a\nb");
    std::string other;
    // The first file is still open and on the drive, so the second must get another name.
    int h2 = dos->temp_file("", &other);
    EXPECT_NE(other, name);
    dos->close(h);
    EXPECT_FALSE(there(rel));
    dos.reset();  // the machine going away closes (and removes) the rest
    EXPECT_FALSE(there("c/" + std::string(pc::dosname::base_name(other))));
    (void)h2;
}

TEST_F(DosTest, MakeTempNameSkipsTakenNames) {
    // Takes the first name the counter would give, so the call below has to move on to 000001.
    put("c/TMP000000", "");
    auto dos = boot();
    EXPECT_EQ(dos->make_temp_name("TMPXXXXXX"), "TMP000001");
    // This template does not end in a run of X to replace; the answer is an empty string, not a
    // name.
    EXPECT_EQ(dos->make_temp_name("NOXS"), "");
}

TEST_F(DosTest, EnvironmentPutAndGet) {
    auto dos = boot();
    EXPECT_FALSE(dos->getenv("PATH"));  // no AUTOEXEC.BAT: no PATH
    EXPECT_EQ(dos->putenv("FOO=bar baz"), 0);
    EXPECT_EQ(dos->getenv("FOO").value_or(""), "bar baz");
    EXPECT_STREQ(dos->getenv_cstr("FOO"), "bar baz");
    EXPECT_FALSE(dos->getenv("FO"));
    EXPECT_FALSE(dos->getenv("foo"));  // names are compared as stored
    // Putting an empty value removes the variable instead of storing an empty one.
    EXPECT_EQ(dos->putenv("FOO="), 0);
    EXPECT_FALSE(dos->getenv("FOO"));
    // An empty name and a text without an equals sign are both refused.
    EXPECT_EQ(dos->putenv("=x"), -1);
    EXPECT_EQ(dos->putenv("novalue"), -1);
}

TEST_F(DosTest, ProgramSearchOrder) {
    put("c/CUR/GAME.BAT", "");
    put("c/CUR/GAME.EXE", "");
    put("c/BIN1/GAME.COM", "");
    put("c/BIN1/TOOL.EXE", "");
    put("c/BIN2/TOOL.COM", "");
    put("c/BIN2/ONLY.BAT", "");
    put("c/BIN2/DATA.TXT", "");
    auto dos = boot();
    // The list holds a directory that does not exist, an empty entry and one with a trailing
    // backslash; the search must get past all three.
    dos->setenv("PATH", "C:\\NOPE;;C:\\BIN1;C:\\BIN2\\");
    ASSERT_EQ(dos->chdir("C:\\CUR"), 0);
    struct Case {
        const char* name;
        bool search;
        const char* found;  // empty: not found
        bool batch;
    };
    // A name without an extension is tried with program extensions only, so DATA is not found
    // although DATA.TXT is found under its full name. With search off, tool is looked for in
    // C:\CUR alone.
    const Case cases[] = {
        {"game", true, "C:\\CUR\\GAME.EXE", false},  // current directory first, .EXE before .BAT
        {"GAME.BAT", true, "C:\\CUR\\GAME.BAT", true},
        {"tool", true, "C:\\BIN1\\TOOL.EXE", false},  // PATH order beats extension order
        {"only", true, "C:\\BIN2\\ONLY.BAT", true},
        {"DATA.TXT", true, "C:\\BIN2\\DATA.TXT", false},
        {"DATA", true, "", false},
        {"tool", false, "", false},
        {"C:\\BIN2\\TOOL", true, "C:\\BIN2\\TOOL.COM", false},
        {"\\BIN2\\GAME", true, "", false},  // a directory was given: no PATH search
        {"..\\BIN1\\game", true, "C:\\BIN1\\GAME.COM", false},
    };
    for (const auto& c : cases) {
        Dos::Program p;
        bool ok = dos->find_program(c.name, c.search, p);
        // The first character of found is zero only for the empty string, which marks a program
        // that must not be found.
        EXPECT_EQ(ok, *c.found != 0) << c.name;
        if (!ok) {
            EXPECT_EQ(dos->error(), doserr::kNoFile) << c.name;
            continue;
        }
        EXPECT_EQ(p.dos, c.found) << c.name;
        // DATA.TXT is found without being a batch; only the .BAT names have that kind.
        EXPECT_EQ(p.kind == Dos::ProgramKind::batch, c.batch) << c.name;
    }
}

TEST_F(DosTest, DosPathOfAHostPath) {
    put("c/KORVANE/KORVANE.EXE", "");
    auto dos = boot();
    EXPECT_EQ(dos->dos_path_of_host(host("c/KORVANE/KORVANE.EXE").string()),
              "C:\\KORVANE\\KORVANE.EXE");
    // The directory of a drive itself maps to its root, backslash included.
    EXPECT_EQ(dos->dos_path_of_host(host("d").string()), "D:\\");
    // A host path that lies on no drive has no DOS name, and the answer is an empty string.
    EXPECT_EQ(dos->dos_path_of_host("/"), "");
}

}  // namespace
