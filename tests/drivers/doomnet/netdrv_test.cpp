// What both drivers share: decimal arguments kept in 16 bits and the choice
// of the game's vector.
#include "drivers/doomnet/netdrv.h"

#include "pc/api/cpu.h"
#include "pc/api/memory.h"
#include "tests/drivers/doomnet/doomnet_fixture.h"

namespace {

struct Dec {
    const char* text;
    int16_t value;
};

const Dec kDecs[] = {
    {"4", 4},    {"57600", -7936}, {"-1", -1}, {"70000", 4464},   {"", 0},
    {" 12", 12}, {"12x", 12},      {"x12", 0}, {"4294967297", 1},  // the long wraps at 32 bits
};

TEST(DecArg, KeepsSixteenBitsOfALong) {
    for (const Dec& d : kDecs) EXPECT_EQ(dec_arg(d.text), d.value) << '"' << d.text << '"';
}

class VectorTest : public doomtest::HandlerTest {
  protected:
    // A vector that points at code that is not an IRET.
    void busy(uint8_t n) {
        auto* code = static_cast<uint8_t*>(dos::farmalloc(16));
        code[0] = 0x55;  // PUSH BP
        dos::setvect(n, dos::far_of(code));
    }
};

TEST_F(VectorTest, AllBusyTakes66h) {
    for (uint8_t n = 0x60; n <= 0x65; ++n) busy(n);
    EXPECT_EQ(choose_vector(), 0x66);
}

TEST_F(VectorTest, FirstFreeOneIsTaken) {
    // A fresh machine points them all at the BIOS's IRET.
    EXPECT_EQ(choose_vector(), 0x60);
    busy(0x60);
    busy(0x61);
    dos::setvect(0x63, dos::FarPtr{});
    EXPECT_EQ(choose_vector(), 0x62);
    busy(0x62);
    EXPECT_EQ(choose_vector(), 0x63);  // null
}

}  // namespace
