// The dispatcher of ipxlink and ipxwar2: the entry, the functions, the frames
// a send makes and the ECBs a frame fills.
#include "drivers/ipx/jeuipx.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/ipx/war2ver.h"
#include "pc/multiplex.h"
#include "tests/drivers/ipx_fixture.h"

namespace {

using namespace ipxtest;
using opxtest::frame;
using opxtest::payload_of;

// Calls the IPX dispatcher as a game would, through its interrupts and with ECBs in the machine's
// memory. It checks both directions: what a send puts on the line, collected in g_sent, and what
// bytes fed in as if received leave in a listening ECB. Station, socket and ECB list outlive a
// call, so the fixture resets the driver and sets the station before a test body runs. The ipxwar2
// tests repeat this with their own variant and a game version. The last tests write a WAR2.EXE and
// check the version read from it.
constexpr uint8_t kNet[4] = {0x61, 0x19, 0x06, 0x12};
constexpr uint8_t kStation = 3;

// Runs the ipxlink variant as station 3. The station is set after the reset, so a test starts from
// the same state whatever the one before it left.
class Jeuipx : public IpxTest {
  protected:
    void SetUp() override {
        IpxTest::SetUp();
        reset_jeuipx(IPXVARIANT::link);
        set_ipx_station(kStation);
    }
    // The frame as the sender puts it on the line: sfanion in front.
    static Bytes sent_frame(uint8_t dest, const Bytes& payload) {
        // frame() gives the form a receiver is fed; the sent form differs from it in the first two
        // bytes.
        Bytes f = frame(dest, kStation, payload);
        f[0] = OPX_SFANION0;
        f[1] = OPX_SFANION1;
        return f;
    }
    static Bytes own_address() {
        // Read afresh at each call, since the socket part changes with IPX_OPEN_SOCKET. The twelve
        // bytes are network (4), node (6, the last one being the station) and socket (2).
        const uint8_t* a = local_inet_adr();
        return Bytes(a, a + IPXADR_SIZE);
    }
};

// Function 7A00h of interrupt 2Fh answers AL = FFh with the far entry in ES:DI. Other programs
// share this interrupt, so a call that is not the driver's must reach the previous handler with
// its registers unchanged.
TEST_F(Jeuipx, PresenceQueryGivesTheFarEntryOtherCallsPassOn) {
    machine_->multiplex().set_answer(0x1600, 0x0004);
    dos::Regs r{};
    r.ax = 0x7A00;
    dos::int86(0x2F, r);
    EXPECT_EQ(r.ax, 0x7AFF);
    EXPECT_TRUE(machine_->cpu().has_code(dos::FarPtr{r.es, r.di}));

    // The entry it gives is the dispatcher, and the game's DS comes back.
    Ecb e = make_ecb(0, {40});
    dos::Regs c{};
    c.bx = IPX_GET_INTERNET_ADDRESS;
    c.es = e.at.seg;
    c.si = e.at.off;
    c.ds = 0x1234;
    dos::call_far(dos::FarPtr{r.es, r.di}, c);
    EXPECT_EQ(c.ds, 0x1234);
    const Bytes own = own_address();
    // Ten bytes are the network and the node; the socket is not part of this answer.
    EXPECT_EQ(Bytes(e.bytes(), e.bytes() + 10), Bytes(own.begin(), own.begin() + 10));

    dos::Regs other{};
    other.ax = 0x7A01;
    other.bx = 0x5555;
    dos::int86(0x2F, other);
    EXPECT_EQ(other.ax, 0x7A01);
    EXPECT_EQ(other.bx, 0x5555);

    dos::Regs windows{};
    windows.ax = 0x1600;
    dos::int86(0x2F, windows);
    EXPECT_EQ(windows.ax, 0x0004) << "the previous handler answers";

    uninstall_IPX();
    dos::Regs gone{};
    gone.ax = 0x7A00;
    dos::int86(0x2F, gone);
    EXPECT_EQ(gone.ax, 0x7A00) << "no IPX once the vectors are back";
    // Puts the interface back as the test found it.
    install_IPX();
}

TEST_F(Jeuipx, InternetAddressIsTheDriversWithTheStationLast) {
    Ecb e = make_ecb(0, {40});
    dos::Regs r{};
    r.bx = IPX_GET_INTERNET_ADDRESS;
    r.es = e.at.seg;
    r.si = e.at.off;
    // The eleventh byte must still be AAh after the call: the driver writes ten bytes, and a game
    // may keep other data right behind them.
    std::memset(e.bytes(), 0xAA, 12);
    dos::int86(0x7A, r);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(Bytes(e.bytes(), e.bytes() + 11),
              (Bytes{0x61, 0x19, 0x06, 0x12, 0x04, 0x09, 0x5E, 0x1A, 0x04, kStation, 0xAA}));
}

TEST_F(Jeuipx, OpenSocketGivesTheSocketAndForgetsTheListeners) {
    struct Case {
        uint16_t dx;
        uint16_t socket;
    };
    // DX = 0 leaves the choice to the driver, which gives 4949h; the other values come back as
    // asked. The socket also becomes the last two bytes of the driver's address, low byte first.
    for (Case c : {Case{0, 0x4949}, Case{0x1234, 0x1234}, Case{0x9065, 0x9065}}) {
        dos::Regs r{};
        r.bx = IPX_OPEN_SOCKET;
        r.dx = c.dx;
        dos::int86(0x7A, r);
        EXPECT_EQ(r.dx, c.socket);
        EXPECT_EQ(r.ax, 0);
        EXPECT_EQ(le::get16(local_inet_adr() + IPXADR_SOCKET), c.socket);
    }
    Ecb e = make_ecb(0x4949, {60});
    call(IPX_LISTEN, &e);
    EXPECT_EQ(nb_ecb(), 1);
    // Opening a socket empties the list but does not touch the ECB, whose in-use byte still says
    // listening. That the next frame leaves it so shows the driver no longer knows it.
    call(IPX_OPEN_SOCKET, nullptr, 0);
    EXPECT_EQ(nb_ecb(), 0);
    feed(frame(kStation, 1, payload_of(10)));
    EXPECT_EQ(e.inuse(), ECB_LISTENING) << "a forgotten ECB gets nothing";
}

TEST_F(Jeuipx, ListenRegistersOnceCopiesTheAddressAndArms) {
    call(IPX_OPEN_SOCKET, nullptr, 0x4545);
    Ecb e = make_ecb(0x4545, {60});
    // The filler covers header and data alike, so the two addresses written by the listen call
    // stand out from the bytes it must leave.
    std::memset(e.header(), 0x77, 60);
    EXPECT_EQ(call(IPX_LISTEN, &e), 0);
    EXPECT_EQ(call(IPX_LISTEN, &e), 0);
    EXPECT_EQ(nb_ecb(), 1) << "the same ECB twice is one entry";
    EXPECT_EQ(e.inuse(), ECB_LISTENING);
    EXPECT_EQ(e.header_bytes(IPXH_DEST, 12), own_address());
    EXPECT_EQ(e.header_bytes(IPXH_SOURCE, 12), own_address());
    EXPECT_EQ(e.header()[30], 0x77) << "ipxlink leaves the data as they were";
}

// The frame carries the fragments joined in order, without the 30 bytes of IPX header. For {34,
// 100, 7} the length field says 141 and the payload is 4 + 100 + 7 = 111 bytes. The station comes
// from the node's last byte: 12h gives 2, and the all-FFh node gives 15, the number for every
// station.
TEST_F(Jeuipx, SendGathersTheFragmentsIntoOneFrame) {
    struct Case {
        const char* what;
        uint8_t last_node;
        std::vector<uint16_t> sizes;
        uint8_t dest;
    };
    const Case cases[] = {
        {"one fragment to station 2", 0x02, {30 + 20}, 2},
        {"node FF FF FF FF FF FF is every station", 0xFF, {30 + 5}, 15},
        {"station 0x12 keeps its low 4 bits", 0x12, {30 + 1}, 2},
        {"header alone", 0x01, {30}, 1},
        {"three fragments", 0x04, {34, 100, 7}, 4},
        {"an empty fragment between", 0x05, {40, 0, 9}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_sent.clear();
        Ecb e;
        // The sizes are spelled out because make_ecb is given a braced list. A case with a count
        // other than 1 or 3 would run on an empty Ecb.
        if (c.sizes.size() == 1) e = make_ecb(0x4949, {c.sizes[0]});
        if (c.sizes.size() == 3) e = make_ecb(0x4949, {c.sizes[0], c.sizes[1], c.sizes[2]});
        Bytes payload;
        uint16_t total = 0;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            total = static_cast<uint16_t>(total + c.sizes[i]);
            for (uint16_t k = 0; k < c.sizes[i]; ++k)
                e.frag(i)[k] = static_cast<uint8_t>(k * 7 + i);
            for (uint16_t k = i == 0 ? 30 : 0; k < c.sizes[i]; ++k) payload.push_back(e.frag(i)[k]);
        }
        // The node lies in the 30 header bytes that stay off the line, so it can be written after
        // the payload is gathered. The five 09h bytes differ from the driver's own node: a station
        // is recognised by the last byte alone.
        uint8_t* node = e.header() + IPXH_DEST + IPXADR_NODE;
        std::memset(node, c.last_node == 0xFF ? 0xFF : 0x09, 5);
        node[5] = c.last_node;
        EXPECT_EQ(call(IPX_SEND_PACKET, &e), 0);
        EXPECT_EQ(le::get16(e.header() + IPXH_LENGTH), total) << "x86 order, all the fragments";
        EXPECT_EQ(g_sent, sent_frame(c.dest, payload)) << opxtest::hex(g_sent);
        // The send is over when the call returns, so the ECB can be used again without waiting.
        EXPECT_EQ(e.inuse(), 0);
        EXPECT_EQ(e.cc(), 0);
    }
}

TEST_F(Jeuipx, ReceivedFrameFillsTheHeaderAndCompletes) {
    struct Case {
        const char* what;
        uint8_t dest;
        uint8_t source;
        Bytes dest_node;
    };
    const Bytes own = own_address();
    const Bytes own_node(own.begin() + 4, own.begin() + 10);
    const Case cases[] = {
        {"to this station", kStation, 1, own_node},
        {"broadcast", 15, 7, Bytes(6, 0xFF)},
    };
    call(IPX_OPEN_SOCKET, nullptr, 0x4949);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ecb e = make_ecb(0x4949, {30 + 64});
        e.header()[IPXH_TYPE] = 0x33;
        call(IPX_LISTEN, &e);
        // A game's header may say anything of the network: the driver's is put back.
        std::memset(e.header() + IPXH_DEST, 0x55, 4);
        Bytes data = payload_of(64, 9);
        feed(frame(c.dest, c.source, data));
        EXPECT_EQ(e.inuse(), 0);
        EXPECT_EQ(e.cc(), 0);
        EXPECT_EQ(e.header_bytes(IPXH_LENGTH, 2), (Bytes{0, 94})) << "n + 30, high byte first";
        EXPECT_EQ(e.header()[IPXH_TYPE], 0x33) << "the type is the buffer's";
        EXPECT_EQ(e.header_bytes(IPXH_DEST, 4), Bytes(kNet, kNet + 4));
        EXPECT_EQ(e.header_bytes(IPXH_DEST + IPXADR_NODE, 6), c.dest_node);
        Bytes source_node = own_node;
        // The source node is the receiver's own with the last byte replaced: a frame from station
        // 1 gives 04 09 5E 1A 04 01.
        source_node[5] = c.source;
        EXPECT_EQ(e.header_bytes(IPXH_SOURCE + IPXADR_NODE, 6), source_node)
            << "the receiver's own node, ending in the sender's station";
        EXPECT_EQ(e.header_bytes(IPXH_SOURCE + IPXADR_SOCKET, 2), (Bytes{0x49, 0x49}));
        EXPECT_EQ(e.header_bytes(30, 64), data);
    }
}

