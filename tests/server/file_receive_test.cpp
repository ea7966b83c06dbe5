// The server's side of a file a client sends: the start, blocks on disk in
// order, packets asked again, resumption after a cut line, and names that
// must not leave the player's directory.
#include "server/file_receive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace server {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// 91 letters are well above the run of 61 that a start needs. The two check digits that the
// encoder adds come after the marker and draw no answer of their own.
Bytes start_packet() {
    std::string d(91, 'U');
    d += "XLumoMORK";
    return encode_transfer_packet('S', 0, bytes(d));
}

// The size goes as six hex digits right before the name, so 2500 and A give 0009C4A; sizes up to
// FFFFFFh fit.
Bytes header(int seq, uint32_t size, const std::string& name) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06X", size);
    return encode_transfer_packet('F', seq, bytes(digits + name));
}

// The count comes first, low byte first: 1008 is 3F0h and gives F0 03. at + n must stay within
// content.
Bytes block(int seq, const Bytes& content, size_t at, size_t n) {
    Bytes d = {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)};
    d.insert(d.end(), content.begin() + static_cast<std::ptrdiff_t>(at),
             content.begin() + static_cast<std::ptrdiff_t>(at + n));
    return encode_transfer_packet('D', seq, d);
}

Bytes empty(char type, int seq) {
    return encode_transfer_packet(type, seq, {});
}

// "Y0", "N3", "E2D", "Y1000A28": type, sequence and data of each packet.
std::string answers(const Bytes& out) {
    TransferPacketReader r;
    r.feed(out);
    std::string s;
    while (auto p = r.next()) {
        if (!s.empty()) s += ' ';
        s += p->type + std::to_string(p->seq) + std::string(p->data.begin(), p->data.end());
    }
    return s;
}

// Without i / 256 the bytes would repeat every 256, and a block written 256 bytes off could pass
// unseen. Another small salt changes every byte while the size stays the same.
Bytes content_of(size_t n, int salt = 0) {
    Bytes c(n);
    for (size_t i = 0; i < n; ++i) c[i] = static_cast<uint8_t>(i * 7 + i / 256 + salt);
    return c;
}

// A file that is not there reads as empty, so a match with real content also proves that it
// exists.
Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives a test its own upload root. The player's directory alice is named but not made, so the
// receiver has to create it; what a transfer leaves behind lives on disk and is seen by the next
// receiver of the same test.
class FileReceiveTest : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::path(testing::TempDir()) /
                ("file_receive_" + std::to_string(getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed could have left files that change the answers.
        fs::remove_all(root_);
        dir_ = root_ / "alice";
    }
    void TearDown() override { fs::remove_all(root_); }

    // A new receiver over the same directory stands for a later call by the same player. Its clock
    // starts at 0, which the waiting tests count from.
    std::unique_ptr<FileReceive> receiver() {
        return std::make_unique<FileReceive>(dir_.string(), "alice", 0);
    }
    // Everything in the upload root, as relative paths.
    std::vector<std::string> files() {
        std::vector<std::string> all;
        // A refused transfer may leave no root at all, and the iterator would throw on it.
        if (!fs::exists(root_)) return all;
        for (const auto& e : fs::recursive_directory_iterator(root_))
            if (e.is_regular_file()) all.push_back(fs::relative(e.path(), root_).string());
        std::sort(all.begin(), all.end());
        return all;
    }
    // Start and header accepted; the answers to both.
    std::string begin(FileReceive& r, uint32_t size, const std::string& name = "alice/DATA.BIN") {
        // A refusal shows here as E1D in place of Y1, and a resumption as an offset behind Y1.
        std::string s = answers(r.feed(start_packet(), 0));
        return s + " " + answers(r.feed(header(1, size, name), 0));
    }

    fs::path root_;
    fs::path dir_;
};

