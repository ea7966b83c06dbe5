// The DOS calls of the programs, on a running machine: streams, listings,
// directories and temporary files.
#include <cstring>

#include "pc/api/dos.h"
#include "pc/machine.h"
#include "tests/pc/dos_fixture.h"

namespace {

using dostest::DriveFixture;

// Tests the dos:: calls against a live machine. The calls take no machine argument and act on the
// one that is running, so each test keeps its machine in m to the end without using it by name.
class DosApiTest : public DriveFixture {
  protected:
    void SetUp() override {
        DriveFixture::SetUp();
        settings_.mouse = false;
    }
    std::unique_ptr<pc::Machine> machine() { return std::make_unique<pc::Machine>(settings_); }
};

TEST_F(DosApiTest, TextStreamReadsLinesAndSeeksToOffsets) {
    // A help file: the offsets are file offsets, the lines end with CR LF.
    put("c/AIDE.T", "first line\r\nsecond\r\nlast");
    auto m = machine();
    dos::File* f = dos::fopen("C:\\aide.t", "r");
    ASSERT_NE(f, nullptr);
    char buf[100];
    ASSERT_NE(dos::fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "first line\n");
    // The position counts bytes in the file, not characters handed out: ten letters and CR LF make
    // 12, although the buffer got 11. The second line adds 8, which puts the last one at 20.
    EXPECT_EQ(dos::ftell(f), 12);
    ASSERT_EQ(dos::fseek(f, 20, dos::seek_set), 0);
    ASSERT_NE(dos::fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(dos::fgets(buf, sizeof buf, f), nullptr);
    EXPECT_TRUE(dos::feof(f));
    // A short buffer cuts the line; the rest comes with the next call.
    dos::rewind(f);
    // A size of 6 leaves room for five characters and the closing NUL.
    ASSERT_NE(dos::fgets(buf, 6, f), nullptr);
    EXPECT_STREQ(buf, "first");
    EXPECT_EQ(dos::fgetc(f), ' ');
    EXPECT_EQ(dos::fclose(f), 0);
}

TEST_F(DosApiTest, BinaryDefaultAndTextWrites) {
    auto m = machine();
    dos::File* f = dos::fopen("C:\\T.TXT", "w");
    ASSERT_NE(f, nullptr);
    dos::fprintf(f, "a=%d\n", 5);
    dos::fputs("b\n", f);
    dos::fclose(f);
    EXPECT_EQ(slurp("c/T.TXT"), "a=5\r\nb\r\n");  // text is the default at start
    // From here a mode without t or b opens the stream as binary, so x and LF stay two bytes on
    // disk.
    dos::set_fmode(dos::of::binary);
    f = dos::fopen("C:\\B.DAT", "w");
    dos::fputs("x\n", f);
    EXPECT_EQ(dos::ftell(f), 2);
    dos::fclose(f);
    EXPECT_EQ(slurp("c/B.DAT"), "x\n");
    f = dos::fopen("c:\\b.dat", "a+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos::fwrite("yz", 1, 2, f), 2u);
    // C requires a seek between writing and reading on an update stream. The append went after the
    // two bytes already there, so four come back.
    dos::fseek(f, 0, dos::seek_set);
    char buf[8] = {};
    EXPECT_EQ(dos::fread(buf, 1, sizeof buf, f), 4u);
    EXPECT_EQ(std::string(buf, 4), "x\nyz");
    dos::fclose(f);
    // A missing directory gives nopath, while a missing file in a directory that exists gives
    // nofile.
    EXPECT_EQ(dos::fopen("C:\\NOPE\\X", "w"), nullptr);
    EXPECT_EQ(dos::errno_value(), dos::err::nopath);
    EXPECT_EQ(dos::fopen("C:\\NOPE.TXT", "rb"), nullptr);
    EXPECT_EQ(dos::errno_value(), dos::err::nofile);
}

TEST_F(DosApiTest, ChsizeCutsAndExtendsWithoutMovingThePosition) {
    put("c/F.BAT", "PATH C:\\DOS\r\nPA");
    auto m = machine();
    int h = dos::open("C:\\F.BAT", dos::of::rdwr | dos::of::binary);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos::lseek(h, 0, dos::seek_end), 15);
    // The first line with its CR LF is 13 bytes, so this drops the trailing PA. The position stays
    // at 15, now past the end, and growing to 16 then adds three zero bytes.
    EXPECT_EQ(dos::chsize(h, 13), 0);
    EXPECT_EQ(dos::tell(h), 15);
    EXPECT_EQ(dos::filelength(h), 13);
    EXPECT_EQ(dos::chsize(h, 16), 0);
    EXPECT_EQ(dos::chsize(h, -1), -1);
    dos::close(h);
    // The length is given because the text holds NULs, at which a plain literal would end.
    EXPECT_EQ(slurp("c/F.BAT"), std::string("PATH C:\\DOS\r\n\0\0\0", 16));
    // A file open for reading only is not changed.
    h = dos::open("C:\\F.BAT", dos::of::rdonly);
    EXPECT_EQ(dos::chsize(h, 0), -1);
    EXPECT_EQ(dos::errno_value(), dos::err::access);
    dos::close(h);
    EXPECT_EQ(dos::chsize(h, 0), -1);
    EXPECT_EQ(dos::errno_value(), dos::err::badf);
    EXPECT_EQ(slurp("c/F.BAT").size(), 16u);
}

TEST_F(DosApiTest, TmpfileIsAnUpdateFileRemovedOnClose) {
    auto m = machine();
    dos::File* f = dos::tmpfile();
    ASSERT_NE(f, nullptr);
    // CR LF, a bare LF and 1Ah, the DOS end-of-text mark, are the bytes that text mode would alter
    // or stop at, so an equal copy shows that the stream is binary.
    const char data[] = "strip\r\n\x1A\n";
    EXPECT_EQ(dos::fwrite(data, 1, sizeof data, f), sizeof data);
    dos::rewind(f);
    char back[sizeof data] = {};
    EXPECT_EQ(dos::fread(back, 1, sizeof back, f), sizeof back);  // binary: byte for byte
    EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);
    dos::ffblk b;
    ASSERT_EQ(dos::findfirst("C:\\TMP*.$$$", &b, 0), 0);
    // The size is already right while the stream is open, so the data has reached the file before
    // fclose.
    EXPECT_EQ(b.ff_fsize, sizeof data);
    dos::fclose(f);
    EXPECT_EQ(dos::findfirst("C:\\TMP*.$$$", &b, 0), -1);
    EXPECT_EQ(dos::errno_value(), dos::err::nofile);
}

TEST_F(DosApiTest, FindfirstFindnextAndDirectories) {
    put("c/KORVANE/KORVANE.CFG", "12345");
    put("c/KORVANE/SERVEURS.DAT", "");
    auto m = machine();
    dos::ffblk b;
    // The block b carries the search from findfirst to findnext. Running out of matches later
    // gives nmfile, unlike the nofile of a search that finds nothing at all.
    ASSERT_EQ(dos::findfirst("C:\\KORVANE\\*.*", &b, 0), 0);
    EXPECT_STREQ(b.ff_name, "KORVANE.CFG");
    EXPECT_EQ(b.ff_fsize, 5u);
    ASSERT_EQ(dos::findnext(&b), 0);
    EXPECT_STREQ(b.ff_name, "SERVEURS.DAT");
    EXPECT_EQ(dos::findnext(&b), -1);
    EXPECT_EQ(dos::errno_value(), dos::err::nmfile);
    ASSERT_EQ(dos::findfirst("C:\\KORVANE", &b, dos::FA_DIREC), 0);
    EXPECT_EQ(b.ff_attrib, dos::FA_DIREC);

    // getdisk counts A as 0, so 2 is C. getcurdir below counts A as 1 and takes 0 for the current
    // drive.
    EXPECT_EQ(dos::getdisk(), 2);
    EXPECT_EQ(dos::chdir("\\korvane"), 0);
    char cwd[80];
    EXPECT_STREQ(dos::getcwd(cwd, sizeof cwd), "C:\\KORVANE");
    char small[4];
    // The path does not fit in four bytes, and the call returns null instead of a cut path.
    EXPECT_EQ(dos::getcwd(small, sizeof small), nullptr);
    char dir[80];
    ASSERT_EQ(dos::getcurdir(0, dir, sizeof dir), 0);
    EXPECT_STREQ(dir, "KORVANE");
    EXPECT_EQ(dos::getcurdir(17, dir, sizeof dir), -1);
    dos::setdisk(3);
    EXPECT_EQ(dos::getdisk(), 3);
    // 25 would be drive Z; the call changes nothing and D stays current.
    dos::setdisk(25);
    EXPECT_EQ(dos::getdisk(), 3);

    int h = dos::creatnew("C:\\KORVANE\\MARK", dos::FA_HIDDEN | dos::FA_SYSTEM);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos::write(h, "abcd", 4), 4);
    EXPECT_EQ(dos::filelength(h), 4);
    uint16_t t = 0, d = 0;
    EXPECT_EQ(dos::getftime(h, &t, &d), 0);
    // The top seven bits of a DOS date are the years since 1980.
    EXPECT_GT(d >> 9, 40);  // a year after 2020
    dos::close(h);
    EXPECT_EQ(dos::creatnew("C:\\KORVANE\\MARK", 0), -1);
    EXPECT_EQ(dos::errno_value(), dos::err::exist);

    // mktemp writes the name into this array, so it cannot be a literal. It creates no file, which
    // is why access then fails.
    char templ[] = "TMPXXXXXX";
    ASSERT_NE(dos::mktemp(templ), nullptr);
    EXPECT_EQ(std::strncmp(templ, "TMP", 3), 0);
    EXPECT_EQ(dos::access(templ, 0), -1);
}

TEST_F(DosApiTest, EnvironmentCalls) {
    // The file has to be there before the machine starts, since its PATH lines set the
    // environment. The second line expands %PATH% to the value from the first.
    put("c/AUTOEXEC.BAT", "PATH C:\\DOS\r\nPATH %PATH%;C:\\KORVANE\r\n");
    auto m = machine();
    EXPECT_STREQ(dos::getenv("PATH"), "C:\\DOS;C:\\KORVANE");
    EXPECT_EQ(dos::putenv("X=1"), 0);
    EXPECT_STREQ(dos::getenv("X"), "1");
    EXPECT_EQ(dos::getenv("Y"), nullptr);
    // A null command runs nothing and only asks whether there is a command interpreter.
    EXPECT_EQ(dos::system(nullptr), 1);
}

}  // namespace
