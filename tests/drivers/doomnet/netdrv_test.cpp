// What both drivers share: decimal arguments kept in 16 bits and the choice
// of the game's vector.
#include "drivers/doomnet/netdrv.h"

#include <string>
#include <vector>

#include "drivers/doomnet/netdoom.h"
#include "pc/api/cpu.h"
#include "pc/api/dos.h"
#include "pc/api/memory.h"
#include "pc/dos.h"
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

void hooked_handler(dos::Regs&) {}

TEST_F(VectorTest, AVectorHookedByAProgramHandlerIsNotFree) {
    dos::setvect(0x60, dos::far_address(hooked_handler));
    EXPECT_EQ(choose_vector(), 0x61);
}

}  // namespace

namespace {

// Running out of memory: the driver says so and ends with status 1, the port as it found it.
class OutOfMemoryTest : public doomtest::HandlerTest {
  protected:
    void SetUp() override {
        HandlerTest::SetUp();
        machine_->dos().set_console([this](std::string_view t) { console_ += t; });
    }
    // Leaves free only this many bytes of the far heap.
    void leave(uint32_t bytes) {
        ASSERT_NE(dos::farmalloc(dos::farcoreleft() - bytes), nullptr);
        ASSERT_EQ(dos::farcoreleft(), bytes);
    }
    int run(const NETDRIVER& d, std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return net_run(d, static_cast<int>(args.size()), argv.data());
    }
    std::string console_;
};

const std::vector<std::string> kLine{
    "C:\\NETDOOM.EXE", "3F8", "4", "57600", "2", "4", "FB0C", "GAME"};

TEST_F(OutOfMemoryTest, NoRoomForTheStackRestoresThePort) {
    dos::FarPtr serial = dos::getvect(0x0C);
    dos::FarPtr net = dos::getvect(0x60);
    leave(netdoom::BLOCK_SIZE + 48);
    EXPECT_EQ(run(netdoom::driver, kLine), 1);
    EXPECT_NE(console_.find("Echec malloc 2048\r\n\r\n"), std::string::npos) << console_;
    EXPECT_EQ(dos::getvect(0x0C), serial);
    EXPECT_EQ(dos::getvect(0x60), net);
    EXPECT_EQ(dos::inportb(0x3F9), 0);  // no UART interrupts left on
}

TEST_F(OutOfMemoryTest, NoRoomForTheBlockTouchesNothing) {
    dos::FarPtr serial = dos::getvect(0x0C);
    leave(1024);
    EXPECT_EQ(run(netdoom::driver, kLine), 1);
    EXPECT_NE(console_.find("Echec malloc 2064\r\n\r\n"), std::string::npos) << console_;
    EXPECT_EQ(dos::getvect(0x0C), serial);
}

}  // namespace
