// The direct receiver writing frames into the fragments of listening targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/common/opx.h"
#include "tests/drivers/opx_fixture.h"

namespace {

using namespace opxtest;

// Feeds port values one at a time to the direct receiver, which writes a frame straight into its
// target's memory, and checks what arrived where. The receiver works through the five functions in
// kTarget, and these act on the Targets that g_t points to. An Ecb goes from listening to claimed,
// then to done through complete() or back to listening through release(). run() plays a whole
// input and gathers the outcome; the last two tests feed bytes themselves to stop in mid-frame.
// g_t has to stay set for as long as kTarget is installed.
constexpr uint8_t kListening = 0xFE;
constexpr uint8_t kClaimed = 0xFA;
constexpr uint8_t kDone = 0x00;

struct Ecb {
    uint8_t inuse = kListening;
    std::vector<Bytes> frags;
    uint16_t ipx_length = 0;
    // Node numbers in a frame have four bits, so FFh shows that fill_header() was not called.
    uint8_t dest = 0xFF, source = 0xFF;
};

// A stand-in for the IPX emulation: targets in the order they were handed over.
struct Targets {
    std::vector<Ecb> ecbs;
    int claims = 0;
    std::vector<int> completed;
};
Targets* g_t = nullptr;

// The index is the target's handle in the other four functions; -1 says that none is listening.
// The count includes claims that fail.
int16_t claim() {
    ++g_t->claims;
    for (size_t i = 0; i < g_t->ecbs.size(); ++i) {
        if (g_t->ecbs[i].inuse == kListening) {
            g_t->ecbs[i].inuse = kClaimed;
            return static_cast<int16_t>(i);
        }
    }
    return -1;
}
// Returns 0 once i is past the last fragment, which tells the receiver where the list ends. An
// empty fragment still returns 1, with size 0, and must not be taken for the end.
int16_t fragment(int16_t t, uint16_t i, OPXFRAG* out) {
    Ecb& e = g_t->ecbs.at(static_cast<size_t>(t));
    EXPECT_EQ(e.inuse, kClaimed);
    if (i >= e.frags.size()) return 0;
    out->addr = e.frags[i].data();
    out->size = static_cast<uint16_t>(e.frags[i].size());
    return 1;
}
void release(int16_t t) {
    Ecb& e = g_t->ecbs.at(static_cast<size_t>(t));
    EXPECT_EQ(e.inuse, kClaimed) << "only a claimed target is released";
    e.inuse = kListening;
}
// The header is the first fragment itself, not a copy, so what is written here stays in the
// target's memory. Byte 27 is the trace of this call that a test looks for.
void fill_header(int16_t t, uint8_t* header, uint8_t dest, uint8_t source) {
    Ecb& e = g_t->ecbs.at(static_cast<size_t>(t));
    EXPECT_EQ(header, e.frags[0].data());
    e.dest = dest;
    e.source = source;
    header[27] = source;
}
void complete(int16_t t, uint16_t ipx_length) {
    Ecb& e = g_t->ecbs.at(static_cast<size_t>(t));
    EXPECT_EQ(e.inuse, kClaimed);
    const Bytes& h = e.frags[0];
    EXPECT_EQ(h[2] | (h[3] << 8), ipx_length) << "the IPX length is in the header";
    e.ipx_length = ipx_length;
    e.inuse = kDone;
    g_t->completed.push_back(t);
}
const OPXTARGET kTarget = {claim, fragment, release, fill_header, complete};

Ecb ecb(std::initializer_list<uint16_t> sizes) {
    Ecb e;
    // EEh marks memory that the receiver has not written.
    for (uint16_t s : sizes) e.frags.emplace_back(s, 0xEE);
    return e;
}

// The data behind the 30-byte header, across the fragments.
Bytes data_of(const Ecb& e, size_t n) {
    Bytes all;
    for (size_t i = 0; i < e.frags.size(); ++i) {
        const Bytes& f = e.frags[i];
        // The first fragment must have at least 30 bytes, or begin() + 30 would pass its end. With
        // sizes 33, 4, 0 and 5 the parts give 3 + 4 + 0 + 5 = 12 bytes.
        all.insert(all.end(), f.begin() + (i == 0 ? 30 : 0), f.end());
    }
    all.resize(std::min(n, all.size()));
    return all;
}

using Values = std::vector<uint16_t>;
// Widening leaves the high byte zero, which stands for a byte received without a line error.
Values values(const Bytes& b) {
    return Values(b.begin(), b.end());
}

struct Delivery {
    int ecb;
    uint8_t dest, source;
    Bytes payload;
    bool operator==(const Delivery&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Delivery& d) {
    return os << "{ecb " << d.ecb << " dest " << int(d.dest) << " source " << int(d.source) << " n "
              << d.payload.size() << " " << hex(d.payload) << "}";
}

struct Outcome {
    std::vector<Delivery> delivered;
    std::vector<uint8_t> inuse;
};

Outcome run(Targets& t, const Values& input) {
    g_t = &t;
    set_OPXrecv_marker(kMarker);
    set_OPXtarget(&kTarget);
    for (uint16_t v : input) recv_OPXdirect(v);
    Outcome o;
    for (int i : t.completed) {
        const Ecb& e = t.ecbs[static_cast<size_t>(i)];
        EXPECT_GE(e.ipx_length, 30);
        o.delivered.push_back({i, e.dest, e.source, data_of(e, e.ipx_length - 30u)});
    }
    for (const Ecb& e : t.ecbs) o.inuse.push_back(e.inuse);
    EXPECT_EQ(etat_recv(), 1) << "every case ends between frames";
    // Uninstall before clearing g_t: changing the target releases a claim still held, and
    // release() goes through g_t.
    set_OPXtarget(nullptr);
    g_t = nullptr;
    return o;
}

TEST(OpxDirectReceiver, EdgeCases) {
    const Bytes p5 = {1, 2, 3, 4, 5};
    const Bytes f5 = frame(2, 1, p5);
    const Bytes p10 = payload_of(10, 3);
    const Bytes p12 = payload_of(12, 7);
    Bytes lsb_bad = f5;
    lsb_bad[5] ^= 0x01;
    // The checksum is made right again, so that the mismatch between the two copies of the low
    // length byte is what refuses the frame.
    lsb_bad[6] = calc_checksum(&lsb_bad[2], 4);
    Bytes low_bad = f5;
    low_bad[low_bad.size() - 2] ^= 1;
    Bytes high_bad = f5;
    high_bad.back() ^= 1;
    // A valid header announcing a length whose IPX length would not fit 16 bits.
    Bytes huge = {M0, M1, 0xF0, 0xFF, 0x01, 0xF0, 0};
    // The length field is the payload plus 7, so FFF0h means 65513 payload bytes. With the 30-byte
    // header that makes 65543, which would wrap to 7 in 16 bits. The checksum is right, so it
    // cannot be what refuses the frame.
    huge[6] = calc_checksum(&huge[2], 4);

    struct Case {
        const char* name;
        std::vector<Ecb> ecbs;
        Values input;
        std::vector<Delivery> delivered;
        std::vector<uint8_t> inuse;
    };
    // Where a refused frame is followed by f5 and there is one target, the delivery also proves
    // that the refused frame did not keep the target: claim() passes over one that is still
    // claimed.
    const std::vector<Case> cases = {
        {"one frame", {ecb({64})}, values(f5), {{0, 2, 1, p5}}, {kDone}},
        {"m0 m0 m1 starts a frame", {ecb({64})}, values(cat({{M0}, f5})), {{0, 2, 1, p5}}, {kDone}},
        {"noise first",
         {ecb({64})},
         values(cat({{0x13, M1, M0, 0x00}, f5})),
         {{0, 2, 1, p5}},
         {kDone}},
        {"empty payload", {ecb({30})}, values(frame(3, 4, {})), {{0, 3, 4, {}}}, {kDone}},
        {"broadcast", {ecb({64})}, values(frame(15, 9, p5)), {{0, 15, 9, p5}}, {kDone}},
        {"targets in order of hand-over",
         {ecb({64}), ecb({64})},
         values(cat({f5, frame(1, 3, p10)})),
         {{0, 2, 1, p5}, {1, 1, 3, p10}},
         {kDone, kDone}},
        {"a finished target is not claimed again",
         {ecb({64})},
         values(cat({f5, frame(1, 3, p10)})),
         {{0, 2, 1, p5}},
         {kDone}},
        {"exact fit over two fragments",
         {ecb({30, 10})},
         values(frame(1, 2, p10)),
         {{0, 1, 2, p10}},
         {kDone}},
        {"one byte more is dropped",
         {ecb({30, 10})},
         values(frame(1, 2, payload_of(11))),
         {},
         {kListening}},
        {"scattered over fragments, empty one skipped",
         {ecb({33, 4, 0, 5})},
         values(frame(5, 6, p12)),
         {{0, 5, 6, p12}},
         {kDone}},
        {"first fragment smaller than the IPX header",
         {ecb({29, 100})},
         values(f5),
         {},
         {kListening}},
        {"line error mid-frame releases the target",
         {ecb({64})},
         [&] {
             // Nine bytes are the marker, the five header bytes and two of the five payload bytes,
             // so the error value arrives while the target is claimed.
             Values v = values(Bytes(f5.begin(), f5.begin() + 9));
             v.push_back(0x0400);
             Values rest = values(f5);
             v.insert(v.end(), rest.begin(), rest.end());
             return v;
         }(),
         {{0, 2, 1, p5}},
         {kDone}},
        {"line error inside the marker",
         {ecb({64})},
         [&] {
             // An error between the two marker bytes breaks the marker here, whereas the
             // frame-buffer receiver skips such a value and carries on.
             Values v = {M0, 0x0100, M1, 0x07, 0x00};  // not a frame any more
             Values rest = values(f5);
             v.insert(v.end(), rest.begin(), rest.end());
             return v;
         }(),
         {{0, 2, 1, p5}},
         {kDone}},
        {"length_lsb differs", {ecb({64})}, values(cat({lsb_bad, f5})), {{0, 2, 1, p5}}, {kDone}},
        {"bad header checksum",
         {ecb({64})},
         values(cat({[&] {
                         Bytes b = f5;
                         b[6] ^= 0x80;
                         return b;
                     }(),
                     f5})),
         {{0, 2, 1, p5}},
         {kDone}},
        {"length below 7",
         {ecb({64})},
         values(cat({{M0, M1, 6, 0, 0x21, 6, 0}, f5})),
         {{0, 2, 1, p5}},
         {kDone}},
        {"bad low sum byte", {ecb({64})}, values(cat({low_bad, f5})), {{0, 2, 1, p5}}, {kDone}},
        {"bad high sum byte", {ecb({64})}, values(cat({high_bad, f5})), {{0, 2, 1, p5}}, {kDone}},
        {"IPX length beyond 16 bits",
         {ecb({64})},
         values(cat({huge, f5})),
         {{0, 2, 1, p5}},
         {kDone}},
        {"no listening target: frame lost", {}, values(f5), {}, {}},
    };
    for (const Case& c : cases) {
        Targets t;
        t.ecbs = c.ecbs;
        Outcome o = run(t, c.input);
        EXPECT_EQ(o.delivered, c.delivered) << c.name;
        EXPECT_EQ(o.inuse, c.inuse) << c.name;
    }
}

TEST(OpxDirectReceiver, WithoutATargetTheFramesBytesAreHuntedThrough) {
    // The payload of the lost frame holds a whole frame: its marker is found.
    const Bytes inner = frame(1, 2, {7, 7});
    Targets t;
    run(t, values(frame(3, 4, inner)));
    // One claim is for the outer frame and fails; the other is for the inner frame, found because
    // the receiver goes back to hunting instead of skipping the lost payload.
    EXPECT_EQ(t.claims, 2);
}

TEST(OpxDirectReceiver, HeaderIsFilledInAndDataWrittenAsTheyArrive) {
    Targets t;
    t.ecbs = {ecb({40})};
    Bytes f = frame(6, 5, {0x11, 0x22, 0x33});
    g_t = &t;
    set_OPXrecv_marker(kMarker);
    set_OPXtarget(&kTarget);
    // Stops before the two sum bytes: of the 12 bytes, the 7 of marker and header and the 3 of
    // payload go in.
    for (size_t i = 0; i < f.size() - 2; ++i) recv_OPXdirect(f[i]);
    const Bytes& h = t.ecbs[0].frags[0];
    EXPECT_EQ(t.ecbs[0].inuse, kClaimed) << "not complete before the last sum byte";
    EXPECT_EQ(h[0], f[2]) << "header bytes 0-1 keep the frame's length";
    EXPECT_EQ(h[1], f[3]);
    EXPECT_EQ(h[2] | (h[3] << 8), 33) << "n + 30";
    EXPECT_EQ(h[4], f[6]) << "byte 4 keeps the header checksum";
    EXPECT_EQ(h[27], 5) << "filled in by the target";
    EXPECT_EQ(Bytes(h.begin() + 30, h.begin() + 33), (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(h[33], 0xEE) << "nothing written past the payload";
    recv_OPXdirect(0x0200);  // line error before the sum: data stay, target listens again
    EXPECT_EQ(t.ecbs[0].inuse, kListening);
    EXPECT_EQ(h[30], 0x11);
    set_OPXtarget(nullptr);
    g_t = nullptr;
}

TEST(OpxDirectReceiver, ChangingTheTargetReleasesAClaim) {
    Targets t;
    t.ecbs = {ecb({64})};
    g_t = &t;
    set_OPXrecv_marker(kMarker);
    set_OPXtarget(&kTarget);
    Bytes f = frame(1, 1, {1});
    // Marker and length, four bytes, are enough for the claim. It is made before the header
    // checksum has arrived, so a bad header has to give the target back.
    for (size_t i = 0; i < 4; ++i) recv_OPXdirect(f[i]);
    EXPECT_EQ(t.ecbs[0].inuse, kClaimed);
    set_OPXtarget(nullptr);
    EXPECT_EQ(t.ecbs[0].inuse, kListening);
    EXPECT_EQ(etat_recv(), 1);
    g_t = nullptr;
}

}  // namespace
