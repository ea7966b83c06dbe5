// The OPX checksum and frame writer, and agreement with the server's codec.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/common/opx.h"
#include "server/opx_codec.h"
#include "tests/drivers/opx_fixture.h"

namespace {

using opxtest::Bytes;

// Holds one entry for each call of the output function, so a test can check how a frame was split
// as well as its bytes.
std::vector<Bytes> g_writes;

// Copies the bytes during the call, so the record does not depend on the buffer the writer passed
// in.
void capture(const void* p, uint16_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    g_writes.emplace_back(b, b + n);
}

Bytes sent() {
    Bytes all;
    for (const Bytes& w : g_writes) all.insert(all.end(), w.begin(), w.end());
    return all;
}

class OpxSend : public ::testing::Test {
  protected:
    // The output function and the send marker are state of the writer that outlives a test. One
    // test below changes the marker, so both are set afresh here.
    void SetUp() override {
        g_writes.clear();
        set_OPXoutput(capture);
        set_OPXsend_marker(OPX_SFANION0, OPX_SFANION1);
    }
    void TearDown() override { set_OPXoutput(nullptr); }
};

TEST(OpxChecksum, MatchesTheKnownValues) {
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    const uint8_t header[] = {0x0C, 0x00, 0x21, 0x0C};
    // 0x61 + 0x62 + 0x63 = 0x126, plus n - 1 = 2 gives 0x128, of which the low byte 0x28 stays.
    // With n = 0 the same form gives 0 - 1, that is 0xFF.
    EXPECT_EQ(calc_checksum(abc, 3), 0x28);
    EXPECT_EQ(calc_checksum(header, 4), 0x3C);
    EXPECT_EQ(calc_checksum(abc, 0), 0xFF);
    // The closed form: sum of the bytes plus n - 1.
    const uint8_t big[] = {0xFF, 0xFF, 0xFF, 0x80};
    // 765 + 128 + 3 = 896 = 0x380, so the expected byte is 0x80 and the carries are dropped.
    EXPECT_EQ(calc_checksum(big, 4), static_cast<uint8_t>(0xFF * 3 + 0x80 + 3));
}

TEST_F(OpxSend, WorkedExampleByteForByteInFourWrites) {
    const uint8_t payload[] = {1, 2, 3, 4, 5};
    send_OPXpacket(OPX_BROADCAST, 2, payload, 5);
    ASSERT_EQ(g_writes.size(), 4u);
    // The four writes are marker, header with its checksum, payload and data sum.
    EXPECT_EQ(g_writes[0], (Bytes{0x8D, 0xD1}));
    // Length 0x0C is 5 + 7, low byte first. 0x2F has source 2 in the high half and destination 15
    // in the low half. The checksum is 0x0C + 0x00 + 0x2F + 0x0C + 3 = 0x4A.
    EXPECT_EQ(g_writes[1], (Bytes{0x0C, 0x00, 0x2F, 0x0C, 0x4A}));
    EXPECT_EQ(g_writes[2], (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(g_writes[3], (Bytes{0x0F, 0x00}));
}

TEST_F(OpxSend, HeaderFieldsFollowTheLengthAndStations) {
    struct Case {
        uint8_t dest, source;
        uint16_t n;
        uint8_t station_byte;
    };
    // Payloads of 248 and 249 bytes give lengths 255 and 256, on either side of the carry into the
    // high length byte.
    const Case cases[] = {
        {14, 0, 7, 0x0E},    {0, 13, 0, 0xD0},         {3, 1, 248, 0x13},
        {15, 15, 249, 0xFF}, {0x1F, 0x12, 2048, 0x2F},  // only 4 bits of each station
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        g_writes.clear();
        Bytes payload = opxtest::payload_of(c.n, 0xA0);
        send_OPXpacket(c.dest, c.source, payload.data(), c.n);
        Bytes f = sent();
        ASSERT_EQ(f.size(), c.n + 9u);
        uint16_t length = static_cast<uint16_t>(f[2] | (f[3] << 8));
        // The length covers five header bytes, the payload and two sum bytes, but not the two
        // marker bytes. Hence n + 7 here and n + 9 for the whole frame.
        EXPECT_EQ(length, c.n + 7);
        EXPECT_EQ(f[4], c.station_byte);
        EXPECT_EQ(f[5], f[2]) << "length_lsb";
        EXPECT_EQ(f[6], calc_checksum(&f[2], 4));
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), f.begin() + 7));
        uint16_t sum = static_cast<uint16_t>(f[7 + c.n] | (f[8 + c.n] << 8));
        EXPECT_EQ(sum, OPX_data_sum(payload.data(), c.n));
    }
}