// Blocks of 1008, 1008 and 484 bytes make up the 2500. One sequence runs through start, header,
// blocks, end of file and end of transfer, and each packet is acknowledged with its own number.
TEST_F(FileReceiveTest, AGoodFileIsStoredWholeAndOnlyThenUnderItsName) {
    const Bytes content = content_of(2500);
    auto r = receiver();
    EXPECT_EQ(begin(*r, 2500), "Y0 Y1");
    EXPECT_EQ(answers(r->feed(block(2, content, 0, 1008), 0)), "Y2");
    EXPECT_EQ(answers(r->feed(block(3, content, 1008, 1008), 0)), "Y3");
    EXPECT_EQ(answers(r->feed(block(4, content, 2016, 484), 0)), "Y4");
    // Until its end the file has only its partial name.
    EXPECT_FALSE(fs::exists(dir_ / "DATA.BIN"));
    EXPECT_EQ(answers(r->feed(empty('Z', 5), 0)), "Y5");
    EXPECT_EQ(answers(r->feed(empty('B', 6), 0)), "Y6");
    ASSERT_TRUE(r->succeeded());
    EXPECT_EQ(read_file(dir_ / "DATA.BIN"), content);
    EXPECT_EQ(files(), std::vector<std::string>{"alice/DATA.BIN"});
    ASSERT_EQ(r->stored().size(), 1u);
    EXPECT_EQ(r->stored()[0].size, 2500u);
    EXPECT_EQ(r->stored()[0].resumed_at, 0u);
}

TEST_F(FileReceiveTest, TheWholeExchangeMayComeInOneGoOrByteByByte) {
    const Bytes content = content_of(1500);
    Bytes all = start_packet();
    for (const Bytes& p : {header(1, 1500, "DATA.BIN"), block(2, content, 0, 1008),
                           block(3, content, 1008, 492), empty('Z', 4), empty('B', 5)})
        all.insert(all.end(), p.begin(), p.end());
    // Packets go one at a time on the real line; here they all come behind the start.
    auto r = receiver();
    std::string got;
    for (uint8_t b : all) {
        const std::string a = answers(r->feed(std::span(&b, 1), 0));
        if (!a.empty()) got += a + " ";
    }
    EXPECT_EQ(got, "Y0 Y1 Y2 Y3 Y4 Y5 ");
    EXPECT_TRUE(r->succeeded());
    // The header named the file without alice/ and it lands in the same place.
    EXPECT_EQ(read_file(dir_ / "DATA.BIN"), content);
}

