// The bridge between the drivers' stand-in in the emulator and a Doom-net
// driver's block: a scripted UDP peer plays the stand-in, the handlers are the
// drivers' own, hooked on a vector of the machine; frames the driver sends are
// caught, frames reach its ring as its serial interrupt would put them.
#include "pc/net_bridge.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "drivers/doomnet/netdoom.h"
#include "drivers/doomnet/netdoom2.h"
#include "lib/le.h"
#include "pc/dosbox.h"
#include "tests/drivers/doomnet/doomnet_fixture.h"
#include "tests/drivers/udp_peer.h"

namespace {

using doomtest::Bytes;
using doomtest::sent_frame;
using opxtest::frame;
using opxtest::payload_of;
namespace n1 = netdoom;
namespace n2 = netdoom2;

// Lies within 60h to 66h, the range in which net_block_at accepts a driver's vector.
constexpr uint8_t kVector = 0x61;

// A message of the stand-in, after an IPX header from its socket.
Bytes message(char kind, uint16_t num, int16_t f1, int16_t f2, int16_t f3, uint16_t off,
              const Bytes& data = {}) {
    // 30 bytes of IPX header, then 12 bytes of message head: the kind, a pad byte and five words.
    Bytes m(30 + 12, 0);
    m[0] = m[1] = 0xFF;
    uint16_t len = static_cast<uint16_t>(m.size() + data.size());
    // IPX fields are big-endian, while the words of the message from offset 32 on are
    // little-endian.
    m[2] = static_cast<uint8_t>(len >> 8);
    m[3] = static_cast<uint8_t>(len);
    // The source address takes bytes 18 to 29: four of network, six of node, two of socket.
    m[21] = 1;                   // network 1
    m[27] = 7;                   // its node
    m[28] = 0x40, m[29] = 0x00;  // its socket
    m[30] = static_cast<uint8_t>(kind);
    le::put16(&m[32], num);
    le::put16(&m[34], static_cast<uint16_t>(f1));
    le::put16(&m[36], static_cast<uint16_t>(f2));
    le::put16(&m[38], static_cast<uint16_t>(f3));
    le::put16(&m[40], off);
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

struct Msg {
    char kind = 0;
    uint16_t num = 0;
    int16_t f1 = 0, f2 = 0, f3 = 0;
    uint16_t off = 0;
    Bytes data;
    Bytes dest;  // the IPX destination: the stand-in's address
};

// Gives nothing both when no datagram came and when one is too short for the 42 bytes of the two
// heads, so callers need a single check.
std::optional<Msg> parse(const std::optional<Bytes>& d) {
    if (!d || d->size() < 42) return std::nullopt;
    Msg m;
    m.kind = static_cast<char>((*d)[30]);
    m.num = le::get16(&(*d)[32]);
    m.f1 = static_cast<int16_t>(le::get16(&(*d)[34]));
    m.f2 = static_cast<int16_t>(le::get16(&(*d)[36]));
    m.f3 = static_cast<int16_t>(le::get16(&(*d)[38]));
    m.off = le::get16(&(*d)[40]);
    m.data.assign(d->begin() + 42, d->end());
    m.dest.assign(d->begin() + 6, d->begin() + 18);
    return m;
}

class NetBridgeTest : public doomtest::HandlerTest {
  protected:
    // A driver's block as net_run leaves it, its handler on kVector.
    void driver(bool doom) {
        doom_ = doom;
        make_block(doom ? n2::BLOCK_SIZE : n1::BLOCK_SIZE);
        if (doom) {
            set(n2::IDENT, 0x5678);
            set(n2::IDENT + 2, 0x1234);
            set(n2::INTNUM, kVector);
            set(n2::NUMNODES, 2);
            set(n2::CONSOLEPLAYER, 1);
        } else {
            set(n1::INTNUM, kVector);
            set(n1::OWN, 2);
            set(n1::KIND, n1::NET_KIND);
        }
        // The vector is hooked as well as named in the block. A block whose vector nobody hooked
        // is not recognised.
        dos::setvect(kVector, dos::far_address(doom ? n2::net_handler : n1::net_handler));
        // The linear address is the form in which the block is named to the bridge and after -net.
        linear_ = dos::far_of(block_).linear();
    }
    void start() {
        std::optional<pc::NetLayout> lay = pc::net_block_at(*machine_, linear_);
        ASSERT_TRUE(lay.has_value());
        bridge_ = pc::NetBridge::start(*machine_, linear_, *lay);
        ASSERT_NE(bridge_, nullptr);
        // The bridge answers an emulator that has registered, so this comes before any message.
        // The answer is read here so that it is not mistaken for the reply to the first one.
        peer_.send(bridge_->port(), udptest::registration());
        bridge_->poll();
        ASSERT_TRUE(peer_.receive().has_value()) << "the registration's answer";
    }
    // Sends one message, lets the bridge work through it and returns the first reply. An earlier
    // datagram left unread would be returned in its place.
    std::optional<Msg> say(const Bytes& m) {
        peer_.send(bridge_->port(), m);
        bridge_->poll();
        return parse(peer_.receive());
    }
    // Needed before the bridge passes on any received packet.
    void hello() {
        std::optional<Msg> b = say(message('H', 0, 0, 0, 0, 0));
        ASSERT_TRUE(b.has_value());
        ASSERT_EQ(b->kind, 'B');
    }
    void TearDown() override {
        // The bridge works on the machine and the block in its memory, so it goes before the base
        // class destroys them.
        bridge_.reset();
        HandlerTest::TearDown();
    }

    bool doom_ = false;
    uint32_t linear_ = 0;
    std::unique_ptr<pc::NetBridge> bridge_;
    udptest::Peer peer_;
};

TEST_F(NetBridgeTest, OnlyADriversHookedBlockIsBridged) {
    driver(true);
    std::optional<pc::NetLayout> lay = pc::net_block_at(*machine_, linear_);
    ASSERT_TRUE(lay.has_value());
    EXPECT_EQ(lay->kind, 2) << "Doom's identifier";
    // Doom's head is 36 bytes long, and the data follow it.
    EXPECT_EQ(lay->data, 36);
    set(n2::IDENT, 0);
    set(n1::INTNUM, kVector);
    // The same memory is now read by the other layout, which has its interrupt number at an offset
    // of its own. That is why the vector had to be set again.
    lay = pc::net_block_at(*machine_, linear_);
    ASSERT_TRUE(lay.has_value());
    EXPECT_EQ(lay->kind, 1) << "no identifier: the 16-byte head";
    EXPECT_EQ(lay->data_size, 2048);

    struct Case {
        const char* name;
        int16_t vector;
        uint32_t linear;
    };
    const Case cases[] = {
        {"a vector below 60h", 0x21, linear_},
        {"a vector above 66h", 0x67, linear_},
        {"a vector nobody hooked", 0x65, linear_},
        {"a block past the first megabyte", kVector, 0xFFFF0},
    };
    for (const Case& c : cases) {
        set(n1::INTNUM, c.vector);
        EXPECT_FALSE(pc::net_block_at(*machine_, c.linear).has_value()) << c.name;
    }
}

TEST_F(NetBridgeTest, TheStandInGetsTheLayoutAndTheHeadTheDriverWrote) {
    driver(true);
    start();
    // Copied before the message is sent, to show that the bridge reports the head as the driver
    // left it.
    Bytes head(block_, block_ + n2::DATA);
    std::optional<Msg> b = say(message('H', 0, 0, 0, 0, 0));
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->kind, 'B');
    EXPECT_EQ(b->f1, 2);
    EXPECT_EQ(b->data, head);
    // Network 1, node 7 and socket 4000h, the source address that message() writes.
    Bytes standin = {0, 0, 0, 1, 0, 0, 0, 0, 0, 7, 0x40, 0x00};
    EXPECT_EQ(b->dest, standin) << "answered at the address it sent from";
}

TEST_F(NetBridgeTest, SendsAreReplayedThroughTheDriversVector) {
    driver(false);
    start();
    // The driver's renumbering: remote 3 is station 2, command 4 all stations.
    struct Case {
        const char* name;
        int16_t command, remote;
        uint8_t station;
    };
    // The block's own number is 2, which makes it station 1, the source in each expected frame.
    // Remote 3 becomes station 2 by the same step down, while commands 4 and 3 give fixed stations
    // 15 and 12.
    const Case cases[] = {{"command 1", 1, 3, 2}, {"command 4", 4, 3, 15}, {"command 3", 3, 1, 12}};
    uint16_t num = 0;
    for (const Case& c : cases) {
        sent().clear();
        Bytes data = payload_of(5, static_cast<uint8_t>(num));
        std::optional<Msg> a = say(message('S', num, c.command, c.remote, 5, 0, data));
        ASSERT_TRUE(a.has_value()) << c.name;
        EXPECT_EQ(a->kind, 'A') << c.name;
        EXPECT_EQ(a->num, num) << c.name;
        // The handler writes the station over the remote field, and the answer carries that back,
        // so the emulated game sees the same change as with a real driver.
        EXPECT_EQ(a->f2, c.station) << c.name << ": the remote field as the driver left it";
        EXPECT_EQ(sent(), sent_frame(c.station, 1, data)) << c.name;
        ++num;
    }
    // A length the driver refuses sends nothing, as on the machine.
    sent().clear();
    std::optional<Msg> a = say(message('S', num, 1, 3, 3000, 0));
    ASSERT_TRUE(a.has_value());
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(bridge_->counts().sends, 4u);
}

TEST_F(NetBridgeTest, ALongSendComesInPieces) {
    driver(false);
    start();
    Bytes data = payload_of(2000, 9);
    // A piece carries up to 1024 bytes, so 2000 are split into 1024 and 976.
    Bytes first(data.begin(), data.begin() + 1024), rest(data.begin() + 1024, data.end());
    // A small 's' stores a piece and a capital 'S' brings the last one and starts the send. Both
    // carry the same number and the full length, and the offset says where the piece belongs.
    peer_.send(bridge_->port(), message('s', 0, 1, 2, 2000, 0, first));
    bridge_->poll();
    EXPECT_TRUE(sent().empty()) << "nothing before the last piece";
    std::optional<Msg> a = say(message('S', 0, 1, 2, 2000, 1024, rest));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(sent(), sent_frame(1, 1, data));
}

// A hostile program in the emulator speaks the stand-in's part: pieces that
// point past the driver's data area, or carry more than it holds, write
// nothing of the machine's memory beyond the block.
TEST_F(NetBridgeTest, PiecesPastTheDataAreaWriteNothingBeyondTheBlock) {
    driver(false);
    start();
    const uint32_t size = n1::BLOCK_SIZE;
    // The 256 bytes right after the block are saved and compared after each case.
    const Bytes after(machine_->memory().host(linear_ + size, 256),
                      machine_->memory().host(linear_ + size, 256) + 256);
    // 1300 bytes are more than the 1024 of a regular piece.
    const Bytes big = payload_of(1300, 3);
    struct Case {
        const char* name;
        uint16_t off;
    };
    // At DATA_SIZE - 4 just four bytes would fit. At 0xFFFF a 16-bit sum of offset and size would
    // wrap, 65535 + 1300 giving 1299, and a bound checked that way would let the piece through.
    const Case cases[] = {{"at the area's last bytes", n1::DATA_SIZE - 4},
                          {"just past the area", n1::DATA_SIZE},
                          {"at the top of the offsets", 0xFFFF},
                          {"from the start, more than a piece", 0}};
    uint16_t num = 0;
    for (const Case& c : cases) {
        peer_.send(bridge_->port(), message('s', num, 1, 2, n1::DATA_SIZE, c.off, big));
        bridge_->poll();
        // Each case is tried in both forms, as a stored piece and as the last piece that starts
        // the send.
        std::optional<Msg> a = say(message('S', num, 1, 2, n1::DATA_SIZE, c.off, big));
        ASSERT_TRUE(a.has_value()) << c.name << ": the bridge still answers";
        EXPECT_EQ(a->kind, 'A') << c.name;
        const uint8_t* now = machine_->memory().host(linear_ + size, 256);
        EXPECT_TRUE(std::equal(after.begin(), after.end(), now)) << c.name;
        ++num;
    }
}

TEST_F(NetBridgeTest, GetsArePassedAheadInOrderWithinTheWindow) {
    driver(true);
    start();
    // Length 10 + i and pattern i mark each packet, so a swapped or repeated one is noticed.
    for (uint8_t i = 0; i < 8; ++i)
        arrive(frame(0, 0, payload_of(static_cast<uint16_t>(10 + i), i)));
    bridge_->poll();
    EXPECT_FALSE(peer_.receive(50).has_value()) << "nothing before the stand-in's hello";
    hello();
    // Reads the packets numbered from up to but not including to, and checks number, length and
    // content of each.
    auto expect_packets = [&](uint16_t from, uint16_t to) {
        for (uint16_t seq = from; seq < to; ++seq) {
            std::optional<Msg> g = parse(peer_.receive());
            ASSERT_TRUE(g.has_value()) << seq;
            EXPECT_EQ(g->kind, 'G');
            EXPECT_EQ(g->num, seq);
            EXPECT_EQ(g->f2, 1) << "station 0 is the console player's node";
            EXPECT_EQ(g->f3, 10 + seq);
            EXPECT_EQ(g->data,
                      payload_of(static_cast<uint16_t>(10 + seq), static_cast<uint8_t>(seq)));
        }
    };
    // Six packets may be under way unacknowledged, so 0 to 5 come and 6 and 7 wait in the ring.
    expect_packets(0, 6);
    EXPECT_FALSE(peer_.receive(50).has_value()) << "the window is full";
    // Acknowledging with 4 means that packets 0 to 3 were taken. The window then reaches to 10,
    // enough for the two that wait.
    peer_.send(bridge_->port(), message('K', 4, 0, 0, 0, 0));
    bridge_->poll();
    expect_packets(6, 8);
    // A late acknowledgement does not open the window again.
    peer_.send(bridge_->port(), message('K', 2, 0, 0, 0, 0));
    bridge_->poll();
    arrive(frame(0, 0, payload_of(1)));
    arrive(frame(0, 0, payload_of(1)));
    arrive(frame(0, 0, payload_of(1)));
    bridge_->poll();
    int more = 0;
    while (peer_.receive(50)) ++more;
    // Eight were sent and four taken, so four are under way and two of the three new ones fit. Had
    // the late 2 replaced the 4, six would count as under way and none would come.
    EXPECT_EQ(more, 2) << "four taken of eight: room for two";
}

TEST_F(NetBridgeTest, ALongPacketComesInPieces) {
    driver(false);
    start();
    hello();
    // 1800 bytes go out as 1024 and 776.
    Bytes data = payload_of(1800, 3);
    arrive(frame(1, 4, data));
    bridge_->poll();
    std::optional<Msg> a = parse(peer_.receive());
    std::optional<Msg> b = parse(peer_.receive());
    ASSERT_TRUE(a && b);
    // Both pieces carry the packet's number and are told apart by their offsets.
    EXPECT_EQ(a->num, b->num);
    EXPECT_EQ(a->f2, 5) << "station 4 is remote 5";
    EXPECT_EQ(a->f3, 1800);
    EXPECT_EQ(b->off, 1024);
    Bytes whole = a->data;
    whole.insert(whole.end(), b->data.begin(), b->data.end());
    EXPECT_EQ(whole, data);
}

TEST_F(NetBridgeTest, OnlyTheRegisteredEmulatorIsHeard) {
    driver(false);
    start();
    // A second peer with its own socket, so the bridge sees another sender address than the
    // registered one.
    udptest::Peer stranger;
    stranger.send(bridge_->port(), udptest::registration());
    stranger.send(bridge_->port(), message('S', 0, 1, 2, 4, 0, payload_of(4)));
    stranger.send(bridge_->port(), message('H', 0, 0, 0, 0, 0));
    bridge_->poll();
    EXPECT_FALSE(stranger.receive(50).has_value()) << "no answer, not even to its registration";
    // The stranger's registration did not take the emulator's place.
    peer_.send(bridge_->port(), udptest::registration());
    bridge_->poll();
    EXPECT_TRUE(peer_.receive().has_value()) << "the emulator may ask again";
    EXPECT_TRUE(sent().empty()) << "nothing of it reached the driver";
    // The stranger's three datagrams: its registration, the send and the hello.
    EXPECT_EQ(bridge_->counts().bad, 3u);
    // Short and unknown messages of the emulator itself do nothing either.
    peer_.send(bridge_->port(), Bytes(35, 0));
    peer_.send(bridge_->port(), message('Z', 0, 1, 2, 4, 0));
    bridge_->poll();
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(peer_.receive(50).has_value());
}

TEST_F(NetBridgeTest, PrepareRunsTheStandInInFrontOfTheGame) {
    driver(true);
    pc::DosboxRun run;
    run.args = {"DOOMT", "J", "-net", std::to_string(linear_)};
    pc::net_bridge_prepare(*machine_, run);
    EXPECT_EQ(run.args, (std::vector<std::string>{"DOOMT", "J"})) << "the stand-in gives its own";
    // Checked first because the subtraction below would wrap around on a shorter string.
    ASSERT_GE(run.launcher.size(), 12u);
    EXPECT_EQ(run.launcher.substr(run.launcher.size() - 12), "NETRELAI.COM");
    ASSERT_TRUE(run.ipx_tunnel.has_value()) << "the emulator's IPX toward the bridge";
    EXPECT_NE(run.ipx_tunnel->host_port, 0) << "a port of the bridge's own";
    EXPECT_TRUE(static_cast<bool>(run.ipx_tunnel->adopt));
    EXPECT_TRUE(static_cast<bool>(run.serve));

    // Anything else is left alone.
    const std::vector<std::vector<std::string>> others = {
        {"DOOMT", "-net", std::to_string(linear_ + 2)},  // no driver's block there
        {"DOOMT", "-net", "12x"},
        {"DOOMT", "-net"},
        {"DOOMT", "-net", std::to_string(linear_), "-extra"},
    };
    // An address with no valid head, a number with trailing letters, a missing number and a -net
    // that is not last. In each case the arguments stay as they were and no launcher, tunnel or
    // service is set up.
    for (const auto& args : others) {
        pc::DosboxRun plain;
        plain.args = args;
        pc::net_bridge_prepare(*machine_, plain);
        EXPECT_EQ(plain.args, args);
        EXPECT_TRUE(plain.launcher.empty());
        EXPECT_FALSE(plain.ipx_tunnel.has_value());
        EXPECT_FALSE(static_cast<bool>(plain.serve));
    }
}

}  // namespace
