// Link frames: the bytes the client sends, the parser of the server's frames,
// the identification and the client's two OPX messages.
#include <fstream>

#include "client/lobby/frames.h"
#include "client/lobby/identification.h"
#include "client/lobby/opx_messages.h"
#include "client/lobby/refresh.h"
#include "pc/api/memory.h"
#include "pc/api/sound.h"
#include "pc/rom.h"
#include "tests/client/lobby/link_fixture.h"

namespace {

using linktest::hex;
using linktest::unhex;

// Some tests feed the parser byte by byte and check each return value; others let the base's
// scripted line carry the bytes and compare them as hex text. The direct parser tests need no
// call, but a test that expects bytes on the line has to raise the carrier with call_up() first.
class LinkFrames : public linktest::LinkTest {
  protected:
    // The base goes first because it builds the machine and opens the link. The parser keeps its
    // place in a frame between calls, outside this fixture, so a half-read frame could otherwise
    // run on into the next test.
    void SetUp() override {
        LinkTest::SetUp();
        frame_parser_reset();
    }
    // Nothing is cleared here, so a second call in the same test returns the earlier bytes as
    // well.
    std::string sent_after_pump() {
        for (int i = 0; i < 5; ++i) pump();
        return hex(sent());
    }
};

// The fourth byte is the sum of the other five: 02 + 01 + C0 + 00 + 00 = C3. Without data, no
// check byte follows the length.
TEST_F(LinkFrames, EmptyFrameIsSixBytes) {
    call_up();
    send_frame(0xC0, nullptr, 0);
    EXPECT_EQ(sent_after_pump(), "02 01 C0 C3 00 00");
}

// The length of 4 counts the NUL, which makes the header check 02 + 01 + C7 + 04 + 00 = CE. The
// data has its own check at the end: 61 + 62 + 63 + 00 + 3 = 129h, of which 29h is kept.
TEST_F(LinkFrames, TextFrameCarriesItsNul) {
    call_up();
    EXPECT_EQ(send_text_command("abc"), 1);
    EXPECT_EQ(sent_after_pump(), "02 01 C7 CE 04 00 61 62 63 00 29");
}

// The second result holds just one set of three frames, so the requests made without the carrier
// were dropped, not held back for later.
TEST_F(LinkFrames, RefreshRequestsOnlyWithTheCarrier) {
    send_refresh_requests();
    EXPECT_EQ(sent_after_pump(), "");
    call_up();
    send_refresh_requests();
    EXPECT_EQ(sent_after_pump(), "02 01 C8 CB 00 00 02 01 C0 C3 00 00 02 01 C9 CC 00 00");
}

TEST_F(LinkFrames, NoMemoryNoFrame) {
    call_up();
    std::vector<void*> held;
    // Halving the size down to 1 fills the small gaps that the larger blocks leave in the DOS
    // heap.
    for (uint32_t size = 4096; size > 0; size /= 2) {
        while (void* p = dos::farmalloc(size)) held.push_back(p);
    }
    send_text_command("abc");
    // The heap is released before pumping, so only the send itself meets the shortage.
    for (void* p : held) dos::farfree(p);
    EXPECT_EQ(sent_after_pump(), "");
}

// One case of the parser: the bytes, and before which of them at least three
// ticks pass (or two, which must not count as a gap).
struct ParserCase {
    const char* name;
    const char* bytes;
    // One value for each byte: 0 when it is taken into a frame, the frame type when it completes
    // one, -1 when it is refused or a check fails, -2 when it comes after a gap.
    std::vector<int16_t> results;
    // Indexes count from 0: in "gap in the payload", 7 is the byte 42, the second of the data.
    std::vector<size_t> gap_before = {};
    uint32_t gap_ticks = 3;
};

// The bad header has E8 where 02 + 01 + E2 + 02 + 00 gives E7. It fails only at the sixth byte,
// once the length is complete.
const ParserCase kParserCases[] = {
    {"empty frame", "02 01 E1 E4 00 00", {0, 0, 0, 0, 0, 0xE1}},
    {"run of 02 before 01", "02 02 02 01 E1 E4 00 00", {0, 0, 0, 0, 0, 0, 0, 0xE1}},
    {"02 then another byte", "02 41", {0, -1}},
    {"byte outside a frame", "41 E1", {-1, -1}},
    {"type F8 refused", "02 01 F8", {0, 0, -1}},
    {"type DF refused", "02 01 DF", {0, 0, -1}},
    {"type F7 is the last", "02 01 F7 FA 00 00", {0, 0, 0, 0, 0, 0xF7}},
    {"payload frame", "02 01 E2 E7 02 00 41 42 84", {0, 0, 0, 0, 0, 0, 0, 0, 0xE2}},
    {"payload check error", "02 01 E2 E7 02 00 41 42 85", {0, 0, 0, 0, 0, 0, 0, 0, -1}},
    {"header check error", "02 01 E2 E8 02 00", {0, 0, 0, 0, 0, -1}},
    {"good frame after a bad one",
     "02 01 E2 E8 02 00 02 01 E1 E4 00 00",
     {0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0xE1}},
    {"gap in the header drops the frame and passes the byte on",
     "02 01 E2 E7 02 02 01 E1 E4 00 00",
     {0, 0, 0, 0, -2, 0, 0, 0, 0, 0, 0xE1},
     {4}},
    {"gap in the payload", "02 01 E2 E7 02 00 41 42", {0, 0, 0, 0, 0, 0, 0, -2}, {7}},
    {"two ticks are no gap",
     "02 01 E2 E7 02 00 41 42 84",
     {0, 0, 0, 0, 0, 0, 0, 0, 0xE2},
     {3, 7},
     2},
    // The gap is only timed once the type is in: a slow marker still counts.
    {"gap inside the marker", "02 01 E1 E4 00 00", {0, 0, 0, 0, 0, 0xE1}, {1}},
    {"gap before the type", "02 01 E1 E4 00 00", {0, 0, 0, 0, 0, 0xE1}, {2}},
};

TEST_F(LinkFrames, ParserTable) {
    for (const ParserCase& c : kParserCases) {
        frame_parser_reset();
        std::string in = unhex(c.bytes);
        // The loop below indexes results by byte, so a row of unequal lengths must stop the test
        // here.
        ASSERT_EQ(in.size(), c.results.size()) << c.name;
        uint32_t before = dos::farcoreleft();
        for (size_t i = 0; i < in.size(); ++i) {
            for (size_t g : c.gap_before) {
                if (g == i) linktest::pass_ticks(machine(), c.gap_ticks);
            }
            dos::FarPtr payload;
            int16_t r = frame_receive_byte(static_cast<uint8_t>(in[i]), &payload);
            EXPECT_EQ(r, c.results[i]) << c.name << ", byte " << i << " of " << c.bytes;
            // A completed frame hands its block to the caller, who must free it, or the heap
            // comparison below fails.
            if (r > 0 && !payload.is_null()) dos::farfree(dos::MK_FP(payload.seg, payload.off));
        }
        // This also covers frames dropped halfway or failing their check, where the parser has to
        // free the block itself.
        EXPECT_EQ(dos::farcoreleft(), before) << c.name << ": a payload block was left behind";
    }
}

TEST_F(LinkFrames, PayloadBlockHoldsItsLengthAndTheData) {
    std::string in = unhex("02 01 E2 E7 02 00 41 42 84");
    dos::FarPtr payload;
    int16_t r = 0;
    for (char b : in) r = frame_receive_byte(static_cast<uint8_t>(b), &payload);
    ASSERT_EQ(r, 0xE2);
    ASSERT_FALSE(payload.is_null());
    const auto* p = static_cast<const uint8_t*>(dos::MK_FP(payload.seg, payload.off));
    EXPECT_EQ(payload_length(p), 2);
    EXPECT_EQ(payload_data(p)[0], 0x41);
    EXPECT_EQ(payload_data(p)[1], 0x42);
    EXPECT_EQ(payload_data(p)[2], 0) << "the check, once verified, ends the data";
    dos::farfree(dos::MK_FP(payload.seg, payload.off));

    // A frame without data has no block.
    for (char b : unhex("02 01 E1 E4 00 00"))
        r = frame_receive_byte(static_cast<uint8_t>(b), &payload);
    // The variable still held the freed block's address, so a null here shows that the parser
    // clears it for a frame without data.
    ASSERT_EQ(r, 0xE1);
    EXPECT_TRUE(payload.is_null());
}

TEST_F(LinkFrames, NoMemoryForThePayloadLetsTheRestThrough) {
    std::vector<void*> held;
    for (uint32_t size = 4096; size > 2; size /= 2) {
        while (void* p = dos::farmalloc(size)) held.push_back(p);
    }
    dos::FarPtr payload;
    std::string in = unhex("02 01 E2 E7 02 00 41");
    std::vector<int16_t> got;
    for (char b : in) got.push_back(frame_receive_byte(static_cast<uint8_t>(b), &payload));
    for (void* p : held) dos::farfree(p);
    // The block is requested once the length is complete, so -3 comes at the sixth byte. The frame
    // is then abandoned, and 41 counts as a byte outside a frame.
    EXPECT_EQ(got, (std::vector<int16_t>{0, 0, 0, 0, 0, -3, -1}));
}

TEST_F(LinkFrames, FramesReachTheCommandQueueAndOtherBytesTheByteQueue) {
    call_up();
    // Loose bytes stand on both sides of the frame, to show that they keep their order and that
    // the frame leaves nothing among them.
    peer(unhex("41 02 01 E2 E7 02 00 41 42 84 42"));
    for (int i = 0; i < 5; ++i) pump();
    ServerCommand c;
    ASSERT_EQ(next_server_command(&c), 0xE2);
    ASSERT_FALSE(c.payload.is_null());
    dos::farfree(dos::MK_FP(c.payload.seg, c.payload.off));
    EXPECT_EQ(next_serial_byte(), 0x41);
    EXPECT_EQ(next_serial_byte(), 0x42);
    EXPECT_EQ(next_serial_byte(), -1);
}

TEST(Crc32, RegisterWithoutFinalComplement) {
    const char* s = "123456789";
    // The standard CRC-32 of this text is CBF43926h, after the final complement.
    EXPECT_EQ(crc32_register(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(s), 9), ~0xCBF43926u);
}

TEST_F(LinkFrames, IdentificationFields) {
    PortSettings ps{2, 0, 0, 0};
    config_set_port(&ps);
    config_set_text(CFG_INIT, "AT&F");
    set_program_directory("C:\\KORVANE");
    uint8_t out[128];
    uint16_t n = identification_build(out, sizeof out);
    // The fixed part of 18 bytes includes the NULs of the two texts, whose 4 and 10 letters are
    // added.
    ASSERT_EQ(n, 18 + 4 + 10);
    EXPECT_EQ(out[0] | (out[1] << 8), 0);  // 0 stands for 115200
    EXPECT_EQ(out[2], 2);
    EXPECT_EQ(out[3], 3);  // even port, no IRQ set
    EXPECT_EQ(out[4] | (out[5] << 8), 0x2F8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 6)), "AT&F");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 11)), "C:\\KORVANE");
    // The fields after the texts move with their lengths: 6 + 5 + 11 = 22 here.
    uint32_t crc = static_cast<uint32_t>(out[22] | (out[23] << 8) | (out[24] << 16) |
                                         (uint32_t{out[25]} << 24));
    std::vector<uint8_t> rom = pc::make_rom_image();
    EXPECT_EQ(crc, crc32_register(0xFFFFFFFFu, rom.data(), 16384));
    EXPECT_EQ(out[30] | (out[31] << 8), 0);  // not under Windows

    // An IRQ and address given in the settings replace the values derived from the port number.
    ps = PortSettings{3, 9600, 5, 0x3E8};
    config_set_port(&ps);
    n = identification_build(out, sizeof out);
    EXPECT_EQ(out[0] | (out[1] << 8), 9600);
    EXPECT_EQ(out[3], 5);
    EXPECT_EQ(out[4] | (out[5] << 8), 0x3E8);
    // The record needs 32 bytes; with room for 20 the result is 0, not a shortened record.
    EXPECT_EQ(identification_build(out, 20), 0) << "too little room";
}

