// The serial module and both OPX receivers on the machine's UART model, with
// a scripted far end standing in for the server's side of the line.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "drivers/common/opx.h"
#include "drivers/common/serial2.h"
#include "drivers/common/serial2i.h"
#include "pc/machine.h"
#include "pc/serial_line.h"
#include "pc/uart.h"
#include "tests/drivers/opx_fixture.h"

namespace {

using namespace opxtest;

struct Received {
    uint8_t dest, source;
    Bytes payload;
    bool operator==(const Received&) const = default;
};

uint8_t g_frame[OPX_FRAME_SIZE];
std::vector<Received> g_buffered;  // frame-buffer receiver
std::vector<Received> g_direct;    // direct receiver
// Room for the IPX header and the largest payload, so a single fragment can take any frame.
Bytes g_ecb(OPX_IPX_HEADER_SIZE + OPX_MAX_PAYLOAD);
// There is one receive buffer. This is false from claim until complete or release gives the buffer
// back.
bool g_listening = true;
uint8_t g_dest = 0, g_source = 0;

// Hands out handle 0 for the one buffer, or -1 while it is in use.
int16_t claim() {
    if (!g_listening) return -1;
    g_listening = false;
    return 0;
}
// The buffer is one fragment: index 0 describes it and any further index returns 0, the end of the
// list.
int16_t fragment(int16_t, uint16_t i, OPXFRAG* out) {
    if (i != 0) return 0;
    *out = {g_ecb.data(), static_cast<uint16_t>(g_ecb.size())};
    return 1;
}
void release(int16_t) {
    g_listening = true;
}
// Keeps the stations in globals because complete is given just the handle and the length. The
// header bytes in the buffer are left unwritten.
void fill_header(int16_t, uint8_t*, uint8_t dest, uint8_t source) {
    g_dest = dest;
    g_source = source;
}
void complete(int16_t, uint16_t ipx_length) {
    // ipx_length counts the IPX header too, so the payload ends at that offset from the start of
    // the buffer. It is copied before the buffer is offered again, since the next frame overwrites
    // it.
    g_direct.push_back(
        {g_dest, g_source, Bytes(g_ecb.begin() + OPX_IPX_HEADER_SIZE, g_ecb.begin() + ipx_length)});
    g_listening = true;  // the game posts it again at once
}
const OPXTARGET kTarget = {claim, fragment, release, fill_header, complete};

void to_ring(const void* p, uint16_t n) {
    txnstring(p, n);
}

}  // namespace

// Each value goes to both receivers, so the two lists can be compared with the same expected
// frames. Errors are passed on unchanged.
void recv_byte(uint16_t v) {
    recv_OPXdirect(v);
    if (recv_OPXvalue(v, g_frame, sizeof g_frame) && OPX_frame_ok(g_frame)) {
        uint16_t n = OPX_frame_payload_size(g_frame);
        // The frame buffer starts after the marker: length in bytes 0 and 1, stations in byte 2,
        // payload from byte 5.
        g_buffered.push_back({static_cast<uint8_t>(g_frame[2] & 0x0F),
                              static_cast<uint8_t>(g_frame[2] >> 4),
                              Bytes(g_frame + 5, g_frame + 5 + n)});
    }
}
void change_DCD() {}

namespace {

constexpr uint16_t kBase = 0x338;
constexpr int kIrq = 5;

class OnTheUart : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::Settings s;
        s.display = pc::Settings::DisplayKind::headless;
        s.clock = pc::Settings::ClockKind::virtual_clock;
        s.mouse = false;
        machine_ = std::make_unique<pc::Machine>(s);
        auto line = std::make_unique<pc::ScriptedLine>();
        // The UART takes ownership of the line, so this pointer is good only as long as uart_
        // lives.
        line_ = line.get();
        pc::UartConfig cfg;
        cfg.base = kBase;
        cfg.irq = kIrq;
        cfg.type = pc::UartType::ns16550a;
        uart_ =
            std::make_unique<pc::Uart>(cfg, std::move(line), machine_->pic(), machine_->clock());
        ASSERT_TRUE(uart_->attach(machine_->ports()));
        g_buffered.clear();
        g_direct.clear();
        g_listening = true;
        // Marker, receiver state and target are in place before init_sioint lets the first byte
        // in.
        set_OPXrecv_marker(kMarker);
        reset_OPXrecv();
        set_OPXtarget(&kTarget);
        set_OPXoutput(to_ring);
        initsio(kBase, 0, 8, 0, 1);
        init_sioint(kIrq, kBase);
    }
    void TearDown() override {
        // Unhooks first, so no interrupt runs while the target and the output are taken away. The
        // UART uses the machine's interrupt controller and clock, so the machine goes last.
        fin_sioint();
        set_OPXtarget(nullptr);
        set_OPXoutput(nullptr);
        uart_->detach(machine_->ports());
        uart_.reset();
        machine_.reset();
    }
    void run(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            uart_->poll();
            machine_->safe_point();
        }
    }
    void drain_out() {
        for (int i = 0; i < 100000 && out_pending() != 0; ++i) run(1);
        // An empty ring can still leave bytes in the UART's FIFO. These rounds let them reach the
        // line.
        run(64);
    }

    std::unique_ptr<pc::Machine> machine_;
    pc::ScriptedLine* line_ = nullptr;
    std::unique_ptr<pc::Uart> uart_;
};