TEST_F(Jeuipx, FramesGoToTheListenersInTheOrderOfHandOver) {
    Ecb a = make_ecb(0x4949, {60});
    Ecb b = make_ecb(0x4949, {60});
    // Handed over as b then a, the reverse of their creation, so that the order of the calls
    // decides and not the place in memory.
    call(IPX_LISTEN, &b);
    call(IPX_LISTEN, &a);
    feed(frame(kStation, 1, payload_of(5, 1)));
    EXPECT_EQ(b.inuse(), 0);
    EXPECT_EQ(a.inuse(), ECB_LISTENING);
    // b is listed first: armed again, it takes the next frame before a.
    call(IPX_LISTEN, &b);
    feed(frame(kStation, 1, payload_of(5, 2)));
    EXPECT_EQ(b.inuse(), 0);
    EXPECT_EQ(b.header_bytes(30, 5), payload_of(5, 2));
    EXPECT_EQ(a.inuse(), ECB_LISTENING);
}

// An ECB whose first fragment cannot hold the IPX header takes no frame, and
// the ECBs listed after it get theirs.
TEST_F(Jeuipx, AnEcbTooShortForTheHeaderIsPassedOver) {
    // 29 is the largest size still too short for the 30 header bytes. The 60 bytes of the second
    // fragment do not help: the header must fit whole in the first.
    const uint16_t shorts[] = {0, 1, 29};
    for (uint16_t first : shorts) {
        SCOPED_TRACE(first);
        // The ECBs of the round before must be off the list, since its small one is still waiting
        // for a frame.
        reset_jeuipx(IPXVARIANT::link);
        Ecb small = make_ecb(0x4949, {first, 60});
        Ecb good = make_ecb(0x4949, {60});
        call(IPX_LISTEN, &small);
        call(IPX_LISTEN, &good);
        feed(frame(kStation, 1, payload_of(5, 1)));
        EXPECT_EQ(small.inuse(), ECB_LISTENING);
        EXPECT_EQ(good.inuse(), 0);
        EXPECT_EQ(good.header_bytes(30, 5), payload_of(5, 1));
    }
}

