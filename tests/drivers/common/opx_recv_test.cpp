// The frame-buffer receiver fed from tables of port values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/common/opx.h"
#include "tests/drivers/opx_fixture.h"

namespace {

using namespace opxtest;

// Feeds port values to the frame-buffer receiver and compares the frames it reports with an
// expected list. The buffer gets a frame without its marker: two length bytes, the node byte, a
// copy of the low length byte, the header checksum, then the payload from offset 5 and two sum
// bytes. The receiver refuses bad headers itself but hands over a frame with a bad data sum, so
// run() asks OPX_frame_ok() and records the answer. Receiver state lasts between calls, which is
// why run() resets it before each input.
struct Got {
    uint8_t dest;
    uint8_t source;
    Bytes payload;
    bool sum_ok;
    bool operator==(const Got&) const = default;
};

// gtest prints failures with this. The node numbers are cast because a uint8_t would come out as a
// character.
std::ostream& operator<<(std::ostream& os, const Got& g) {
    return os << "{dest " << int(g.dest) << " source " << int(g.source) << " n " << g.payload.size()
              << (g.sum_ok ? " ok" : " bad sum") << " " << hex(g.payload) << "}";
}

using Values = std::vector<uint16_t>;

Values values(const Bytes& b) {
    return Values(b.begin(), b.end());
}
Values vcat(std::initializer_list<Values> parts) {
    Values out;
    for (const Values& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<Got> run(const Values& input, uint16_t size = OPX_FRAME_SIZE) {
    static uint8_t buffer[OPX_FRAME_SIZE + 16];
    set_OPXrecv_marker(kMarker);
    reset_OPXrecv();
    std::vector<Got> got;
    for (uint16_t v : input) {
        // The payload is copied out at once, since the next frame is written into the same buffer.
        if (recv_OPXvalue(v, buffer, size)) {
            uint16_t n = OPX_frame_payload_size(buffer);
            // One byte holds both nodes, the destination in the low half: 12h goes from node 1 to
            // node 2.
            got.push_back({static_cast<uint8_t>(buffer[2] & 0x0F),
                           static_cast<uint8_t>(buffer[2] >> 4), Bytes(buffer + 5, buffer + 5 + n),
                           OPX_frame_ok(buffer) == 1});
        }
    }
    return got;
}

Bytes with_byte(Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
}

TEST(OpxFrameReceiver, EdgeCases) {
    const Bytes p5 = {1, 2, 3, 4, 5};
    const Bytes f5 = frame(2, 1, p5);
    const Bytes good = frame(7, 3, payload_of(40, 9));
    const Got good_got{7, 3, payload_of(40, 9), true};
    // length_lsb off by one, checksum made right for the wrong copy.
    Bytes lsb_bad = frame(2, 1, p5);
    lsb_bad[5] ^= 0x01;
    lsb_bad[6] = calc_checksum(&lsb_bad[2], 4);
    Bytes sum_bad = frame(2, 1, p5);
    sum_bad.back() ^= 0x40;
    // 2049 + 7 gives a length of 2056, one more than the largest accepted.
    Bytes too_long = frame(1, 2, payload_of(2049));
    // A payload that holds a marker and a false header.
    Bytes trap = {9, M0, M1, 0x20, 0x00, 0x21, 0x20, 0x00, 9};
    Bytes cut = frame(1, 1, payload_of(30));
    // The length still says 37 (30 + 7), but only 20 of the 39 bytes remain. The receiver takes
    // the missing 19 from the 49 of good, hunts through the other 30 and then finds f5.
    cut.resize(20);

    struct Case {
        const char* name;
        Values input;
        std::vector<Got> expected;
    };
    const std::vector<Case> cases = {
        {"one frame", values(f5), {{2, 1, p5, true}}},
        {"noise before the marker",
         values(cat({{0x00, 0xFF, M1, 0x8D, 0xD1}, f5})),
         {{2, 1, p5, true}}},
        {"m0 m0 m1 starts a frame", values(cat({{M0}, f5})), {{2, 1, p5, true}}},
        {"a run of m0 still starts one", values(cat({{M0, M0, M0}, f5})), {{2, 1, p5, true}}},
        {"m0 then other byte hunts again", values(cat({{M0, 0x00}, f5})), {{2, 1, p5, true}}},
        {"empty payload: 9 bytes, sum 0", values(frame(4, 5, {})), {{4, 5, {}, true}}},
        {"broadcast", values(frame(15, 6, p5)), {{15, 6, p5, true}}},
        {"2048 payload bytes fit",
         values(frame(1, 2, payload_of(2048))),
         {{1, 2, payload_of(2048), true}}},
        {"2049 are refused, next frame found", values(cat({too_long, good})), {good_got}},
        {"length_lsb differs: refused", values(cat({lsb_bad, good})), {good_got}},
        {"bad header checksum: refused", values(cat({with_byte(f5, 6, 0x00), good})), {good_got}},
        {"length below 7: refused", values(cat({{M0, M1, 6, 0, 0x21, 6, 0}, good})), {good_got}},
        {"bad data sum: consumer drops it",
         values(cat({sum_bad, good})),
         {{2, 1, p5, false}, good_got}},
        {"line error inside a frame is skipped",
         vcat({Values(f5.begin(), f5.begin() + 9),
               {0x0800, 0x0100},
               Values(f5.begin() + 9, f5.end())}),
         {{2, 1, p5, true}}},
        {"line error inside the marker is skipped",
         vcat({{M0, 0x1200}, Values(f5.begin() + 1, f5.end())}),
         {{2, 1, p5, true}}},
        {"marker inside a payload does not split it",
         values(cat({frame(3, 3, trap), good})),
         {{3, 3, trap, true}, good_got}},
        {"a cut frame swallows the next; the one after is found",
         values(cat({cut, good, f5})),
         {{1, 1, Bytes(), false}, {2, 1, p5, true}}},
        {"back to back frames",
         values(cat({f5, good, f5})),
         {{2, 1, p5, true}, good_got, {2, 1, p5, true}}},
    };
    for (const Case& c : cases) {
        std::vector<Got> got = run(c.input);
        // The case is picked by its name: renamed, it would go to the plain comparison below,
        // where its empty expected payload could not match.
        if (std::string(c.name).starts_with("a cut frame")) {
            // What the cut frame swallowed is not fixed by the test; it must fail its sum.
            ASSERT_GE(got.size(), 1u) << c.name;
            EXPECT_FALSE(got.front().sum_ok) << c.name;
            ASSERT_EQ(got.size(), 2u) << c.name;
            EXPECT_EQ(got.back(), c.expected.back()) << c.name;
            continue;
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(OpxFrameReceiver, TheBufferSizeBoundsTheLength) {
    // 2 payload bytes fill a 9-byte buffer exactly; 3 do not.
    EXPECT_EQ(run(values(frame(1, 2, {5, 6})), 9).size(), 1u);
    // The limit applies to the length field, which leaves out the marker: 3 + 7 = 10 does not fit
    // in 9, and even an empty frame needs 7.
    EXPECT_TRUE(run(values(frame(1, 2, {5, 6, 7})), 9).empty());
    EXPECT_TRUE(run(values(frame(1, 2, {})), 6).empty()) << "a buffer below 7 bytes takes nothing";
}

TEST(OpxFrameReceiver, ResetForgetsAFrameInProgress) {
    static uint8_t buffer[OPX_FRAME_SIZE];
    set_OPXrecv_marker(kMarker);
    reset_OPXrecv();
    Bytes f = frame(1, 2, {1, 2, 3});
    // These are the marker, the header and the first of three payload bytes, so the reset comes in
    // mid-frame.
    for (size_t i = 0; i < 8; ++i) recv_OPXbyte(f[i], buffer, sizeof buffer);
    reset_OPXrecv();
    int frames = 0;
    // The receiver returns 1 with the byte that ends a frame, so the sum counts frames.
    for (uint8_t b : f) frames += recv_OPXbyte(b, buffer, sizeof buffer);
    EXPECT_EQ(frames, 1);
}

}  // namespace