// A run of 60 is not taken for a start and stays unanswered. From 61 on it is one, and a wrong
// marker behind it is answered with N0; in both failures the receiver goes on waiting. The start
// is found with or without ==> before it.
TEST_F(FileReceiveTest, TheStartNeedsARunOfSixtyOneAndTheMarker) {
    struct Case {
        std::string bytes;
        std::string answer;
    } cases[] = {
        {std::string(60, 'U') + "XLumoMORK", ""},
        {std::string(61, 'U') + "XLumoMORK", "Y0"},
        {"==>" + std::string(200, 'U') + "XLumoMORK", "Y0"},
        {std::string(61, 'U') + "XLumoMARK", "N0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(58));
        auto r = receiver();
        EXPECT_EQ(answers(r->feed(bytes(c.bytes), 0)), c.answer);
        EXPECT_EQ(r->waiting_for_start(), c.answer != "Y0");
    }
}

TEST_F(FileReceiveTest, TwelveBadStartsGiveUp) {
    auto r = receiver();
    const Bytes bad = bytes(std::string(61, 'U') + "XLumoMARK");
    std::string got;
    for (int i = 0; i < 11; ++i) got += answers(r->feed(bad, 0)) + " ";
    EXPECT_EQ(got, std::string("N0 ") + "N0 N0 N0 N0 N0 N0 N0 N0 N0 N0 E0M ");
    EXPECT_TRUE(r->finished());
    EXPECT_EQ(r->failure(), "too many retries");
}

TEST_F(FileReceiveTest, ABadPacketIsAskedAgainAndTheGoodOneTaken) {
    const Bytes content = content_of(1200);
    Bytes wrong_check = block(2, content, 0, 1008);
    wrong_check[500] ^= 0x01;
    Bytes bad_length = block(2, content, 0, 1008);
    bad_length[3] = 0x80;  // the two high bits are not 01
    // The count says 1008 but two bytes follow. Encoding gives the packet a right check, so the
    // count is what gets it refused.
    Bytes count_too_big = {0xF0, 0x03, 'a', 'b'};
    count_too_big = encode_transfer_packet('D', 2, count_too_big);
    struct Case {
        const char* what;
        Bytes packet;
    } cases[] = {
        {"a wrong check", wrong_check},
        {"a bad length", bad_length},
        {"a count larger than its data", count_too_big},
        {"a type it does not expect", empty('S', 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file kept from the case before would have the header refused.
        fs::remove_all(root_);
        auto r = receiver();
        ASSERT_EQ(begin(*r, 1200), "Y0 Y1");
        // The packet is asked for again under the number still awaited, and the same receiver then
        // goes on to the end of the file.
        EXPECT_EQ(answers(r->feed(c.packet, 0)), "N2");
        EXPECT_EQ(answers(r->feed(block(2, content, 0, 1008), 0)), "Y2");
        EXPECT_EQ(answers(r->feed(block(3, content, 1008, 192), 0)), "Y3");
        EXPECT_EQ(answers(r->feed(empty('Z', 4), 0)), "Y4");
        EXPECT_EQ(read_file(dir_ / "DATA.BIN"), content);
    }
}

TEST_F(FileReceiveTest, ARepeatedBlockIsAcknowledgedAgainAndWrittenOnce) {
    const Bytes content = content_of(1500);
    auto r = receiver();
    ASSERT_EQ(begin(*r, 1500), "Y0 Y1");
    EXPECT_EQ(answers(r->feed(block(2, content, 0, 1008), 0)), "Y2");
    // The acknowledgement was lost: the same block comes again.
    EXPECT_EQ(answers(r->feed(block(2, content, 0, 1008), 0)), "Y2");
    // The repeat did not move the sequence on: 3 is still next, and the content compared below
    // would not match had the block been written twice.
    EXPECT_EQ(answers(r->feed(block(3, content, 1008, 492), 0)), "Y3");
    EXPECT_EQ(answers(r->feed(empty('Z', 4), 0)), "Y4");
    EXPECT_EQ(read_file(dir_ / "DATA.BIN"), content);
}

TEST_F(FileReceiveTest, ABlockPastTheAnnouncedSizeIsCut) {
    const Bytes content = content_of(600);
    auto r = receiver();
    ASSERT_EQ(begin(*r, 500), "Y0 Y1");
    // The block of 600 is acknowledged as usual, but 500 bytes are kept.
    EXPECT_EQ(answers(r->feed(block(2, content, 0, 600), 0)), "Y2");
    EXPECT_EQ(answers(r->feed(empty('Z', 3), 0)), "Y3");
    EXPECT_EQ(read_file(dir_ / "DATA.BIN"), Bytes(content.begin(), content.begin() + 500));
}

TEST_F(FileReceiveTest, AnEndBeforeTheAnnouncedSizeKeepsNothing) {
    const Bytes content = content_of(600);
    auto r = receiver();
    ASSERT_EQ(begin(*r, 1000), "Y0 Y1");
    EXPECT_EQ(answers(r->feed(block(2, content, 0, 600), 0)), "Y2");
    // 400 bytes are still owed, so the end is refused and the partial file is removed too; a cut
    // line, by contrast, keeps it.
    EXPECT_EQ(answers(r->feed(empty('Z', 3), 0)), "E3D");
    EXPECT_FALSE(r->succeeded());
    EXPECT_TRUE(files().empty());
}

// A number that is neither the awaited one nor the last one taken is not asked for again. The
// transfer is abandoned with E2N, under the number that was awaited.
TEST_F(FileReceiveTest, OutOfSequencePacketsAbandon) {
    struct Case {
        const char* what;
        Bytes packet;
    } cases[] = {
        {"a block ahead", block(3, content_of(10), 0, 10)},
        {"an end ahead", empty('Z', 5)},
        {"a header of another number", header(9, 10, "X")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_);
        auto r = receiver();
        ASSERT_EQ(begin(*r, 10), "Y0 Y1");
        EXPECT_EQ(answers(r->feed(c.packet, 0)), "E2N");
        EXPECT_EQ(r->failure(), "wrong sequence");
    }
}

TEST_F(FileReceiveTest, ASilentLineIsAskedAgainThenLeft) {
    auto r = receiver();
    ASSERT_EQ(begin(*r, 10), "Y0 Y1");
    // Half a block, then nothing: the half is forgotten and the block asked again.
    const Bytes b = block(2, content_of(10), 0, 10);
    EXPECT_EQ(answers(r->feed(std::span(b).first(8), 0)), "");
    uint64_t now = 0;
    std::string got;
    // Thirteen waits are needed; twenty bound the loop if the receiver does not give up.
    while (!r->finished() && now < 20 * FileReceive::kPacketWaitMs) {
        EXPECT_EQ(answers(r->tick(now + FileReceive::kPacketWaitMs - 1)), "");
        now += FileReceive::kPacketWaitMs;
        got += answers(r->tick(now)) + " ";
        if (got == "N2 ") {
            // A whole block after the asking is taken.
            EXPECT_EQ(answers(r->feed(b, now)), "Y2");
            // The good block starts the count of attempts again: eleven N3 follow before the
            // receiver gives up, although N2 was already sent.
            got.clear();
        }
    }
    EXPECT_EQ(got, "N3 N3 N3 N3 N3 N3 N3 N3 N3 N3 N3 E3M ");
    EXPECT_EQ(r->failure(), "too many retries");
}

// No start has come, so the end is silent; once a transfer has begun, giving up sends an E packet.
TEST_F(FileReceiveTest, AClientThatNeverStartsIsLeftWithoutAWord) {
    auto r = receiver();
    EXPECT_EQ(answers(r->tick(FileReceive::kStartWaitMs - 1)), "");
    EXPECT_FALSE(r->finished());
    EXPECT_EQ(answers(r->tick(FileReceive::kStartWaitMs)), "");
    EXPECT_TRUE(r->finished());
    EXPECT_EQ(r->failure(), "no start");
}

TEST_F(FileReceiveTest, ACutLineIsResumedWhereItStopped) {
    const Bytes content = content_of(3000);
    {
        auto r = receiver();
        ASSERT_EQ(begin(*r, 3000), "Y0 Y1");
        EXPECT_EQ(answers(r->feed(block(2, content, 0, 1008), 0)), "Y2");
        EXPECT_EQ(answers(r->feed(block(3, content, 1008, 1008), 0)), "Y3");
        // Half of the next block, then the line goes.
        const Bytes half = block(4, content, 2016, 984);
        // These 300 bytes are no whole packet and must not count as received. The receiver then
        // goes out of scope, as when the line drops.
        EXPECT_EQ(answers(r->feed(std::span(half).first(300), 0)), "");
    }
    EXPECT_FALSE(fs::exists(dir_ / "DATA.BIN"));
    // Asked again on a later call: the acknowledgement of the header names the offset.
    auto r = receiver();
    // 7E0h is 2016, two whole blocks of 1008. The sequence does not resume: the next block is
    // number 2 and carries the content from 2016 on.
    EXPECT_EQ(begin(*r, 3000), "Y0 Y1" + std::string("0007E0"));
    EXPECT_EQ(answers(r->feed(block(2, content, 2016, 984), 0)), "Y2");
    EXPECT_EQ(answers(r->feed(empty('Z', 3), 0)), "Y3");
    EXPECT_EQ(answers(r->feed(empty('B', 4), 0)), "Y4");
    EXPECT_EQ(read_file(dir_ / "DATA.BIN"), content);
    EXPECT_EQ(files(), std::vector<std::string>{"alice/DATA.BIN"});
    EXPECT_EQ(r->stored()[0].resumed_at, 2016u);
}

TEST_F(FileReceiveTest, AClientGivingUpKeepsWhatCameForLater) {
    const Bytes content = content_of(2000);
    {
        auto r = receiver();
        ASSERT_EQ(begin(*r, 2000), "Y0 Y1");
        EXPECT_EQ(answers(r->feed(block(2, content, 0, 1008), 0)), "Y2");
        // An E from the client gets no answer, and unlike a short end of file it leaves the
        // partial file.
        EXPECT_EQ(answers(r->feed(encode_transfer_packet('E', 3, bytes("U")), 0)), "");
        EXPECT_EQ(r->failure(), "client abandoned (U)");
    }
    // The same name with another size is another file: received from its start.
    auto r = receiver();
    // The header for 1999 bytes gets no offset, and it does not disturb what is kept for 2000: the
    // last receiver still resumes at 3F0h, which is 1008.
    EXPECT_EQ(begin(*r, 1999), "Y0 Y1");
    auto again = receiver();
    EXPECT_EQ(begin(*again, 2000), "Y0 Y1" + std::string("0003F0"));
}

uint32_t crc_of(const Bytes& b) {
    return crc32_register(0xFFFFFFFFu, b);
}

TEST_F(FileReceiveTest, TheChecksRegisterHasNoFinalComplement) {
    // The common CRC-32 of "123456789" is CBF43926h.
    EXPECT_EQ(crc_of(bytes("123456789")), ~0xCBF43926u);
    EXPECT_EQ(crc_of({}), 0xFFFFFFFFu);
}

TEST_F(FileReceiveTest, AFileThatDiffersFromTheReportIsNotKept) {
    const Bytes content = content_of(1500);
    struct Case {
        const char* what;
        uint32_t size, crc;
        bool kept;
    } cases[] = {
        {"the report's size and check", 1500, crc_of(content), true},
        {"another check", 1500, crc_of(content) ^ 1, false},
        {"another size", 1499, crc_of(content), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_);
        auto r = receiver();
        // The report is given before the header and judged at the end of the file: blocks are
        // acknowledged as usual, and then Z gets Y4 or E4D.
        r->expect(c.size, c.crc);
        ASSERT_EQ(begin(*r, 1500), "Y0 Y1");
        EXPECT_EQ(answers(r->feed(block(2, content, 0, 1008), 0)), "Y2");
        EXPECT_EQ(answers(r->feed(block(3, content, 1008, 492), 0)), "Y3");
        EXPECT_EQ(answers(r->feed(empty('Z', 4), 0)), c.kept ? "Y4" : "E4D");
        EXPECT_EQ(files(),
                  c.kept ? std::vector<std::string>{"alice/DATA.BIN"} : std::vector<std::string>{});
        EXPECT_FALSE(r->resumed_differs());
    }
}

TEST_F(FileReceiveTest, AResumptionFromAnotherVersionIsDroppedForAWholeOne) {
    const Bytes older = content_of(2000, 1), newer = content_of(2000, 2);
    {
        auto r = receiver();
        ASSERT_EQ(begin(*r, 2000), "Y0 Y1");
        EXPECT_EQ(answers(r->feed(block(2, older, 0, 1008), 0)), "Y2");
    }
    // The file changed between the calls and kept its size.
    auto r = receiver();
    r->expect(2000, crc_of(newer));
    EXPECT_EQ(begin(*r, 2000), "Y0 Y1" + std::string("0003F0"));
    // The result has 1008 older bytes and 992 newer ones: the size is right, the check is not.
    EXPECT_EQ(answers(r->feed(block(2, newer, 1008, 992), 0)), "Y2");
    EXPECT_EQ(answers(r->feed(empty('Z', 3), 0)), "E3D");
    EXPECT_TRUE(r->resumed_differs());
    // The partial file must go, or the next call would resume from the same old bytes and fail
    // again.
    EXPECT_TRUE(files().empty());
    // Asked again, it comes from its first byte.
    auto again = receiver();
    EXPECT_EQ(begin(*again, 2000), "Y0 Y1");
}

TEST_F(FileReceiveTest, AFileAlreadyThereIsNotReplaced) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "DATA.BIN") << "older";
    auto r = receiver();
    EXPECT_EQ(begin(*r, 10), "Y0 E1D");
    EXPECT_EQ(read_file(dir_ / "DATA.BIN"), bytes("older"));
    EXPECT_EQ(files(), std::vector<std::string>{"alice/DATA.BIN"});
}

TEST_F(FileReceiveTest, NamesThatWouldLeaveTheDirectoryAreRefused) {
    const char* hostile[] = {
        "../DATA.BIN",
        "alice/../DATA.BIN",
        "/etc/passwd",
        "alice//DATA.BIN",
        "C:\\DATA.BIN",
        "bob/DATA.BIN",
        "SUB\\DATA.BIN",
        ".bashrc",
        "..",
        "alice/",
        "DA\tTA",
        "",
        "DATA BIN",
        "alice/..",
        "A:B",
        "\x82T\x82.TXT",
    };
    // A refusal ends a transfer, so a name gets its own receiver. The player's own alice/ is
    // accepted in front of a name in other tests; bob/ or a second slash is not.
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        auto r = receiver();
        EXPECT_EQ(begin(*r, 10, name), "Y0 E1D");
        EXPECT_EQ(r->failure(), "name refused");
    }
    // Nor the longest a DOS path may give.
    auto r = receiver();
    EXPECT_EQ(begin(*r, 10, std::string(UPLOAD_NAME_MAX + 1, 'A')), "Y0 E1D");
    EXPECT_TRUE(files().empty());
    EXPECT_FALSE(fs::exists(root_ / "DATA.BIN"));
}