TEST_F(Jeuipx, AFailedFrameGivesTheEcbBackToListening) {
    Ecb e = make_ecb(0x4949, {30 + 8});
    call(IPX_LISTEN, &e);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes good = frame(kStation, 1, payload_of(8));
    Bytes bad_sum = good;
    // The frame ends with its data sum, so flipping a bit of the last byte spoils the sum and
    // leaves the data as they were.
    bad_sum.back() ^= 1;
    // The ECB has room for 38 - 30 = 8 bytes of data, so 9 must fail while the 8 of good fit. It
    // is handed over once for the whole test: a failure has to leave it armed without a new listen
    // call.
    Bytes too_big = frame(kStation, 1, payload_of(9));
    const Case cases[] = {{"bad data sum", bad_sum}, {"one byte more than the fragments", too_big}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        feed(c.bytes);
        EXPECT_EQ(e.inuse(), ECB_LISTENING);
    }
    // A line error in the middle of a frame.
    feed(Bytes(good.begin(), good.begin() + 12));
    // Twelve bytes are the marker, five header bytes and five of data. The ECB is already claimed
    // although the frame is not complete.
    EXPECT_EQ(e.inuse(), ECB_RECEIVING);
    recv_byte(0x0800);
    EXPECT_EQ(e.inuse(), ECB_LISTENING);
    feed(good);
    EXPECT_EQ(e.inuse(), 0) << "an exact fit is delivered";
}

