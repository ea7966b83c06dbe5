#include "pc/cp437.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using pc::cp437::from_utf8;
using pc::cp437::to_utf8;

// The literal is made at compile time.
static_assert("é"_cp[0] == static_cast<char>(0x82));
static_assert("ABC"_cp[3] == '\0');

TEST(Cp437Literal, FrenchLettersHaveTheirCodes) {
    struct Case {
        const char* bytes;
        unsigned code;
    };
    const Case cases[] = {
        {"é"_cp, 0x82}, {"è"_cp, 0x8A}, {"ç"_cp, 0x87}, {"à"_cp, 0x85}, {"ê"_cp, 0x88},
        {"ô"_cp, 0x93}, {"î"_cp, 0x8C}, {"ù"_cp, 0x97}, {"É"_cp, 0x90}, {"â"_cp, 0x83},
        {"ë"_cp, 0x89}, {"ï"_cp, 0x8B}, {"û"_cp, 0x96}, {"ü"_cp, 0x81}, {"Ç"_cp, 0x80},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(std::strlen(c.bytes), 1u) << std::hex << c.code;
        EXPECT_EQ(static_cast<uint8_t>(c.bytes[0]), c.code);
    }
}

TEST(Cp437Literal, KeepsAsciiAndEscapesAndEndsWithNul) {
    const char* s = "Mémoire insuffisante\n"_cp;
    const char expected[] = "M\x82moire insuffisante\n";
    ASSERT_EQ(std::strlen(s), sizeof expected - 1);
    EXPECT_EQ(std::memcmp(s, expected, sizeof expected), 0);
    // Box drawing and a control picture map to their single bytes.
    EXPECT_STREQ("╔═╗│►"_cp, "\xC9\xCD\xBB\xB3\x10");
}

TEST(Cp437Literal, SameTextGivesSamePointer) {
    // One storage per text: comparing pointers of equal literals is safe.
    EXPECT_EQ("Bon fun"_cp, "Bon fun"_cp);
}

TEST(Cp437Host, EveryHighCodeRoundTrips) {
    for (int c = 0x80; c < 0x100; ++c) {
        std::string one(1, static_cast<char>(c));
        std::string back;
        ASSERT_TRUE(from_utf8(to_utf8(one), back)) << std::hex << c;
        EXPECT_EQ(back, one) << std::hex << c;
    }
}

TEST(Cp437Host, ControlCodesStayUnlessPicturesAsked) {
    EXPECT_EQ(to_utf8("a\r\nb"), "a\r\nb");
    EXPECT_EQ(to_utf8(std::string("\x01\x00", 2), true), "\u263A ");
    EXPECT_EQ(to_utf8("\x82t\x82"), "été");
}

TEST(Cp437Host, UnmappableAndBrokenInputIsReported) {
    std::string out;
    EXPECT_FALSE(from_utf8("a€b", out));  // the euro sign is not in CP437
    EXPECT_EQ(out, "a?b");
    EXPECT_FALSE(from_utf8("x\xC3", out));  // cut in the middle of a sequence
    EXPECT_EQ(out, "x?");
    EXPECT_FALSE(from_utf8("\xC0\x80", out));  // overlong NUL
    EXPECT_TRUE(from_utf8("Arènes de jeu", out));
    EXPECT_EQ(out, "Ar\x8Anes de jeu");
}

}  // namespace
