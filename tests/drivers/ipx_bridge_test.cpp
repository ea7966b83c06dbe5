// The bridge between the emulator's IPX tunnel and a driver's dispatcher on the
// machine: a scripted UDP peer plays the emulator, the dispatcher is the real
// one (ipxlink's, or ipxquake's when KORV_BRIDGE_QUAKE is set), its frames
// are captured and frames are fed to it as its serial interrupt would.
#include "pc/ipx_bridge.h"

#include <optional>

#include "pc/dosbox.h"
#include "tests/drivers/ipx_fixture.h"
#include "tests/drivers/udp_peer.h"

#if KORV_BRIDGE_QUAKE
#include "drivers/ipx/ipxquake.h"
#else
#include "drivers/ipx/jeuipx.h"
#endif

namespace {

using namespace ipxtest;
using opxtest::payload_of;

// Runs the IPX bridge between a UDP peer, which plays the emulator, and a real driver dispatcher.
// A packet sent by the peer is taken when the test calls poll(), and leaves as a serial frame in
// g_sent. In the other direction, feed() gives the driver a frame and the next poll() passes it on
// to the peer as an IPX packet. Nearly all tests need connect() first, since the bridge serves the
// registered peer alone. The same tests are built for ipxlink and for ipxquake, whose frames carry
// four more bytes for the sockets.
constexpr uint8_t kStation = 3;
constexpr uint16_t kSocket = 0x6590;  // as the game's register holds it
// The two binaries' tests carry the dispatcher in their names.
#if KORV_BRIDGE_QUAKE
constexpr bool kQuake = true;
// The macro renames the fixture and with it the test suite. It replaces whole words, so
// pc::IpxBridge is not affected.
#define Bridge QuakeBridge
#else
constexpr bool kQuake = false;
#define Bridge LinkBridge
#endif

using udptest::Peer;
using udptest::registration;

// An IPX packet as the emulator sends it: header in network order, then data.
Bytes packet(const uint8_t net[4], const Bytes& node, uint16_t src_socket, const Bytes& data,
             uint16_t dest_socket = kSocket) {
    // The source network and node, bytes 18 to 27, stay zero. node must hold six bytes, as a
    // longer one would run into the socket field.
    Bytes p(30, 0);
    p[0] = p[1] = 0xFF;
    uint16_t len = static_cast<uint16_t>(30 + data.size());
    // The length counts the header too and goes high byte first: 100 bytes of data give 130,
    // written 00 82.
    p[2] = static_cast<uint8_t>(len >> 8);
    p[3] = static_cast<uint8_t>(len & 0xFF);
    p[5] = 4;
    std::copy(net, net + 4, p.begin() + 6);
    std::copy(node.begin(), node.end(), p.begin() + 10);
    // The socket value is already in the order a game's register holds it, so its low byte goes
    // first: 6590h becomes 90 65.
    p[16] = static_cast<uint8_t>(dest_socket & 0xFF);
    p[17] = static_cast<uint8_t>(dest_socket >> 8);
    p[28] = static_cast<uint8_t>(src_socket & 0xFF);
    p[29] = static_cast<uint8_t>(src_socket >> 8);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// Starts a bridge on a driver that is station 3 and keeps the driver's network and node for
// building addresses. The station must be set before the address is read, because the node ends in
// it.
class Bridge : public IpxTest {
  protected:
    void SetUp() override {
        IpxTest::SetUp();
#if KORV_BRIDGE_QUAKE
        reset_ipxquake();
#else
        reset_jeuipx(IPXVARIANT::link);
#endif
        set_ipx_station(kStation);
        // Measured before the bridge takes its memory, so that the last value can be compared once
        // it has ended.
        heap_before_ = machine_->heap().core_left();
        bridge_ = pc::IpxBridge::start(*machine_);
        ASSERT_NE(bridge_, nullptr);
        const uint8_t* a = local_inet_adr();
        net_.assign(a, a + 4);
        node_.assign(a + 4, a + 10);
    }
    void TearDown() override {
        // The bridge works on the machine and its heap, so it has to end before the base class
        // takes the fixture down.
        bridge_.reset();
        IpxTest::TearDown();
    }
    // Registers the peer; the answer gives the station its address.
    Bytes connect() {
        peer_.send(bridge_->port(), registration());
        bridge_->poll();
        std::optional<Bytes> ack = peer_.receive();
        EXPECT_TRUE(ack.has_value());
        // Without an answer the caller gets an empty packet and fails on its size, instead of
        // reading a missing value.
        return ack.value_or(Bytes{});
    }
    // Sends from the game and lets the bridge take it.
    void game_sends(const Bytes& p) {
        peer_.send(bridge_->port(), p);
        bridge_->poll();
    }
    Bytes station_node(uint8_t st) const {
        // Keeps the first five bytes of the driver's node, which its stations have in common, and
        // puts the station number in the last.
        Bytes n = node_;
        n[5] = st;
        return n;
    }
    // A frame from another station as its driver puts it on the line.
    static Bytes incoming(uint8_t dest, uint8_t source, const Bytes& data) {
        Bytes payload = data;
        // ipxquake's payload begins with two sockets of two bytes, here both 6590h, low byte
        // first. ipxlink frames carry no socket.
        if (kQuake) payload.insert(payload.begin(), {0x90, 0x65, 0x90, 0x65});
        return opxtest::frame(dest, source, payload);
    }
    Bytes sent_payload() const {
        // marker, 5 header bytes, payload, sum
        return g_sent.size() < 9 ? Bytes{} : Bytes(g_sent.begin() + 7, g_sent.end() - 2);
    }
    uint8_t sent_dest() const {
        // The station has four bits, so EEh can't be a real one and makes a comparison fail when
        // no whole frame was sent.
        return g_sent.size() < 9 ? 0xEE : g_sent[4] & 0x0F;
    }

    std::unique_ptr<pc::IpxBridge> bridge_;
    Peer peer_;
    Bytes net_, node_;
    uint32_t heap_before_ = 0;
};

// The answer is a bare 30-byte IPX header. Its destination fields tell the emulator its address:
// network at 6, node at 10, socket at 16.
TEST_F(Bridge, RegistrationGivesTheDriversOwnAddress) {
    Bytes ack = connect();
    ASSERT_EQ(ack.size(), 30u);
    EXPECT_EQ(Bytes(ack.begin() + 6, ack.begin() + 10), net_);
    EXPECT_EQ(Bytes(ack.begin() + 10, ack.begin() + 16), node_);
    EXPECT_EQ(ack[15], kStation);
    EXPECT_EQ(ack[16], 0);
    EXPECT_EQ(ack[17], 2) << "the tunnel's own socket";
}

TEST_F(Bridge, GamePacketsLeaveAsFramesToTheStationOrToAll) {
    connect();
    const uint8_t zero[4] = {0, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes net, node;
        uint8_t dest;
    } cases[] = {
        {"a station of the driver's network", net_, station_node(5), 5},
        {"a station on network 0 (this one)", Bytes(zero, zero + 4), station_node(0), 0},
        {"broadcast", net_, Bytes(6, 0xFF), 15},
    };
    // A new seed for each case gives different data, so a frame left from the case before would
    // not pass.
    uint8_t seed = 1;
    for (const Case& c : cases) {
        g_sent.clear();
        Bytes data = payload_of(100, seed++);
        game_sends(packet(c.net.data(), c.node, kSocket, data));
        EXPECT_EQ(sent_dest(), c.dest) << c.what;
        Bytes expect = data;
        if (kQuake) expect.insert(expect.begin(), {0x90, 0x65, 0x90, 0x65});
        EXPECT_EQ(sent_payload(), expect) << c.what;
    }
    EXPECT_EQ(bridge_->counts().to_driver, 3u);
}

TEST_F(Bridge, PacketsTheDriverCannotCarryAreDroppedAndCounted) {
    connect();
    const uint8_t other_net[4] = {1, 2, 3, 4};
    Bytes stranger = station_node(2);
    // The last byte still says station 2 and one bit of the first differs: the bridge must compare
    // the whole node, not the station byte alone.
    stranger[0] ^= 0x40;
    // A frame carries at most 2048 bytes of payload. ipxquake spends four of them on the two
    // sockets, which leaves 2044 for the game.
    size_t most = kQuake ? 2044 : 2048;
    struct Case {
        const char* what;
        Bytes p;
        // A pointer to member lets each case name the counter that has to go up.
        uint64_t pc::IpxBridge::Counts::*count;
    } cases[] = {
        {"one byte more than a frame",
         packet(net_.data(), station_node(2), kSocket, Bytes(most + 1, 7)),
         &pc::IpxBridge::Counts::too_long},
        {"a node of no station", packet(net_.data(), stranger, kSocket, Bytes(10, 7)),
         &pc::IpxBridge::Counts::unknown_dest},
        {"another network", packet(other_net, station_node(2), kSocket, Bytes(10, 7)),
         &pc::IpxBridge::Counts::unknown_dest},
        {"station byte 15, which the driver reads as all",
         packet(net_.data(), station_node(15), kSocket, Bytes(10, 7)),
         &pc::IpxBridge::Counts::unknown_dest},
    };
    for (const Case& c : cases) {
        g_sent.clear();
        // The counters run on through the cases, three of which share unknown_dest, so the step of
        // one is checked and not the total.
        uint64_t before = bridge_->counts().*c.count;
        game_sends(c.p);
        EXPECT_TRUE(g_sent.empty()) << c.what;
        EXPECT_EQ(bridge_->counts().*c.count, before + 1) << c.what;
    }
    // The largest that fits goes.
    g_sent.clear();
    game_sends(packet(net_.data(), station_node(2), kSocket, Bytes(most, 7)));
    EXPECT_EQ(sent_payload().size(), kQuake ? most + 4 : most);
}

TEST_F(Bridge, PacketsFromAnyoneButTheRegisteredStationAreIgnored) {
    // Before the registration: nobody's.
    game_sends(packet(net_.data(), station_node(2), kSocket, Bytes(10, 7)));
    EXPECT_TRUE(g_sent.empty());
    connect();
    // A second peer sends from another UDP port. The packet itself is a good one, so its sender is
    // the reason for dropping it.
    Peer other;
    other.send(bridge_->port(), packet(net_.data(), station_node(2), kSocket, Bytes(10, 7)));
    bridge_->poll();
    EXPECT_TRUE(g_sent.empty());
    // The tunnel's pings are not the game's.
    game_sends(packet(net_.data(), Bytes(6, 0xFF), 0x0200, Bytes{}, 0x0200));
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(Bridge, ASecondRegistrationChangesNothingAndIsSaidOnce) {
    connect();
    Peer other;
    testing::internal::CaptureStderr();
    // Three rounds of registration and packet must give a single line on the error output, or a
    // stray program could flood it.
    for (int i = 0; i < 3; ++i) {
        other.send(bridge_->port(), registration());
        other.send(bridge_->port(), packet(net_.data(), station_node(2), kSocket, Bytes(10, 7)));
        bridge_->poll();
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(other.receive(100).has_value()) << "no answer: it is not the station";
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("ignorés"), std::string::npos) << said;
    // The emulator is still the station, and may ask again.
    EXPECT_FALSE(connect().empty());
    game_sends(packet(net_.data(), station_node(2), kSocket, Bytes(10, 7)));
    EXPECT_FALSE(g_sent.empty());
}

TEST_F(Bridge, FramesForTheGameReachTheEmulatorInOrder) {
    connect();
    // The packet's source socket tells the bridge where the game listens. Without it the frames
    // below would not be heard for kSocket.
    game_sends(packet(net_.data(), station_node(5), kSocket, Bytes(8, 1)));
    Bytes sizes = {1, 77, 200};
    // All three frames arrive before the poll, so several listeners must be posted at once. The
    // middle one goes to station 15, and its destination node must come out as all FFh.
    for (size_t i = 0; i < sizes.size(); ++i) {
        feed(incoming(i == 1 ? 15 : kStation, 5, payload_of(sizes[i], static_cast<uint8_t>(i))));
    }
    bridge_->poll();
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::optional<Bytes> d = peer_.receive();
        ASSERT_TRUE(d.has_value()) << i;
        ASSERT_EQ(d->size(), 30u + sizes[i]) << i;
        EXPECT_EQ((*d)[2] << 8 | (*d)[3], 30 + sizes[i]) << "the IPX length, high byte first";
        EXPECT_EQ((*d)[27], 5) << "the sender's station ends the source node";
        EXPECT_EQ((*d)[16] | (*d)[17] << 8, kSocket) << "for the game's socket";
        Bytes dnode(d->begin() + 10, d->begin() + 16);
        EXPECT_EQ(dnode, i == 1 ? Bytes(6, 0xFF) : station_node(kStation));
        EXPECT_EQ(Bytes(d->begin() + 30, d->end()), payload_of(sizes[i], static_cast<uint8_t>(i)))
            << i;
    }
    EXPECT_EQ(bridge_->counts().to_game, 3u);
    // The listeners are posted again: more frames come through.
    feed(incoming(kStation, 5, payload_of(9)));
    bridge_->poll();
    EXPECT_TRUE(peer_.receive().has_value());
}

TEST_F(Bridge, AGameThatListensFirstHearsTheDriversOwnSocket) {
    connect();
    // Nothing sent yet: the socket the driver names listens for the game.
    constexpr uint16_t kOwn = kQuake ? 0x9065 : 0x4949;
    Bytes data = payload_of(20);
    Bytes payload = data;
    // Both sockets are 9065h here, low byte first, the one the driver opens of its own accord.
    if (kQuake) payload.insert(payload.begin(), {0x65, 0x90, 0x65, 0x90});
    feed(opxtest::frame(kStation, 5, payload));
    bridge_->poll();
    std::optional<Bytes> d = peer_.receive();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ((*d)[16] | (*d)[17] << 8, kOwn) << "for the driver's own socket";
    EXPECT_EQ(Bytes(d->begin() + 30, d->end()), data);
    // No packet has left from kSocket yet, so the bridge has not opened it. ipxlink has no such
    // case, its frames being without a socket.
    if (kQuake) {
        // A socket nobody opened stays deaf, as on the machine.
        feed(incoming(kStation, 5, payload_of(9)));
        bridge_->poll();
        EXPECT_FALSE(peer_.receive(50).has_value());
    }
}

TEST_F(Bridge, AFrameBeingWrittenHoldsBackThoseAfterIt) {
    connect();
    game_sends(packet(net_.data(), station_node(5), kSocket, Bytes(8, 1)));
    Bytes first = incoming(kStation, 5, payload_of(40, 1));
    Bytes second = incoming(kStation, 5, payload_of(60, 2));
    // Half a frame is past the marker and the header, so the driver is in the middle of the data
    // when the bridge looks.
    size_t half = second.size() / 2;
    feed(first);
    feed(Bytes(second.begin(), second.begin() + static_cast<long>(half)));
    bridge_->poll();
    // ipxlink writes into the claimed ECB as the bytes come: the first waits
    // until the second is whole; ipxquake collects frames apart.
    std::optional<Bytes> early = peer_.receive(50);
    EXPECT_EQ(early.has_value(), kQuake);
    feed(Bytes(second.begin() + static_cast<long>(half), second.end()));
    bridge_->poll();
    // Collects the sizes from both polls, so one expected list does for both drivers: 30 + 40 =
    // 70, then 30 + 60 = 90, in the order of arrival.
    std::vector<size_t> got;
    if (early) got.push_back(early->size());
    while (std::optional<Bytes> d = peer_.receive(200)) got.push_back(d->size());
    EXPECT_EQ(got, (std::vector<size_t>{70, 90}));
}

#if KORV_BRIDGE_QUAKE
TEST_F(Bridge, StationZeroGetsItsFramesWhenTheBridgeYields) {
    // SetUp's bridge was started for station 3. It has to end before the driver is reset under it,
    // and a new one is started once the station is 0. node_ can stay, as station_node() replaces
    // its last byte.
    bridge_.reset();
    reset_ipxquake();
    set_ipx_station(0);
    bridge_ = pc::IpxBridge::start(*machine_);
    ASSERT_NE(bridge_, nullptr);
    connect();
    game_sends(packet(net_.data(), station_node(1), kSocket, Bytes(8, 1)));
    feed(incoming(0, 1, payload_of(33)));
    EXPECT_GT(rx_count(), 0u) << "the frame waits in station 0's ring";
    // For station 0 the frame stays in the ring until the driver is given time. The poll must do
    // that and pass the frame on in the same call, as no other poll follows.
    bridge_->poll();
    std::optional<Bytes> d = peer_.receive();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(Bytes(d->begin() + 30, d->end()), payload_of(33));
    EXPECT_EQ(rx_count(), 0u);
}
#endif

TEST_F(Bridge, TheEndStopsListeningAndGivesTheMemoryBack) {
    connect();
    game_sends(packet(net_.data(), station_node(5), kSocket, Bytes(8, 1)));
    // Ends the bridge while the machine is still there to be examined; TearDown then finds the
    // pointer empty, which is harmless.
    bridge_.reset();
    EXPECT_EQ(machine_->heap().core_left(), heap_before_);
#if KORV_BRIDGE_QUAKE
    // A negative index means that the driver has no such socket open.
    EXPECT_LT(idx_socket(kSocket), 0) << "the socket is closed";
#endif
}

TEST_F(Bridge, PrepareTurnsTheEmulatorsIpxOnTowardTheBridge) {
    // The run starts without a tunnel. Preparing it must supply a port for the emulator to reach,
    // a way to adopt the connection and a function that serves the bridge during the run.
    pc::DosboxRun run;
    pc::ipx_bridge_prepare(*machine_, run);
    ASSERT_TRUE(run.ipx_tunnel.has_value());
    EXPECT_NE(run.ipx_tunnel->host_port, 0);
    EXPECT_TRUE(static_cast<bool>(run.ipx_tunnel->adopt));
    EXPECT_TRUE(static_cast<bool>(run.serve));

    // Without an IPX interface the run is left alone.
    uninstall_IPX();
    pc::DosboxRun plain;
    pc::ipx_bridge_prepare(*machine_, plain);
    EXPECT_FALSE(plain.ipx_tunnel.has_value());
    EXPECT_FALSE(static_cast<bool>(plain.serve));
    // Installs the interface again before TearDown, as the second half of the test has removed it.
    install_IPX();
}

}  // namespace