TEST_F(Jeuipx, AFrameWithNobodyListeningIsLost) {
    Ecb e = make_ecb(0x4949, {60});
    // The two frames differ in their seed, so the last check tells a frame received after the
    // listen call from an old one kept back.
    feed(frame(kStation, 1, payload_of(10, 1)));
    call(IPX_LISTEN, &e);
    EXPECT_EQ(e.inuse(), ECB_LISTENING);
    feed(frame(kStation, 1, payload_of(10, 2)));
    EXPECT_EQ(e.inuse(), 0);
    EXPECT_EQ(e.header_bytes(30, 10), payload_of(10, 2));
}

TEST_F(Jeuipx, FunctionsNotServedSucceedAndTouchNothing) {
    Ecb e = make_ecb(0x4949, {60});
    // ES:SI and ES:DI both point at this filled ECB, so a write through either pair would show. AX
    // starts at 1111h, which makes the zero result the driver's own doing.
    std::memset(e.bytes(), 0x5A, ECB_FRAG);
    const Bytes before(e.bytes(), e.bytes() + ECB_FRAG);
    for (uint16_t f : {0x01, 0x02, 0x05, 0x06, 0x07, 0x08, 0x08, 0x0A, 0x0B, 0x5A, 0xFFFF}) {
        SCOPED_TRACE(f);
        dos::Regs r{};
        r.ax = 0x1111;
        r.bx = f;
        r.es = e.at.seg;
        r.si = e.at.off;
        r.di = e.at.off;
        dos::int86(0x7A, r);
        EXPECT_EQ(r.ax, 0);
        EXPECT_EQ(Bytes(e.bytes(), e.bytes() + ECB_FRAG), before);
    }
    EXPECT_EQ(g_sent, Bytes{});
}

