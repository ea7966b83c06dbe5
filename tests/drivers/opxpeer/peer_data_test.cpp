// The test stations' series and noise, checked against the server's own
// input parser: noise must cost the server nothing but faults, and the frame
// behind a burst must come through whole.
#include "tests/drivers/opxpeer/peer_data.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "server/input_parser.h"
#include "server/opx_codec.h"
#include "server/relay.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps what the parser reports for the checks after the feed. Text is only counted, since noise
// may produce any amount of it, and the faults form a set because the test asks which kinds
// occurred, not how often.
struct Recorder : server::InputSink {
    std::vector<Bytes> opx;
    std::vector<uint8_t> link_types;
    std::set<server::WireFault> faults;
    size_t text = 0;
    void on_text(uint8_t) override { ++text; }
    void on_link_frame(uint8_t type, std::span<const uint8_t>) override {
        link_types.push_back(type);
    }
    void on_opx_frame(uint8_t, uint8_t, std::span<const uint8_t> payload) override {
        // A span does not own its bytes, so the payload is copied before the callback returns.
        opx.emplace_back(payload.begin(), payload.end());
    }
    void on_fault(server::WireFault f) override { faults.insert(f); }
};

// Builds the payload that the given station would send as frame k, with the size taken from the
// series.
Bytes payload(uint16_t seed, uint8_t source, uint16_t k) {
    Bytes p(opxpeer::frame_size(k));
    opxpeer::fill_payload(seed, source, k, p.data(), static_cast<uint16_t>(p.size()));
    return p;
}

TEST(OpxPeerNoise, EveryBurstIsHuntedThroughAndTheNextFrameArrivesWhole) {
    for (uint8_t station : {0, 1, 13}) {
        // One parser serves all 300 bursts of a station, so anything a burst leaves behind in it
        // meets the following ones.
        server::InputParser parser(4096, 2000);
        parser.set_own_marker(server::default_station_marker(station));
        Recorder sink;
        // The fixed start makes a failure repeatable, and adding the station gives each one its
        // own bursts.
        uint32_t state = 0x1234u + station;
        for (uint16_t i = 0; i < 300; ++i) {
            uint8_t burst[opxpeer::NOISE_MAX];
            const uint16_t n = opxpeer::make_noise(state, burst);
            ASSERT_LE(n, opxpeer::NOISE_MAX);
            // 300 bursts go round the 16 frames more than 18 times, so every size follows many
            // different bursts.
            const uint16_t k = i % opxpeer::FRAME_COUNT;
            Bytes line(burst, burst + n);
            const Bytes p = payload(7, station, k);
            // The marker goes out low byte first, as 8Dh D1h, which is also how the OPX near
            // misses in the noise begin.
            server::append_opx_frame(line, 0xD18D, 1, station, p);
            for (uint8_t b : line) parser.feed(b, 0, sink);
            // The count must be exact: a smaller one means a lost frame, a larger one means noise
            // taken for a frame. ASSERT ends the test here, because after one slip every later
            // count would be wrong too.
            ASSERT_EQ(sink.opx.size(), i + 1u) << "burst " << i << " swallowed the frame";
            ASSERT_EQ(sink.opx.back(), p) << "burst " << i;
            ASSERT_FALSE(parser.in_frame()) << "burst " << i;
        }
        // The noise does contain link markers, but none of them may lead to a delivered link
        // frame.
        EXPECT_TRUE(sink.link_types.empty());
        EXPECT_GT(sink.text, 0u);
        // Every kind of near miss shows up somewhere in the bursts.
        for (auto f : {server::WireFault::OpxHeader, server::WireFault::OpxTooLong,
                       server::WireFault::LinkType, server::WireFault::LinkHeaderCheck})
            EXPECT_TRUE(sink.faults.count(f)) << server::wire_fault_name(f);
    }
}

TEST(OpxPeerNoise, BurstsDifferFromOneToTheNext) {
    uint32_t state = 99;
    uint8_t a[opxpeer::NOISE_MAX], b[opxpeer::NOISE_MAX];
    const uint16_t na = opxpeer::make_noise(state, a);
    // The second call goes on from the state the first one left, which is what makes the bursts
    // differ.
    const uint16_t nb = opxpeer::make_noise(state, b);
    EXPECT_FALSE(na == nb && Bytes(a, a + na) == Bytes(b, b + nb));
}

TEST(OpxPeerSeries, SizesAndDestinations) {
    // The sizes are written out again instead of read from FRAME_SIZES, so that a change of the
    // table fails here.
    const uint16_t sizes[] = {0, 1, 2, 100, 546, 1024, 2047, 2048};
    for (uint16_t k = 0; k < opxpeer::FRAME_COUNT; ++k) {
        EXPECT_EQ(opxpeer::frame_size(k), sizes[k % 8]) << k;
        EXPECT_EQ(opxpeer::frame_is_broadcast(k), k >= 8) << k;
        // A ready frame is told from a data frame partly by its size, so 5 must not occur in the
        // series.
        EXPECT_NE(opxpeer::frame_size(k), opxpeer::READY_SIZE);
    }
}

TEST(OpxPeerSeries, ContentIsRegeneratedAndEveryChangeIsSeen) {
    for (uint16_t k = 0; k < opxpeer::FRAME_COUNT; ++k) {
        Bytes p = payload(42, 1, k);
        const auto n = static_cast<uint16_t>(p.size());
        EXPECT_TRUE(opxpeer::payload_matches(42, 1, k, p.data(), n)) << k;
        // An empty payload matches whatever the seed, so there is no byte to change.
        if (n == 0) continue;
        // A change of one bit in the last byte shows that the comparison runs to the end. The same
        // flip below restores the payload for the later checks.
        p[n - 1] ^= 0x01;
        EXPECT_FALSE(opxpeer::payload_matches(42, 1, k, p.data(), n)) << k;
        p[n - 1] ^= 0x01;
        // One or two bytes from different seeds can be equal by chance, so only the long payloads
        // are compared across seeds.
        if (n < 100) continue;
        // Another station, frame or seed makes other bytes.
        EXPECT_FALSE(opxpeer::payload_matches(42, 0, k, p.data(), n)) << k;
        EXPECT_FALSE(opxpeer::payload_matches(43, 1, k, p.data(), n)) << k;
        // k + 8 modulo 16 is the other frame of the same size, such as 3 and 11 with 100 bytes
        // each, so only the contents can differ.
        EXPECT_NE(p, payload(42, 1, static_cast<uint16_t>((k + 8) % 16))) << k;
    }
}

TEST(OpxPeerSeries, ReadyFrames) {
    uint8_t r[opxpeer::READY_SIZE];
    opxpeer::make_ready(0, r);
    EXPECT_EQ(opxpeer::ready_heard(r, opxpeer::READY_SIZE), 0);
    opxpeer::make_ready(1, r);
    EXPECT_EQ(opxpeer::ready_heard(r, opxpeer::READY_SIZE), 1);
    EXPECT_EQ(opxpeer::ready_heard(r, opxpeer::READY_SIZE - 1), -1);
    r[4] = 2;
    EXPECT_EQ(opxpeer::ready_heard(r, opxpeer::READY_SIZE), -1);
    // Right size and a valid flag, but the fourth letter differs, so only the text can refuse it.
    const uint8_t other[] = {'P', 'R', 'E', 'S', 1};
    EXPECT_EQ(opxpeer::ready_heard(other, sizeof other), -1);
}

}  // namespace