TEST_F(OpxSend, EmptyFrameIsNineBytesWithSumZero) {
    // A null payload is allowed when the length is 0.
    send_OPXpacket(1, 0, nullptr, 0);
    EXPECT_EQ(sent(), (Bytes{0x8D, 0xD1, 0x07, 0x00, 0x01, 0x07,
                             calc_checksum(Bytes{7, 0, 1, 7}.data(), 4), 0, 0}));
}

TEST_F(OpxSend, DataSumWrapsModulo65536) {
    Bytes payload(300, 0xFF);  // 76500 = 12A D4h
    send_OPXpacket(1, 2, payload.data(), 300);
    Bytes f = sent();
    // 76500 - 65536 = 10964 = 0x2AD4, sent low byte first.
    EXPECT_EQ(f[f.size() - 2], 0xD4);
    EXPECT_EQ(f[f.size() - 1], 0x2A);
}

TEST_F(OpxSend, TheReceiveMarkerCanFrontSentFrames) {
    set_OPXsend_marker(opxtest::M0, opxtest::M1);
    const char ack[] = "ACKEXEC";
    // The array also holds a closing NUL. Length 7 sends the letters alone.
    send_OPXpacket(OPX_SERVER, 0, ack, 7);
    EXPECT_EQ(g_writes[0], (Bytes{opxtest::M0, opxtest::M1}));
    EXPECT_EQ(sent(), opxtest::frame(14, 0, Bytes(ack, ack + 7)));
}

TEST_F(OpxSend, NothingIsWrittenWithoutAnOutput) {
    set_OPXoutput(nullptr);
    const uint8_t b = 1;
    send_OPXpacket(1, 2, &b, 1);
    EXPECT_TRUE(g_writes.empty());
}

// The server relays what the drivers send and sends what they receive: both
// sides of the wire must agree on every size the games use.
TEST_F(OpxSend, TheServerCodecAgreesBothWays) {
    for (uint16_t n : {0, 1, 5, 247, 248, 255, 256, 1024, 2047, 2048}) {
        SCOPED_TRACE(n);
        Bytes payload = opxtest::payload_of(n, static_cast<uint8_t>(n));
        g_writes.clear();
        send_OPXpacket(OPX_BROADCAST, 3, payload.data(), n);
        // A new parser for each size, so nothing left over from one frame can help or spoil the
        // next.
        server::OpxParser parser;
        int frames = 0;
        for (uint8_t b : sent()) {
            if (parser.feed(b) == server::Step::Frame) {
                ++frames;
                EXPECT_EQ(parser.dest(), 15);
                EXPECT_EQ(parser.source(), 3);
                EXPECT_EQ(Bytes(parser.payload().begin(), parser.payload().end()), payload);
            }
        }
        // Exactly one: a missed frame and a frame reported twice both fail.
        EXPECT_EQ(frames, 1);

        std::vector<uint8_t> from_server;
        ASSERT_TRUE(server::append_opx_frame(from_server, opxtest::kMarker, 4, 9, payload));
        EXPECT_EQ(from_server, opxtest::frame(4, 9, payload));
    }
}

}  // namespace