TEST_F(Jeuipx, PointersPastTheFirstMegabyteAreLeftAlone) {
    // FFFF:FFF0 is linear address 10FFE0h, beyond the 100000h bytes of the first megabyte, so the
    // ECB must not enter the list.
    dos::Regs r{};
    r.bx = IPX_LISTEN;
    r.es = 0xFFFF;
    r.si = 0xFFF0;
    dos::int86(0x7A, r);
    EXPECT_EQ(nb_ecb(), 0);
    // A fragment that would run past the end is not read.
    Ecb e = make_ecb(0x4949, {60});
    // A fragment descriptor starts with the offset, then the segment. Nothing is sent, yet the ECB
    // is given back with in-use 0, so a game that waits on it does not hang.
    le::put16(e.bytes() + ECB_FRAG, 0xFFF0);
    le::put16(e.bytes() + ECB_FRAG + 2, 0xFFFF);
    call(IPX_SEND_PACKET, &e);
    EXPECT_EQ(g_sent, Bytes{});
    EXPECT_EQ(e.inuse(), 0);
}

// SetUp has left the ipxlink variant in place, so a test calls start() before it makes an IPX
// call. The reset takes the game version, and the station is set again after it.
class Jeuwar2 : public Jeuipx {
  protected:
    void start(uint16_t version) {
        reset_jeuipx(IPXVARIANT::war2, version);
        set_ipx_station(kStation);
    }
};

TEST_F(Jeuwar2, ListenZeroFillsTheData) {
    start(0);
    Ecb e = make_ecb(0x4949, {100});
    std::memset(e.header(), 0x77, 100);
    call(IPX_LISTEN, &e);
    EXPECT_EQ(e.header_bytes(30, 70), Bytes(70, 0));
    EXPECT_EQ(e.header_bytes(IPXH_DEST, 12), own_address());
}

// Except for version 2, the length is the offset of the last non-zero byte plus two, held to the
// fragment's size: 59 gives 61, 98 gives 100, and 99 gives 100 instead of 101. With no such byte
// the fragment goes whole.
TEST_F(Jeuwar2, SendLengthFollowsTheVersion) {
    struct Case {
        const char* what;
        uint16_t version;
        int last_nonzero;  // -1: all zero from offset 29
        uint16_t length;
    };
    const Case cases[] = {
        {"byte 59 the last non-zero", 0, 59, 61},
        {"last byte non-zero", 0, 99, 100},
        {"second to last", 0, 98, 100},
        {"only the header's last byte", 0, 29, 31},
        {"all zero", 0, -1, 100},
        {"retail 1.2 sends it whole", 2, 59, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.version);
        g_sent.clear();
        Ecb e = make_ecb(0x4949, {100, 50});
        std::memset(e.header(), 0, 100);
        // Offsets 0 to 28 are non-zero, yet the all-zero case expects 100 and not 30: the search
        // for the last byte must not go below offset 29.
        for (int i = 0; i < 29; ++i) e.header()[i] = 0x11;
        e.header()[IPXH_DEST + IPXADR_NODE + 5] = 1;
        if (c.last_nonzero >= 0) e.header()[c.last_nonzero] = 0x42;
        // These 99h bytes would show in the frame if the second fragment were gathered, as ipxlink
        // does.
        std::memset(e.frag(1), 0x99, 50);
        call(IPX_SEND_PACKET, &e);
        EXPECT_EQ(le::get16(e.header() + IPXH_LENGTH), c.length);
        Bytes payload(e.header() + 30, e.header() + c.length);
        EXPECT_EQ(g_sent, sent_frame(1, payload)) << "the first fragment only";
    }
}