TEST_F(LinkFrames, IdentificationFrameOnTheLine) {
    call_up();
    set_program_directory("");
    config_set_text(CFG_INIT, "");
    send_identification();
    std::string s = unhex(sent_after_pump());
    ASSERT_EQ(s.size(), 6u + 18 + 1);
    EXPECT_EQ(hex(s.substr(0, 6)), "02 01 C5 DA 12 00");
}

TEST_F(LinkFrames, StartupNoticeIsAnOpxFrameToTheServer) {
    call_up();
    send_startup_notice();
    std::string s = unhex(sent_after_pump());
    // Seven bytes stand before the notice and a two-byte sum after it. The length field, 23h or
    // 35, leaves out the first two bytes of the message.
    ASSERT_EQ(s.size(), 9u + STARTUP_NOTICE_SIZE);
    EXPECT_EQ(hex(s.substr(0, 7)), "8D D1 23 00 0E 23 57");
    std::ifstream f(std::string(KORV_SOURCE_DIR_DEFAULT) + "/data/NOTICE.DAT", std::ios::binary);
    std::string shipped((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(s.substr(7, STARTUP_NOTICE_SIZE), shipped) << "the built-in block is the shipped one";
    unsigned sum = 0;
    for (unsigned char c : shipped) sum += c;
    // The sum of the notice's bytes follows it, low byte first.
    EXPECT_EQ(static_cast<uint8_t>(s[35]), sum & 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(s[36]), (sum >> 8) & 0xFF);
}

TEST_F(LinkFrames, AckexecIsSevenLetters) {
    call_up();
    // The letters add up to 1F4h, sent as F4 01, and no NUL follows them.
    send_ackexec();
    // length 14 (0Eh), station byte 0Eh, check (0E + 0E + 0E + 3) = 2Dh.
    EXPECT_EQ(sent_after_pump(), "8D D1 0E 00 0E 0E 2D 41 43 4B 45 58 45 43 F4 01");
}

}  // namespace
