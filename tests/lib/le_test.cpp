/*
 * Runs one table of byte patterns through the 16-bit and 32-bit readers and writers, so both
 * directions are held to the same low-byte-first layout.
 */
#include "lib/le.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Case {
    const char* name;
    uint8_t bytes[4];
    uint32_t value;
};

constexpr Case kCases[] = {
    {"zero", {0, 0, 0, 0}, 0},
    {"low byte first", {0x34, 0x12, 0, 0}, 0x1234},
    {"top bits", {0xFF, 0x80, 0x01, 0xF0}, 0xF00180FF},
    {"all ones", {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF},
};

}  // namespace

TEST(Le, ReadsAndWritesLowByteFirst) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(le::get16(c.bytes), c.value & 0xFFFF);
        EXPECT_EQ(le::get32(c.bytes), c.value);
        // The 0xAA bytes on both sides show a write that strays outside its four bytes.
        uint8_t out[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        le::put32(out + 1, c.value);
        EXPECT_EQ(out[0], 0xAA);
        EXPECT_EQ(0, std::memcmp(out + 1, c.bytes, 4));
        EXPECT_EQ(out[5], 0xAA);
        uint8_t word[3] = {0xAA, 0xAA, 0xAA};
        // The cast keeps the low half: 0xF00180FF is written as FF 80.
        le::put16(word, static_cast<uint16_t>(c.value));
        EXPECT_EQ(0, std::memcmp(word, c.bytes, 2));
        EXPECT_EQ(word[2], 0xAA);
    }
}