TEST_F(FileReceiveTest, ADiskThatRefusesTheFileAbandons) {
    // The player's directory cannot be made: a file stands in its place.
    fs::create_directories(root_);
    std::ofstream(dir_) << "in the way";
    auto r = receiver();
    // The client gets the same answer as for a refused name, on the header and so before it sends
    // content.
    EXPECT_EQ(begin(*r, 10), "Y0 E1D");
    EXPECT_FALSE(r->succeeded());
}

TEST_F(FileReceiveTest, SeveralFilesInOneTransfer) {
    // Different salts keep one file's bytes from passing for the other's.
    const Bytes a = content_of(100, 1), b = content_of(1100, 2);
    auto r = receiver();
    ASSERT_EQ(begin(*r, 100, "alice/A.BIN"), "Y0 Y1");
    EXPECT_EQ(answers(r->feed(block(2, a, 0, 100), 0)), "Y2");
    EXPECT_EQ(answers(r->feed(empty('Z', 3), 0)), "Y3");
    // The end's acknowledgement was lost.
    EXPECT_EQ(answers(r->feed(empty('Z', 3), 0)), "Y3");
    // The repeated end did not use up a number, so the second header is 4; the sequence does not
    // start again with a file.
    EXPECT_EQ(answers(r->feed(header(4, 1100, "alice/B.BIN"), 0)), "Y4");
    EXPECT_EQ(answers(r->feed(block(5, b, 0, 1008), 0)), "Y5");
    EXPECT_EQ(answers(r->feed(block(6, b, 1008, 92), 0)), "Y6");
    EXPECT_EQ(answers(r->feed(empty('Z', 7), 0)), "Y7");
    EXPECT_EQ(answers(r->feed(empty('B', 8), 0)), "Y8");
    EXPECT_TRUE(r->succeeded());
    EXPECT_EQ(read_file(dir_ / "A.BIN"), a);
    EXPECT_EQ(read_file(dir_ / "B.BIN"), b);
}

}  // namespace
}  // namespace server