// 16 and 17 lie on either side of the FIFO's size, 255 and 256 at the byte boundary, and 2048 is
// the largest payload.
const uint16_t kSizes[] = {0, 1, 5, 16, 17, 255, 256, 1000, 2047, 2048};

TEST_F(OnTheUart, SentFramesReachTheLineWholeAndInOrder) {
    EXPECT_EQ(line_->dtr(), 1);
    EXPECT_EQ(line_->rts(), 1);
    Bytes expected;
    uint8_t dest = 0;
    for (uint16_t n : kSizes) {
        Bytes p = payload_of(n, static_cast<uint8_t>(n));
        dest = dest == 15 ? 1 : 15;  // broadcast and point to point in turn
        send_OPXpacket(dest, 3, p.data(), n);
        Bytes f = frame(dest, 3, p);
        // The fixture builds frames with the receive marker, so the first two bytes are replaced
        // by the marker the drivers send with.
        f[0] = OPX_SFANION0;
        f[1] = OPX_SFANION1;
        expected.insert(expected.end(), f.begin(), f.end());
        // The ring is drained after each frame because all of them together, 5735 bytes, would not
        // fit in its 4095.
        drain_out();
    }
    EXPECT_EQ(line_->sent(), expected);
    fin_sioint();
    EXPECT_EQ(line_->dtr(), 1) << "the modem keeps the call";
    EXPECT_EQ(line_->rts(), 1);
}

TEST_F(OnTheUart, BothReceiversTakeEveryFrameAndResynchroniseAfterNoise) {
    // A fixed seed, so a failing run can be repeated.
    std::mt19937 rng(1234);
    std::vector<Received> expected;
    uint8_t dest = 2;
    for (int round = 0; round < 3; ++round) {
        for (uint16_t n : kSizes) {
            Bytes p = payload_of(n, static_cast<uint8_t>(n + round));
            dest = dest == 15 ? 2 : 15;
            line_->peer_send(frame(dest, 4, p).data(), n + 9u);
            expected.push_back({dest, 4, p});
            // A burst of noise between frames: anything but the marker's first byte.
            Bytes noise(rng() % 40);
            for (uint8_t& b : noise) {
                b = static_cast<uint8_t>(rng());
                // A stray first marker byte could start a false frame and cost a real one. That
                // case has its own test below.
                if (b == M0) b = 0;
            }
            line_->peer_send(noise.data(), noise.size());
            run(3000);
        }
    }
    run(5000);
    EXPECT_EQ(g_direct, expected);
    EXPECT_EQ(g_buffered, expected);
}

TEST_F(OnTheUart, AFalseFrameInTheNoiseCostsAtMostTheNextFrame) {
    const Bytes p = payload_of(20, 1);
    const Bytes trap = {M0, M1, 0x40, 0x00, 0x12};  // a marker and three header bytes
    Bytes all = cat({frame(1, 2, p), trap, frame(1, 2, p), frame(15, 2, p), frame(1, 2, p)});
    // A header has five bytes and the trap gives three, so the next frame's M0 and M1 are read as
    // its length copy and checksum. The check fails with that frame's marker already used up, and
    // three of the four frames arrive.
    line_->peer_send(all.data(), all.size());
    run(5000);
    // The false header swallows the next frame's marker; everything after it arrives.
    std::vector<Received> expected = {{1, 2, p}, {15, 2, p}, {1, 2, p}};
    EXPECT_EQ(g_direct.size(), 4u - 1u);
    EXPECT_EQ(g_buffered.size(), 4u - 1u);
    EXPECT_EQ(g_direct.back(), expected.back());
    EXPECT_EQ(g_buffered.back(), expected.back());
}

}  // namespace