TEST_F(Jeuwar2, ReceptionFillsTheWholeAddressAndTheImmediateAddress) {
    start(0);
    Ecb e = make_ecb(0x4949, {30 + 20});
    call(IPX_LISTEN, &e);
    // Spoils both addresses after the listen call has filled them, so the values checked below
    // must come from the reception.
    std::memset(e.header() + IPXH_DEST, 0x55, 24);
    // Unlike ipxlink, which keeps the buffer's type, this variant must replace the 33h with 4.
    e.header()[IPXH_TYPE] = 0x33;
    feed(frame(15, 6, payload_of(20)));
    ASSERT_EQ(e.inuse(), 0);
    Bytes source = own_address();
    source[9] = 6;
    EXPECT_EQ(e.header_bytes(IPXH_SOURCE, 12), source);
    EXPECT_EQ(Bytes(e.bytes() + ECB_IMMEDADDR, e.bytes() + ECB_IMMEDADDR + 6),
              Bytes(source.begin() + 4, source.begin() + 10));
    EXPECT_EQ(e.header()[IPXH_TC], 0);
    EXPECT_EQ(e.header()[IPXH_TYPE], 4);
    Bytes dest = own_address();
    std::fill(dest.begin() + 4, dest.begin() + 10, 0xFF);
    EXPECT_EQ(e.header_bytes(IPXH_DEST, 12), dest);
}

// The buffer keeps its bytes from step to step: all zero gives the full 40, offset 35 gives 35 + 2
// = 37, and offset 39 would give 41 but is held to 40.
TEST(War2Trim, StandaloneLengths) {
    uint8_t f[40] = {};
    EXPECT_EQ(war2_trimmed_length(f, 40), 40);
    f[35] = 1;
    EXPECT_EQ(war2_trimmed_length(f, 40), 37);
    f[39] = 1;
    EXPECT_EQ(war2_trimmed_length(f, 40), 40);
}

}  // namespace

namespace {

struct War2Case {
    const char* what;
    std::string at_offset;  // what the 50 bytes at 6BDA8h hold
    uint16_t version;
};

class War2Version : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run side by side out of each other's
        // directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("war2-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        pc::Settings s;
        s.display = pc::Settings::DisplayKind::headless;
        s.clock = pc::Settings::ClockKind::virtual_clock;
        s.mouse = false;
        s.drives[2] = dir_.string();
        machine_ = std::make_unique<pc::Machine>(s);
    }
    void TearDown() override {
        // The machine goes first, while the directory its drive points to still exists.
        machine_.reset();
        std::filesystem::remove_all(dir_);
    }
    void write_exe(const std::string& bytes, size_t size) {
        // 441768 is 6BDA8h. The text overwrites the filler there and the image is then cut to
        // size, so a file can end inside the text or before it. The text must not exceed 50 bytes,
        // or the image would grow. The stream is a temporary, closed at the end of its statement,
        // so the file is complete when it is read.
        std::string image(441768 + 50, '\x90');
        image.replace(441768, bytes.size(), bytes);
        std::ofstream(dir_ / "WAR2.EXE", std::ios::binary) << image.substr(0, size);
    }
    std::filesystem::path dir_;
    std::unique_ptr<pc::Machine> machine_;
};

TEST_F(War2Version, NoGameFileIsNotTheRetail12) {
    EXPECT_EQ(version_optWAN(), 0);
}

// The version must come after RETAIL and start at offset 46 at the latest. At 47 its three
// characters still lie within the 50 bytes, but they are not looked at.
TEST_F(War2Version, RetailThen12WithinTheBytesRead) {
    const War2Case cases[] = {
        {"retail 1.2", "Warcraft II RETAIL v1.2 ", 2},
        {"1.2 at offset 46, the last looked at", "RETAIL" + std::string(40, ' ') + "1.2", 2},
        {"1.2 at offset 47", "RETAIL" + std::string(41, ' ') + "1.2", 0},
        {"1.2 before RETAIL", "v1.2 RETAIL      ", 0},
        {"another version", "RETAIL v1.0", 0},
        {"not retail", "SPAWN v1.2", 0},
        {"RETAIL starting at byte 44", std::string(44, ' ') + "RETAIL", 0},
    };
    for (const War2Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_exe(c.at_offset, 441768 + 50);
        EXPECT_EQ(version_optWAN(), c.version);
    }
}

TEST_F(War2Version, AShortFileIsRead) {
    // This file ends right after the ten characters of the text, and the next one long before the
    // offset: a short read must give what is there, or 0.
    write_exe("RETAIL 1.2", 441768 + 10);
    EXPECT_EQ(version_optWAN(), 2);
    write_exe("", 1000);
    EXPECT_EQ(version_optWAN(), 0);
}

}  // namespace
