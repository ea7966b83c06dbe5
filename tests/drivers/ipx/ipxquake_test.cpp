// The dispatcher of ipxquake: its socket table, socket-prefixed frames, and
// station 0's deferred delivery.
#include "drivers/ipx/ipxquake.h"

#include "pc/keyboard.h"
#include "tests/drivers/ipx_fixture.h"

namespace {

using namespace ipxtest;
using opxtest::frame;
using opxtest::payload_of;

// Not 0, because station 0 defers delivery: at station 2 a fed frame reaches its ECB before feed
// returns, so these tests can check the ECB straight away.
constexpr uint8_t kStation = 2;

// Tests call the dispatcher through interrupt 7Ah and hand it line bytes with feed. Its socket
// table and station number outlive a fixture object, so SetUp resets both before each test. In the
// frames built here, the first argument of frame is the destination station (15 reaches all of
// them) and the second is the sender.
class Quake : public IpxTest {
  protected:
    void SetUp() override {
        IpxTest::SetUp();
        reset_ipxquake();
        set_ipx_station(kStation);
    }
    // Returns the socket from DX, which is how the caller learns a dynamic number when it asked
    // for 0. AX carries the status: 0 when the socket is open, FEh when the table is full.
    static uint16_t open(uint16_t dx, uint16_t* ax = nullptr) {
        dos::Regs r{};
        r.bx = IPX_OPEN_SOCKET;
        r.dx = dx;
        dos::int86(0x7A, r);
        if (ax != nullptr) *ax = r.ax;
        return r.dx;
    }
    // A packet as the other station's ipxquake sends it: sockets, then data.
    static Bytes packet(uint16_t to, uint16_t from, const Bytes& data) {
        // Both numbers go low byte first, the destination before the source: 5678h from 1234h
        // starts the payload with 78 56 34 12.
        Bytes p = {static_cast<uint8_t>(to & 0xFF), static_cast<uint8_t>(to >> 8),
                   static_cast<uint8_t>(from & 0xFF), static_cast<uint8_t>(from >> 8)};
        p.insert(p.end(), data.begin(), data.end());
        return p;
    }
};

TEST_F(Quake, OpenGivesDynamicSocketsAndFillsTheTable) {
    EXPECT_EQ(open(0), 0x4949);
    EXPECT_EQ(open(0), 0x494A);
    uint16_t ax = 1;
    EXPECT_EQ(open(0x9065, &ax), 0x9065);
    EXPECT_EQ(ax, 0);
    EXPECT_EQ(open(0x9065, &ax), 0x9065) << "an open socket opens again";
    EXPECT_EQ(ax, 0);
    // Two dynamic sockets, 9065h and these seven make ten. The second open of 9065h must not use
    // an entry of its own, or socket 7 would find no room.
    for (uint16_t s = 1; s <= 7; ++s) open(s);
    EXPECT_GE(idx_socket(7), 0);
    open(0x0100, &ax);
    EXPECT_EQ(ax, 0xFE) << "ten sockets fill the table";
    EXPECT_LT(idx_socket(0x0100), 0);

    // Closing one socket must free its entry: the number refused just above is then accepted.
    dos::Regs r{};
    r.bx = IPX_CLOSE_SOCKET;
    r.dx = 0x494A;
    dos::int86(0x7A, r);
    EXPECT_LT(idx_socket(0x494A), 0);
    EXPECT_EQ(open(0x0100, &ax), 0x0100);
    EXPECT_EQ(ax, 0);
}

TEST_F(Quake, ListenOnASocketNotOpenIsRefused) {
    Ecb e = make_ecb(0x1234, {60});
    // Cleared by hand, so that the 0 read after the refusal shows that a refused listen leaves the
    // field alone.
    e.bytes()[ECB_INUSE] = 0;
    EXPECT_EQ(call(IPX_LISTEN, &e), 0xFF);
    EXPECT_EQ(e.inuse(), 0);
    Ecb zero = make_ecb(0, {60});
    EXPECT_EQ(call(IPX_LISTEN, &zero), 0xFF) << "socket 0 is no socket";
    open(0x1234);
    EXPECT_EQ(call(IPX_LISTEN, &e), 0);
    EXPECT_EQ(e.inuse(), ECB_LISTENING);
    // An accepted listen already fills in the header's source with the local network (4 bytes) and
    // node (6 bytes), before a packet arrives.
    const uint8_t* a = local_inet_adr();
    EXPECT_EQ(e.header_bytes(IPXH_SOURCE, 10), Bytes(a, a + 10));
}

TEST_F(Quake, SendPrefixesTheSockets) {
    // The fragment holds 30 bytes of header and 6 of data. The header itself does not travel: the
    // payload is the two sockets and the data, 10 bytes. Socket 1234h is not opened first, as
    // sending does not require it.
    Ecb e = make_ecb(0x1234, {30 + 6});
    uint8_t* h = e.header();
    // A node of six FFh bytes is the broadcast address, which the driver turns into destination
    // station 15.
    std::memset(h + IPXH_DEST + IPXADR_NODE, 0xFF, 6);
    le::put16(h + IPXH_DEST + IPXADR_SOCKET, 0x5678);
    for (int i = 0; i < 6; ++i) h[30 + i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(call(IPX_SEND_PACKET, &e), 0);
    EXPECT_EQ(e.inuse(), 0);
    EXPECT_EQ(e.cc(), 0);
    Bytes f =
        frame(15, kStation, packet(0x5678, 0x1234, Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
    f[0] = OPX_SFANION0;
    f[1] = OPX_SFANION1;
    EXPECT_EQ(g_sent, f) << opxtest::hex(g_sent);
}

TEST_F(Quake, ReceivedPacketNamesBothSockets) {
    open(0x5678);
    Ecb e = make_ecb(0x5678, {30 + 10});
    call(IPX_LISTEN, &e);
    feed(frame(kStation, 5, packet(0x5678, 0x1234, payload_of(10))));
    ASSERT_EQ(e.inuse(), 0);
    EXPECT_EQ(e.cc(), 0);
    EXPECT_EQ(le::get16(e.header() + IPXH_DEST + IPXADR_SOCKET), 0x5678);
    EXPECT_EQ(le::get16(e.header() + IPXH_SOURCE + IPXADR_SOCKET), 0x1234);
    // Here n counts the sockets too: 4 + 10 data bytes = 14, and 14 + 26 = 40, the 30-byte header
    // plus the data.
    EXPECT_EQ(e.header_bytes(IPXH_LENGTH, 2), (Bytes{0, 40})) << "n + 26, high byte first";
    EXPECT_EQ(e.header_bytes(30, 10), payload_of(10));
    const uint8_t* a = local_inet_adr();
    EXPECT_EQ(e.header_bytes(IPXH_DEST, 10), Bytes(a, a + 10));
    // A node address differs between stations only in its last byte, the station number. The
    // expected sender is therefore the local node with 5 put there.
    Bytes source(a + 4, a + 10);
    source[5] = 5;
    EXPECT_EQ(e.header_bytes(IPXH_SOURCE + IPXADR_NODE, 6), source);
    EXPECT_EQ(Bytes(e.bytes() + ECB_IMMEDADDR, e.bytes() + ECB_IMMEDADDR + 6), source);
}

TEST_F(Quake, BroadcastHasNoNetworkAndEveryNode) {
    open(0x5678);
    Ecb e = make_ecb(0x5678, {30 + 4});
    call(IPX_LISTEN, &e);
    feed(frame(15, 0, packet(0x5678, 0x1234, payload_of(4))));
    ASSERT_EQ(e.inuse(), 0);
    // Four zero bytes of network, six FFh of node, then socket 5678h low byte first, unlike the
    // length field.
    Bytes dest = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56};
    EXPECT_EQ(e.header_bytes(IPXH_DEST, 12), dest);
}

TEST_F(Quake, FramesThatCannotBeDeliveredAreDropped) {
    open(0x5678);
    Ecb e = make_ecb(0x5678, {30 + 10});
    call(IPX_LISTEN, &e);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes bad_sum = frame(kStation, 1, packet(0x5678, 1, payload_of(4)));
    bad_sum.back() ^= 0x40;
    // Sizes sit just past their limits: 11 data bytes for the 10 left after the header, 3 payload
    // bytes where the sockets need 4, and 2045 + 4 = 2049 against 2048.
    const Case cases[] = {
        {"data larger than the first fragment",
         frame(kStation, 1, packet(0x5678, 1, payload_of(11)))},
        {"a socket not open", frame(kStation, 1, packet(0x5679, 1, payload_of(4)))},
        {"a bad data sum", bad_sum},
        {"no room for the sockets", frame(kStation, 1, Bytes{0x78, 0x56, 0x01})},
        {"more than 2048 payload bytes", frame(kStation, 1, packet(0x5678, 1, payload_of(2045)))},
    };
    // One ECB serves all the cases, so each dropped frame must leave it listening and the receiver
    // ready for the start of the next frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        feed(c.bytes);
        EXPECT_EQ(e.inuse(), ECB_LISTENING) << "the ECB stays armed";
    }
    feed(frame(kStation, 1, packet(0x5678, 1, payload_of(10))));
    EXPECT_EQ(e.inuse(), 0) << "an exact fit is delivered";
}

// An ECB whose first fragment cannot hold the IPX header takes no frame, and
// the ECBs listed after it get theirs.
TEST_F(Quake, AnEcbTooShortForTheHeaderIsPassedOver) {
    // 29 is one byte short of the 30-byte header. The 60-byte second fragment does not help, since
    // the header has to fit in the first.
    const uint16_t shorts[] = {0, 1, 29};
    for (uint16_t first : shorts) {
        SCOPED_TRACE(first);
        // The short ECB is never completed, so without a reset it would still be listed as
        // listening in the next round, after its memory has gone out of scope.
        reset_ipxquake();
        set_ipx_station(kStation);
        open(0x5678);
        Ecb small = make_ecb(0x5678, {first, 60});
        Ecb good = make_ecb(0x5678, {30 + 10});
        call(IPX_LISTEN, &small);
        call(IPX_LISTEN, &good);
        feed(frame(kStation, 1, packet(0x5678, 1, payload_of(10))));
        EXPECT_EQ(small.inuse(), ECB_LISTENING);
        ASSERT_EQ(good.inuse(), 0);
        EXPECT_EQ(good.header_bytes(30, 10), payload_of(10));
    }
}

TEST_F(Quake, LineErrorsAreSkipped) {
    open(0x5678);
    Ecb e = make_ecb(0x5678, {60});
    call(IPX_LISTEN, &e);
    Bytes f = frame(kStation, 1, packet(0x5678, 1, payload_of(8)));
    for (size_t i = 0; i < f.size(); ++i) {
        // A value above FFh reports a line error instead of a byte. Slipped in between two bytes
        // of the frame, it must neither be stored nor shift what follows.
        if (i == 9) recv_byte(0x0400);
        recv_byte(f[i]);
    }
    EXPECT_EQ(e.inuse(), 0);
}

TEST_F(Quake, LocalTargetCopiesTheNode) {
    Ecb req = make_ecb(0, {40});
    Ecb reply = make_ecb(0, {40});
    // Numbered bytes show which part is copied: 1 to 4 are the network, 5 to 10 the node, 11 and
    // 12 the socket.
    for (int i = 0; i < 12; ++i) req.bytes()[i] = static_cast<uint8_t>(i + 1);
    dos::Regs r{};
    r.bx = IPX_GET_LOCAL_TARGET;
    r.es = req.at.seg;
    r.si = req.at.off;
    // SI and DI share ES, so the reply's offset is rebased on the request's segment: a reply 3
    // paragraphs higher at the same offset gets 3 * 16 = 48 more.
    r.di = static_cast<uint16_t>(reply.at.off +
                                 static_cast<uint16_t>((reply.at.seg - req.at.seg) * 16));
    dos::int86(0x7A, r);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.cx, 1000);
    EXPECT_EQ(Bytes(reply.bytes(), reply.bytes() + 6), (Bytes{5, 6, 7, 8, 9, 10}));
}

TEST_F(Quake, IntervalMarkerAndEventsSucceedWithNoService) {
    for (uint16_t f : {0x05, 0x06, 0x07, 0x08, 0x08, 0x0B, 0x100}) {
        dos::Regs r{};
        // Nonzero beforehand, so that a 0 afterwards must come from the call.
        r.ax = 0x2222;
        r.bx = f;
        dos::int86(0x7A, r);
        EXPECT_EQ(r.ax, 0) << f;
    }
}

// Station 0 only stores received bytes in the ring; IPX_RELINQUISH takes frames out, and only
// while each open socket has a listening ECB. The station is set after the base SetUp, which would
// otherwise leave it at 2.
class QuakeServer : public Quake {
  protected:
    void SetUp() override {
        Quake::SetUp();
        set_ipx_station(0);
    }
};

TEST_F(QuakeServer, FramesWaitInTheRingUntilEverySocketListensAndTheGameYields) {
    open(0x1111);
    open(0x2222);
    Ecb a = make_ecb(0x1111, {60});
    Ecb b1 = make_ecb(0x2222, {60});
    call(IPX_LISTEN, &a);
    // The second argument of payload_of makes the two payloads differ, so the test can tell that
    // the frames come out in order of arrival.
    Bytes one = frame(0, 3, packet(0x1111, 9, payload_of(5, 1)));
    Bytes two = frame(0, 3, packet(0x1111, 9, payload_of(5, 2)));
    feed(opxtest::cat({one, two}));
    EXPECT_EQ(rx_count(), one.size() + two.size());
    EXPECT_EQ(a.inuse(), ECB_LISTENING) << "nothing is delivered from the interrupt";

    call(IPX_RELINQUISH);
    EXPECT_EQ(a.inuse(), ECB_LISTENING) << "socket 2222h has no listening ECB";
    EXPECT_EQ(rx_count(), one.size() + two.size());

    call(IPX_LISTEN, &b1);
    call(IPX_RELINQUISH);
    EXPECT_EQ(a.inuse(), 0);
    EXPECT_EQ(a.header_bytes(30, 5), payload_of(5, 1));
    EXPECT_EQ(rx_count(), two.size()) << "socket 1111h listens no more: the second frame waits";

    // Socket 2222h is still listening, as no frame was for it, so rearming 1111h alone lets the
    // second frame through.
    call(IPX_LISTEN, &a);
    call(IPX_RELINQUISH);
    EXPECT_EQ(a.inuse(), 0);
    EXPECT_EQ(a.header_bytes(30, 5), payload_of(5, 2));
    EXPECT_EQ(rx_count(), 0);
}

TEST_F(QuakeServer, TheRingHoldsAtMost4095Bytes) {
    // Nothing empties the ring meanwhile: it keeps 4095 bytes and drops the other 905. The line
    // error that follows must not change the count either.
    for (int i = 0; i < 5000; ++i) recv_byte(0x55);
    EXPECT_EQ(rx_count(), BUFRX_SIZE - 1);
    recv_byte(0x0200);
    EXPECT_EQ(rx_count(), BUFRX_SIZE - 1);
}

TEST_F(QuakeServer, SetupOnStationZeroDoesNotWait) {
    open(0x1111);
    EXPECT_EQ(Setup_ipxdriver(), 1);
    EXPECT_LT(idx_socket(0x1111), 0) << "the table is emptied before the game";
}

TEST_F(Quake, SetupEndsOnEscape) {
    // Queued before the call, because a station other than 0 waits in Setup_ipxdriver and this key
    // is what ends the wait, with result 0.
    machine_->keyboard().push(0x01, 27);
    EXPECT_EQ(Setup_ipxdriver(), 0);
    EXPECT_LT(idx_socket(QUAKE_SERVER_SOCKET), 0) << "its socket is closed again";
}

}  // namespace
