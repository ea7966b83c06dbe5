#include "lib/htoi.h"

#include <gtest/gtest.h>

namespace {

TEST(Htoi, ReadsHexadecimalIn16Bits) {
    struct Case {
        const char* text;
        int16_t value;
    };
    const Case cases[] = {
        {"3F8", 1016},
        {"3f8", 1016},
        {"3G8", -1},
        {"", 0},
        {"0", 0},
        {"2f8", 0x2F8},
        {"aBcD", static_cast<int16_t>(0xABCD)},
        {"FFFF", -1},       // the same as an invalid text, as callers have always seen it
        {"12345", 0x2345},  // only the low 16 bits are kept
        {"0x3F8", -1},
        {" 3F8", -1},
        {"3F8 ", -1},
        {"G", -1},
        {"F000", static_cast<int16_t>(0xF000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(htoi(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(Htoi, EvalhexKnowsOnlyDigitsAndSixLettersEachCase) {
    int valid = 0;
    for (int c = 0; c < 256; ++c) {
        int16_t d = evalhex(static_cast<char>(c));
        if (d >= 0) ++valid;
    }
    EXPECT_EQ(valid, 22);
    EXPECT_EQ(evalhex('9'), 9);
    EXPECT_EQ(evalhex('a'), 10);
    EXPECT_EQ(evalhex('F'), 15);
    EXPECT_EQ(evalhex('g'), -1);
    EXPECT_EQ(evalhex('@'), -1);
}

TEST(HexField, ReadsTheSixDigitsOfATransferHeader) {
    struct Case {
        const char* bytes;
        size_t length;
        uint32_t value;
    };
    const Case cases[] = {
        {"000010NAME", 10, 0x10}, {"FFFFFF", 6, 0xFFFFFF},  // wider than htoi
        {"abcdef", 6, 0xABCDEF},  {"00001", 5, 0},          // too short
        {"0000G1", 6, 0},                                   // not a digit
        {"00 010", 6, 0},                                   // a space is not a digit either
        {"1234567", 7, 0x123456},                           // only six digits count
    };
    for (const Case& c : cases) {
        const auto* p = reinterpret_cast<const uint8_t*>(c.bytes);
        EXPECT_EQ(hex_field(p, c.length), c.value) << '"' << c.bytes << '"';
    }
}

}  // namespace
