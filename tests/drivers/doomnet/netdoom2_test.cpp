// netdoom2's interrupt: station 0 and the console player trade numbers, the
// data area is 512 bytes, other commands do nothing.
#include "drivers/doomnet/netdoom2.h"

#include <cstring>

#include "tests/drivers/doomnet/doomnet_fixture.h"

namespace {

using doomtest::Bytes;
using doomtest::sent_frame;
using opxtest::cat;
using opxtest::frame;
using opxtest::payload_of;
namespace n2 = netdoom2;

class Netdoom2Test : public doomtest::HandlerTest {
  protected:
    void SetUp() override {
        // The base set-up comes first: it makes the machine whose far heap make_block allocates
        // from.
        HandlerTest::SetUp();
        make_block(n2::BLOCK_SIZE);
        set(n2::CONSOLEPLAYER, 2);
    }
    // Request and answer both travel through the block, so results are read with field(). BX goes
    // in with a known value to show that the handler leaves it alone.
    void call(int16_t command) {
        set(n2::COMMAND, command);
        dos::Regs r{};
        r.bx = 0x4321;
        n2::net_handler(r);
        EXPECT_EQ(r.bx, 0x4321);
    }
    // Copies without a bounds check: p must fit in the 512 bytes of the data area.
    void put_data(const Bytes& p) {
        std::memcpy(block_ + n2::DATA, p.data(), p.size());
        set(n2::DATALEN, static_cast<int16_t>(p.size()));
    }
};

// Read in both directions: a send writes node and expects station as the destination, a get
// receives from station and expects node.
struct Case {
    const char* name;
    int16_t node;
    uint8_t station;
};

// Console player 2: node 2 is station 0, and station 0 is node 2.
const Case kSends[] = {
    {"NodeOfTheConsolePlayerGoesToStationZero", 2, 0},
    {"NodeThreeGoesToStationThree", 3, 3},
    {"NodeOneGoesToStationOne", 1, 1},
};
const Case kGets[] = {
    {"StationZeroIsTheConsolePlayersNode", 2, 0},
    {"StationThreeIsNodeThree", 3, 3},
    {"StationOneIsNodeOne", 1, 1},
};

// Two classes, because an instantiation runs its table through every TEST_P of its class.
class Netdoom2Send : public Netdoom2Test, public ::testing::WithParamInterface<Case> {};
class Netdoom2Get : public Netdoom2Test, public ::testing::WithParamInterface<Case> {};

TEST_P(Netdoom2Send, SendsFromTheConsolePlayer) {
    Bytes p = payload_of(30, 5);
    put_data(p);
    set(n2::REMOTE, GetParam().node);
    call(1);
    EXPECT_EQ(sent(), sent_frame(GetParam().station, 2, p));
    // The renumbering shows in the frame, while REMOTE keeps the node.
    EXPECT_EQ(field(n2::REMOTE), GetParam().node);
}

TEST_P(Netdoom2Get, ReportsTheSendersNode) {
    Bytes p = payload_of(12, 8);
    arrive(frame(2, GetParam().station, p));
    call(2);
    EXPECT_EQ(field(n2::REMOTE), GetParam().node);
    ASSERT_EQ(field(n2::DATALEN), 12);
    EXPECT_EQ(Bytes(block_ + n2::DATA, block_ + n2::DATA + 12), p);
}

auto name_of = [](const auto& i) { return std::string(i.param.name); };
INSTANTIATE_TEST_SUITE_P(Nodes, Netdoom2Send, ::testing::ValuesIn(kSends), name_of);
INSTANTIATE_TEST_SUITE_P(Nodes, Netdoom2Get, ::testing::ValuesIn(kGets), name_of);

TEST_F(Netdoom2Test, OtherCommandsDoNothing) {
    put_data(payload_of(10));
    set(n2::REMOTE, 3);
    arrive(frame(2, 3, payload_of(4)));
    for (int16_t c : {0, 3, 4, 5, -1}) call(c);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(field(n2::REMOTE), 3);
    call(2);  // the frame is still there
    // A get on an empty ring writes -1, so 3 here shows that none of the five commands took the
    // frame.
    EXPECT_EQ(field(n2::REMOTE), 3);
}

TEST_F(Netdoom2Test, DataAreaIs512Bytes) {
    Bytes full = payload_of(512, 1);
    // The frames of 513 and 1024 bytes are passed over within one get, which delivers the 512
    // bytes behind them.
    arrive(cat({frame(2, 1, payload_of(513)), frame(2, 1, payload_of(1024)), frame(2, 1, full)}));
    call(2);
    EXPECT_EQ(field(n2::REMOTE), 1);
    EXPECT_EQ(field(n2::DATALEN), 512);
    call(2);
    EXPECT_EQ(field(n2::REMOTE), -1);

    put_data(full);
    set(n2::REMOTE, 1);
    call(1);
    EXPECT_EQ(sent(), sent_frame(1, 2, full));
    // sent() piles up across calls, so it is emptied before checking that a length of 513 sends
    // nothing.
    sent().clear();
    set(n2::DATALEN, 513);
    call(1);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Netdoom2Test, NothingWaitingGivesMinusOne) {
    call(2);
    EXPECT_EQ(field(n2::REMOTE), -1);
}

}  // namespace
