// netdoom's interrupt: the renumbering of sends, the get with its checks,
// and the ring that the serial interrupt fills.
#include "drivers/doomnet/netdoom.h"

#include <cstring>

#include "tests/drivers/doomnet/doomnet_fixture.h"

namespace {

using doomtest::Bytes;
using doomtest::sent_frame;
using opxtest::cat;
using opxtest::frame;
using opxtest::hex;
using opxtest::payload_of;
namespace nd = netdoom;

// OWN counts from 1 and stations from 0: OWN 3 makes this machine station 2, the source in the
// frames it sends.
class NetdoomTest : public doomtest::HandlerTest {
  protected:
    void SetUp() override {
        HandlerTest::SetUp();
        make_block(nd::BLOCK_SIZE);
        set(nd::OWN, 3);  // station 2
    }
    void call(int16_t command) {
        set(nd::COMMAND, command);
        dos::Regs r{};
        r.ax = 0x1234;
        r.si = 0x5678;
        nd::net_handler(r);
        EXPECT_EQ(r.ax, 0x1234);
        EXPECT_EQ(r.si, 0x5678);
    }
    void put_data(const Bytes& p) {
        std::memcpy(block_ + nd::DATA, p.data(), p.size());
        set(nd::DATALEN, static_cast<int16_t>(p.size()));
    }
    Bytes data(uint16_t n) const { return Bytes(block_ + nd::DATA, block_ + nd::DATA + n); }
};

struct SendCase {
    const char* name;
    int16_t command;
    int16_t remote;
    uint8_t dest;  // and the remote written back
};

// Command 1 sends to REMOTE - 1, so 3 gives station 2; REMOTE 0 gives OWN - 1, also 2. Commands 3,
// 4 and 5 give 12, 15 and 13 although REMOTE is 5, and command 9 sends to 7 as it stands.
const SendCase kSends[] = {
    {"SendToThreeGoesToStationTwo", 1, 3, 2},   {"SendToZeroGoesToTheOwnStation", 1, 0, 2},
    {"SendToOneGoesToStationZero", 1, 1, 0},    {"CommandThreeGoesToStationTwelve", 3, 5, 12},
    {"CommandFourGoesToAllStations", 4, 5, 15}, {"CommandFiveGoesToStationThirteen", 5, 5, 13},
    {"OtherCommandsKeepTheRemote", 9, 7, 7},
};

class NetdoomSend : public NetdoomTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(NetdoomSend, RenumbersAndSendsOneFrame) {
    const SendCase& c = GetParam();
    Bytes p = payload_of(40, 7);
    put_data(p);
    set(nd::REMOTE, c.remote);
    call(c.command);
    // The handler overwrites REMOTE with the station, so a caller must set it again before the
    // next send.
    EXPECT_EQ(field(nd::REMOTE), c.dest);
    EXPECT_EQ(hex(sent()), hex(sent_frame(c.dest, 2, p)));
}

INSTANTIATE_TEST_SUITE_P(Commands, NetdoomSend, ::testing::ValuesIn(kSends),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(NetdoomTest, SendsAWholeDataAreaAndNoMore) {
    Bytes p = payload_of(nd::DATA_SIZE, 3);
    put_data(p);
    set(nd::REMOTE, 2);
    call(1);
    EXPECT_EQ(sent(), sent_frame(1, 2, p));
    // A length past the data area would send what lies behind the block.
    sent().clear();
    set(nd::DATALEN, nd::DATA_SIZE + 1);
    call(1);
    set(nd::DATALEN, -1);
    // A signed test against the upper limit alone would let -1 through, and as an unsigned 16-bit
    // count it means 65535 bytes.
    call(1);
    EXPECT_TRUE(sent().empty());
}

TEST_F(NetdoomTest, GetWithNothingWaitingGivesMinusOne) {
    set(nd::REMOTE, 5);
    call(2);
    // REMOTE held 5 before the call, so this -1 was written by the get.
    EXPECT_EQ(field(nd::REMOTE), -1);
    EXPECT_TRUE(sent().empty());
}

struct GetCase {
    const char* name;
    Bytes line;
    int16_t remote;  // -1: nothing delivered
    Bytes payload;
};

// Works on its own copy. One flipped bit in the last byte spoils the sum but keeps the length, so
// a frame joined behind it still starts in the right place.
Bytes corrupt_sum(Bytes f) {
    f.back() ^= 0x01;
    return f;
}
Bytes corrupt_header(Bytes f) {
    f[6] ^= 0x10;
    return f;
}

// Defined before kGets, which copies them while it is initialised: within one source file that
// runs in order of definition.
const Bytes kP = payload_of(100, 1);
const Bytes kQ = payload_of(5, 9);

// The expected remote is the source station plus 1: station 3 gives 4, station 0 gives 1.
// Destination 15 is accepted as well as the own station 2.
const GetCase kGets[] = {
    {"FrameFromStationThreeIsRemoteFour", frame(2, 3, kP), 4, kP},
    {"FrameFromStationZeroIsRemoteOne", frame(15, 0, kQ), 1, kQ},
    {"EmptyPayload", frame(2, 1, {}), 2, {}},
    {"FullDataArea", frame(2, 1, payload_of(2048)), 2, payload_of(2048)},
    {"BadSumThenGoodFrame", cat({corrupt_sum(frame(2, 1, kP)), frame(2, 4, kQ)}), 5, kQ},
    {"BadHeaderThenGoodFrame", cat({corrupt_header(frame(2, 1, kP)), frame(2, 4, kQ)}), 5, kQ},
    {"NoiseBeforeTheFrame", cat({{0x00, opxtest::M0, 0x12, 0xFF}, frame(2, 6, kQ)}), 7, kQ},
    {"BadSumAloneGivesNothing", corrupt_sum(frame(2, 1, kP)), -1, {}},
};

class NetdoomGet : public NetdoomTest, public ::testing::WithParamInterface<GetCase> {};

TEST_P(NetdoomGet, DeliversTheFirstGoodFrame) {
    const GetCase& c = GetParam();
    arrive(c.line);
    call(2);
    ASSERT_EQ(field(nd::REMOTE), c.remote);
    if (c.remote < 0) return;
    ASSERT_EQ(field(nd::DATALEN), static_cast<int16_t>(c.payload.size()));
    EXPECT_EQ(data(static_cast<uint16_t>(c.payload.size())), c.payload);
}

INSTANTIATE_TEST_SUITE_P(Frames, NetdoomGet, ::testing::ValuesIn(kGets),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(NetdoomTest, OneFramePerGetTheRestWaits) {
    arrive(cat({frame(2, 1, kP), frame(2, 3, kQ)}));
    call(2);
    EXPECT_EQ(field(nd::REMOTE), 2);
    call(2);
    EXPECT_EQ(field(nd::REMOTE), 4);
    EXPECT_EQ(data(5), kQ);
    call(2);
    EXPECT_EQ(field(nd::REMOTE), -1);
}

TEST_F(NetdoomTest, HalfAFrameIsCompletedByALaterGet) {
    Bytes f = frame(2, 1, kP);
    // Forty bytes cannot hold the 100-byte payload, so the first get gives -1. Whatever it has
    // already taken from the ring must be kept for the next call, or the rest would never make a
    // frame.
    arrive(Bytes(f.begin(), f.begin() + 40));
    call(2);
    EXPECT_EQ(field(nd::REMOTE), -1);
    arrive(Bytes(f.begin() + 40, f.end()));
    call(2);
    EXPECT_EQ(field(nd::REMOTE), 2);
    EXPECT_EQ(data(100), kP);
}

TEST_F(NetdoomTest, LineErrorsAreDroppedAndTheFrameGoesOn) {
    Bytes f = frame(2, 1, kQ);
    for (size_t i = 0; i < f.size(); ++i) {
        if (i == 6) {
            recv_byte(0x0200);  // an overrun, in place of no byte
            recv_byte(RX_NOTHING);
        }
        recv_byte(f[i]);
    }
    // Counted before the get drains the ring. It equals the frame's size, so neither error value
    // was stored as a byte.
    EXPECT_EQ(netring_count(), f.size());
    call(2);
    EXPECT_EQ(field(nd::REMOTE), 2);
}

TEST_F(NetdoomTest, TheRingHoldsAtMost8191Bytes) {
    for (int i = 0; i < 9000; ++i) recv_byte(0x55);
    EXPECT_EQ(netring_count(), 8191);
    // What was lost cuts a frame that comes behind; once drained the ring takes frames again.
    arrive(frame(2, 1, kQ));
    // The ring was full when the frame came, and it drops new bytes rather than old ones. The get
    // runs through the 8191 bytes of 0x55, finds no frame and leaves the ring empty.
    call(2);
    EXPECT_EQ(field(nd::REMOTE), -1);
    EXPECT_EQ(netring_count(), 0);
    arrive(frame(2, 1, kQ));
    call(2);
    EXPECT_EQ(field(nd::REMOTE), 2);
}

TEST_F(NetdoomTest, APayloadLargerThanTheDataAreaIsRefusedByTheHeader) {
    // 2049 payload bytes: the length is beyond the frame buffer.
    arrive(cat({frame(2, 1, payload_of(2049)), frame(2, 1, kQ)}));
    call(2);
    EXPECT_EQ(field(nd::REMOTE), 2);
    // Both frames come from station 1, so REMOTE 2 would fit either; the length 5 shows that kQ
    // was delivered.
    EXPECT_EQ(field(nd::DATALEN), 5);
}

}  // namespace
