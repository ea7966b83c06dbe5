/*
 * Checks both directions of the wire code: the encoders must give exact bytes, and the parser must
 * sort a byte stream into text, link frames, Opx frames and faults. The helpers build frames with
 * the encoders, damage chosen bytes where a test needs it, and feed them one by one to an
 * InputParser whose findings a Recorder keeps as strings. Time is a plain number passed in with
 * the bytes, so the gap tests need no waiting. Because the parser's input comes from the encoders,
 * the byte-for-byte tests are what ties both to the wire format.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/opx_marker.h"
#include "server/input_parser.h"
#include "server/link_frame.h"
#include "server/opx_codec.h"

namespace server {
namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const Bytes& b) {
    std::string s;
    char t[4];
    for (uint8_t x : b) {
        std::snprintf(t, sizeof t, "%02X ", x);
        s += t;
    }
    return s;
}

TEST(Check, ExamplesFromTheWireFormats) {
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    // 61h + 62h + 63h is 126h; adding n - 1 = 2 gives 128h, and the low byte 28h is kept.
    EXPECT_EQ(calc_checksum(abc, 3), 0x28);
    const uint8_t header[] = {0x0C, 0x00, 0x21, 0x0C};
    EXPECT_EQ(calc_checksum(header, 4), 0x3C);
    // With no bytes the formula gives 0 - 1, which is FFh in a byte.
    EXPECT_EQ(frame_checksum(nullptr, 0), 0xFF);
    // The closed form: sum of the bytes + n - 1.
    const uint8_t ff[] = {0xFF, 0xFF, 0x10};
    EXPECT_EQ(frame_checksum(ff, 3), static_cast<uint8_t>(0xFF + 0xFF + 0x10 + 2));
}

TEST(LinkFrame, EncodesByteForByte) {
    struct Case {
        uint8_t type;
        Bytes payload;
        Bytes wire;
    } cases[] = {
        {0xC0, {}, {0x02, 0x01, 0xC0, 0xC3, 0x00, 0x00}},
        {0xC7,
         {'a', 'b', 'c', 0},
         {0x02, 0x01, 0xC7, 0xCE, 0x04, 0x00, 0x61, 0x62, 0x63, 0x00, 0x29}},
    };
    // The header check is the plain sum of the other five header bytes: 02 + 01 + C7 + 04 + 00 =
    // CE. The payload check 29 follows the n - 1 rule, and an empty frame ends after its length
    // without one.
    for (const Case& c : cases) {
        Bytes out;
        ASSERT_TRUE(append_link_frame(out, c.type, c.payload));
        EXPECT_EQ(hex(out), hex(c.wire));
    }
    Bytes text;
    append_text_frame(text, "abc");
    // The text frame carries a closing zero, hence length 4 for three letters.
    EXPECT_EQ(hex(text), hex(cases[1].wire));
}

TEST(LinkFrame, LengthAboveSixteenBitsIsRefused) {
    Bytes out;
    // 10000h is the first length that two bytes cannot hold; a refusal must leave out untouched.
    Bytes big(0x10000);
    EXPECT_FALSE(append_link_frame(out, 0xE0, big));
    EXPECT_TRUE(out.empty());
}

TEST(Opx, EncodesTheBroadcastExample) {
    Bytes out;
    const Bytes payload = {1, 2, 3, 4, 5};
    ASSERT_TRUE(append_opx_frame(out, 0xD18D, 15, 2, payload));
    // The length 0Ch is 5 of payload plus 7 and leaves out the two marker bytes. 2F holds the
    // source in its high half and the destination in its low half, the second 0C repeats the low
    // length byte, 4A checks the four bytes before it, and 0F 00 is the 16-bit payload sum, low
    // byte first.
    EXPECT_EQ(hex(out), hex({0x8D, 0xD1, 0x0C, 0x00, 0x2F, 0x0C, 0x4A, 1, 2, 3, 4, 5, 0x0F, 0x00}));
    Bytes empty;
    append_opx_frame(empty, 0x1234, 3, 1, {});
    ASSERT_EQ(empty.size(), 9u);
    EXPECT_EQ(empty[0], 0x34);  // marker low byte first
    EXPECT_EQ(empty[2], 7);
    EXPECT_EQ(empty[7], 0);
    EXPECT_EQ(empty[8], 0);
}

TEST(OpxMarker, CommandLineNumberRoundTrips) {
    for (uint32_t m : {0u, 1u, 0xB0C0u, 0xFFFFu}) {
        const uint16_t marker = static_cast<uint16_t>(m);
        EXPECT_EQ(opx::marker_from_arg(opx::arg_from_marker(marker)), marker);
    }
    EXPECT_EQ(opx::marker_from_arg(opx::MARKER_OFFSET), 0);
}

// Records what the parser finds, in a form a failure can print.
struct Recorder : InputSink {
    std::vector<std::string> events;
    void on_text(uint8_t b) override {
        char t[16];
        std::snprintf(t, sizeof t, "text %02X", b);
        events.emplace_back(t);
    }
    // Keeps type and length but not the payload, so these tests do not compare payload bytes.
    void on_link_frame(uint8_t type, std::span<const uint8_t> p) override {
        char t[32];
        std::snprintf(t, sizeof t, "link %02X len %zu", type, p.size());
        events.emplace_back(t);
    }
    void on_opx_frame(uint8_t d, uint8_t s, std::span<const uint8_t> p) override {
        char t[48];
        std::snprintf(t, sizeof t, "opx %u<-%u len %zu", d, s, p.size());
        events.emplace_back(t);
    }
    void on_fault(WireFault f) override {
        events.emplace_back(std::string("fault ") + wire_fault_name(f));
    }
};

Bytes link(uint8_t type, Bytes payload) {
    Bytes out;
    append_link_frame(out, type, payload);
    return out;
}

Bytes opx(uint16_t marker, uint8_t dest, uint8_t src, size_t n) {
    Bytes payload(n);
    // Gives 00 07 0E and so on, values that can be recognised when a refused frame comes out as
    // text.
    for (size_t i = 0; i < n; ++i) payload[i] = static_cast<uint8_t>(i * 7);
    Bytes out;
    append_opx_frame(out, marker, dest, src, payload);
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::string> parse(const Bytes& in, std::optional<uint16_t> own = std::nullopt) {
    Recorder r;
    InputParser p(4096, 1000);
    p.set_own_marker(own);
    for (uint8_t b : in) p.feed(b, 0, r);
    return r.events;
}

using Events = std::vector<std::string>;

TEST(InputParser, SortsFramesAndText) {
    Bytes bad_payload = link(0xC7, {'x', 0});
    bad_payload.back() ^= 1;
    Bytes bad_header = link(0xC8, {});
    bad_header[3] ^= 1;
    Bytes lsb_lies = opx(0xD18D, 1, 0, 3);
    lsb_lies[5] ^= 1;
    lsb_lies[6] = calc_checksum(&lsb_lies[2], 4);  // a right checksum does not save it
    Bytes sum_lies = opx(0xD18D, 1, 0, 3);
    sum_lies[sum_lies.size() - 1] ^= 1;
    Bytes too_long = opx(0xD18D, 1, 0, 0);
    too_long[2] = 0x10;  // 2064 bytes, more than 2048 of payload
    too_long[3] = 0x08;
    too_long[5] = 0x10;
    too_long[6] = calc_checksum(&too_long[2], 4);

    // A fault swallows the bytes read so far, except a refused link type, which comes out as text;
    // what follows is parsed afresh. In the case of the wrong length copy the payload 00 07 0E and
    // its sum 15 00 therefore appear as text before the Q.
    struct Case {
        const char* what;
        Bytes in;
        Events out;
    } cases[] = {
        {"empty frame", link(0xC0, {}), {"link C0 len 0"}},
        {"text frame", link(0xC7, {'a', 0}), {"link C7 len 2"}},
        {"plain text", {'O', 'K'}, {"text 4F", "text 4B"}},
        {"run of markers absorbed", cat({{0x02, 0x02}, link(0xC9, {})}), {"link C9 len 0"}},
        {"02 then other byte", {0x02, 'A'}, {"text 41"}},
        {"server type refused",
         {0x02, 0x01, 0xE0, 'B'},
         {"fault bad-frame-type", "text E0", "text 42"}},
        {"type above D1 refused", {0x02, 0x01, 0xD2}, {"fault bad-frame-type", "text D2"}},
        {"type refused then a frame",
         cat({{0x02, 0x01, 0xBF}, link(0xC0, {})}),
         {"fault bad-frame-type", "text BF", "link C0 len 0"}},
        {"bad header check", cat({bad_header, {'Z'}}), {"fault bad-frame-header-check", "text 5A"}},
        {"bad payload check",
         cat({bad_payload, link(0xC0, {})}),
         {"fault bad-frame-payload-check", "link C0 len 0"}},
        {"opx point to point", opx(0xD18D, 3, 1, 5), {"opx 3<-1 len 5"}},
        {"opx empty", opx(0xD18D, 15, 2, 0), {"opx 15<-2 len 0"}},
        {"opx biggest", opx(0xD18D, 0, 1, 2048), {"opx 0<-1 len 2048"}},
        {"opx m0 m0 m1", cat({{0x8D}, opx(0xD18D, 1, 0, 1)}), {"opx 1<-0 len 1"}},
        {"opx lsb copy differs",
         cat({lsb_lies, {'Q'}}),
         {"fault bad-opx-header", "text 00", "text 07", "text 0E", "text 15", "text 00",
          "text 51"}},
        {"opx bad sum, next frame fine",
         cat({sum_lies, opx(0xD18D, 2, 0, 4)}),
         {"fault bad-opx-sum", "opx 2<-0 len 4"}},
        {"opx more than 2048", too_long, {"fault opx-too-long", "text 00", "text 00"}},
        {"opx behind a foreign marker is text",
         opx(0xC1B1, 1, 0, 0),
         {"text B1", "text C1", "text 07", "text 00", "text 01", "text 07", "text 12", "text 00",
          "text 00"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.in), c.out) << c.what;
}

TEST(InputParser, OwnMarkerStartsFramesToo) {
    const uint16_t own = 0xC1B1;
    EXPECT_EQ(parse(opx(own, 1, 0, 3), own), (Events{"opx 1<-0 len 3"}));
    // Having its own marker does not stop the parser taking D18Dh.
    EXPECT_EQ(parse(opx(0xD18D, 1, 0, 3), own), (Events{"opx 1<-0 len 3"}));
}

TEST(InputParser, HalfFrameIsDroppedAfterTheGap) {
    Recorder r;
    InputParser p(4096, 100);
    const Bytes whole = link(0xC7, {'h', 'i', 0});
    const Bytes frame = link(0xC0, {});
    // Five of ten bytes stop inside the header, before the high length byte.
    for (size_t i = 0; i < 5; ++i) p.feed(whole[i], 0, r);
    EXPECT_TRUE(p.in_frame());
    EXPECT_FALSE(p.expire(99, r));
    EXPECT_TRUE(p.expire(150, r));
    for (uint8_t b : frame) p.feed(b, 150, r);  // the first byte after the gap starts afresh
    EXPECT_EQ(r.events, (Events{"fault half-frame", "link C0 len 0"}));
    // A lying length followed by silence is given up too.
    r.events.clear();
    const Bytes liar = opx(0xD18D, 1, 0, 100);
    for (size_t i = 0; i < 20; ++i) p.feed(liar[i], 200, r);
    // 300 - 200 is exactly the gap of 100, and that is enough.
    EXPECT_TRUE(p.expire(300, r));
    EXPECT_FALSE(p.in_frame());
    EXPECT_EQ(r.events, (Events{"fault half-frame"}));
}

TEST(InputParser, BytesThatWaitedWhileTheServerDidNotRunFinishTheirFrame) {
    Recorder r;
    InputParser p(4096, 100);
    const Bytes whole = link(0xC7, {'h', 'i', 0});
    for (size_t i = 0; i < 5; ++i) p.feed(whole[i], 0, r);
    // The rest was there long before it was read: the frame is whole.
    for (size_t i = 5; i < whole.size(); ++i) p.feed(whole[i], 5000, r);
    // feed does not judge the 5000 that passed; expire is what drops a frame. Waiting bytes must
    // thus be fed before expire is called, or a whole frame would be lost.
    EXPECT_FALSE(p.expire(5000, r));
    EXPECT_EQ(r.events, (Events{"link C7 len 3"}));
}

TEST(InputParser, AnyBytesAreSafe) {
    // Deterministic pseudo-random input with markers sprinkled in.
    uint32_t x = 12345;
    Bytes in;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1103515245 + 12345;
        uint8_t b = static_cast<uint8_t>(x >> 16);
        // About one byte in eight becomes the first byte of a link frame and one in eight that of
        // an Opx marker, so the noise opens many frames.
        if ((x & 0x700) == 0) b = 0x02;
        if ((x & 0x700) == 0x100) b = 0x8D;
        in.push_back(b);
    }
    parse_for_fuzzing(in.data(), in.size());
    // Frames survive being surrounded by noise.
    Bytes mixed = cat({Bytes(in.begin(), in.begin() + 5000), Bytes(3000, 0), link(0xC0, {}),
                       opx(0xD18D, 1, 2, 10)});
    // At least two, since the noise may hold frames of its own.
    EXPECT_GE(parse_for_fuzzing(mixed.data(), mixed.size()), 2u);
}

}  // namespace
}  // namespace server
