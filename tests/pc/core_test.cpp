// The processor side of the machine on its own: memory, far heap, vectors,
// handlers, the 8259 pair and the timer's tick count.
#include <gtest/gtest.h>

#include <vector>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/ports.h"
#include "pc/rom.h"

namespace pc {
namespace {

TEST(Memory, FarPointersAliasTheSameByte) {
    Memory mem;
    // The linear address is segment x 16 + offset: 0x12340 + 0x0005 and 0x10000 + 0x2345 both give
    // 0x12345.
    mem.write8(FarPtr{0x1234, 0x0005}, 0xAB);
    EXPECT_EQ(mem.read8(FarPtr{0x1000, 0x2345}), 0xAB);
    EXPECT_EQ(FarPtr({0x1234, 0x0005}).linear(), 0x12345u);
    // FFFF:0010 wraps to 0 on an 8086.
    EXPECT_EQ(FarPtr({0xFFFF, 0x0010}).linear(), 0u);
}

TEST(Memory, WordsAreLittleEndianAndRomIsReadOnly) {
    Memory mem;
    mem.write16(0x500, 0xBEEF);
    EXPECT_EQ(mem.read8(0x500), 0xEF);
    EXPECT_EQ(mem.read8(0x501), 0xBE);
    mem.load_rom(std::vector<uint8_t>{1, 2, 3});
    mem.write8(Memory::kRomBase, 99);
    EXPECT_EQ(mem.read8(Memory::kRomBase), 1);
    // The 8 bytes would run 4 past the end of memory, so the whole request gets null, not a
    // pointer to a shorter range.
    EXPECT_EQ(mem.host(Memory::kSize - 4, 8), nullptr);
}

TEST(FarHeap, AllocatesUntilFullThenFailsAndReusesFreedBlocks) {
    Memory mem;
    FarHeap heap(mem, 0x1000, 64 * 1024);
    EXPECT_EQ(heap.core_left(), 64u * 1024);
    // 40000 + 20000 leave at most 5536 of the 65536 bytes, so the request for 10000 fails. Once a
    // is freed, its hole is large enough for 30000.
    FarPtr a = heap.alloc(40000);
    FarPtr b = heap.alloc(20000);
    ASSERT_FALSE(a.is_null());
    ASSERT_FALSE(b.is_null());
    EXPECT_TRUE(heap.alloc(10000).is_null());
    EXPECT_TRUE(heap.alloc(0).is_null());
    EXPECT_TRUE(heap.free(a));
    EXPECT_FALSE(heap.free(a)) << "double free must be refused";
    FarPtr c = heap.alloc(30000);
    EXPECT_EQ(c, a) << "first fit reuses the freed hole";
    EXPECT_TRUE(heap.free(b));
    EXPECT_TRUE(heap.free(c));
    EXPECT_EQ(heap.core_left(), 64u * 1024);
}

TEST(FarHeap, ShrinkingForcesOutOfMemory) {
    Memory mem;
    FarHeap heap(mem, 0x1000, 256 * 1024);
    heap.resize(1024);
    EXPECT_TRUE(heap.alloc(2048).is_null());
    EXPECT_FALSE(heap.alloc(1024).is_null());
}

// The two handlers below are plain functions without captures, so they count their calls and reach
// the Cpu through these globals. A test has to set g_cpu and g_old before it raises the interrupt.
int g_calls;
int g_chained;
FarPtr g_old;
Cpu* g_cpu;

void chained_handler(Regs& r) {
    ++g_chained;
    r.bx = 0x4242;
}

// Passes its own registers on to the earlier handler, so the caller sees ax from this one and bx
// from the chained one.
void hooking_handler(Regs& r) {
    ++g_calls;
    r.ax = 0x1111;
    g_cpu->call_far(g_old, r);
}

TEST(Cpu, SoftwareInterruptReachesHandlerThatChainsToPreviousVector) {
    Memory mem;
    Cpu cpu(mem);
    g_cpu = &cpu;
    g_calls = g_chained = 0;
    cpu.set_vector(0x60, cpu.code_address(chained_handler));
    // The old vector has to be read before the next line replaces it; read afterwards, g_old would
    // lead hooking_handler back to itself without end.
    g_old = cpu.get_vector(0x60);
    cpu.set_vector(0x60, cpu.code_address(hooking_handler));
    // The vector table itself holds the far address.
    EXPECT_EQ(mem.read16(0x60 * 4 + 2), Cpu::kHandlerSegment);

    Regs r;
    cpu.interrupt(0x60, r);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_chained, 1);
    EXPECT_EQ(r.ax, 0x1111);
    EXPECT_EQ(r.bx, 0x4242);

    cpu.set_vector(0x60, g_old);
    cpu.interrupt(0x60, r);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_chained, 2);
}

TEST(Cpu, SameFunctionSameAddressAndEmptyVectorIsIret) {
    Memory mem;
    Cpu cpu(mem);
    EXPECT_EQ(cpu.code_address(chained_handler), cpu.code_address(chained_handler));
    EXPECT_NE(cpu.code_address(chained_handler), cpu.code_address(hooking_handler));
    Regs r;
    r.ax = 0x7A00;
    cpu.interrupt(0x7A, r);
    EXPECT_EQ(r.ax, 0x7A00);
    EXPECT_FALSE(cpu.call_far(FarPtr{0x1234, 0}, r));
}

TEST(Cpu, InterruptClearsIfForTheHandlerAndRestoresIt) {
    Memory mem;
    Cpu cpu(mem);
    // Starts as true so that a handler that never runs fails the test too.
    bool seen = true;
    cpu.bind(FarPtr{0xF000, 0x100}, [&](Regs&) { seen = cpu.interrupts_enabled(); });
    cpu.set_vector(0x21, FarPtr{0xF000, 0x100});
    Regs r;
    cpu.interrupt(0x21, r);
    EXPECT_FALSE(seen);
    EXPECT_TRUE(cpu.interrupts_enabled());
}

TEST(Regs, HalvesAndFlags) {
    Regs r;
    r.ax = 0x1234;
    EXPECT_EQ(r.ah(), 0x12);
    EXPECT_EQ(r.al(), 0x34);
    r.set_ah(0xAB);
    r.set_al(0xCD);
    EXPECT_EQ(r.ax, 0xABCD);
    r.set_zero(true);
    r.set_carry(true);
    EXPECT_TRUE(r.zero() && r.carry());
    r.set_carry(false);
    EXPECT_FALSE(r.carry());
}

TEST(PortBus, UnattachedPortsFloatHighAndOverlapsAreRefused) {
    PortBus bus;
    uint8_t last = 0;
    ASSERT_TRUE(bus.attach(
        0x3F8, 8, [](uint16_t p) { return static_cast<uint8_t>(p & 7); },
        [&](uint16_t, uint8_t v) { last = v; }));
    // The range 0x3F8-0x3FF is taken, and sharing the single port 0x3FF is enough for a refusal.
    EXPECT_FALSE(bus.attach(0x3FF, 2, nullptr, nullptr));
    EXPECT_EQ(bus.in8(0x3FB), 3);
    bus.out8(0x3F8, 0x55);
    EXPECT_EQ(last, 0x55);
    EXPECT_EQ(bus.in8(0x2F8), 0xFF);
}

// A Pic on a bus of its own: tests raise lines directly and program the chips through ports, with
// the master's command port at 0x20, its mask at 0x21 and the slave's command port at 0xA0. Unless
// a test initialises it, master line n answers with vector 0x08 + n and slave IRQ n with 0x70 + n
// - 8, so IRQ 4 gives 0x0C and IRQ 12 gives 0x74. The value 0x20 written to a command port is the
// non-specific EOI.
struct PicFixture : ::testing::Test {
    PortBus bus;
    Pic pic;
    void SetUp() override { pic.attach(bus); }
    void eoi_master() { bus.out8(0x20, 0x20); }
    void eoi_slave() { bus.out8(0xA0, 0x20); }
};

TEST_F(PicFixture, MaskedRequestIsHeldAndNeverDeliveredUntilUnmasked) {
    bus.out8(0x21, 0x10);  // mask IRQ 4
    pic.raise(4);
    EXPECT_EQ(pic.pending(), -1);
    EXPECT_EQ(pic.acknowledge(), -1);
    bus.out8(0x21, 0x00);
    EXPECT_EQ(pic.acknowledge(), 0x0C);
}

TEST_F(PicFixture, PriorityAndInServiceBlockingUntilEoi) {
    pic.raise(4);
    pic.raise(3);
    EXPECT_EQ(pic.acknowledge(), 0x0B);  // IRQ 3 first
    EXPECT_EQ(pic.acknowledge(), -1) << "IRQ 4 waits while IRQ 3 is in service";
    pic.raise(0);
    EXPECT_EQ(pic.acknowledge(), 0x08) << "a higher priority one nests";
    eoi_master();  // ends IRQ 0
    EXPECT_EQ(pic.acknowledge(), -1);
    eoi_master();  // ends IRQ 3
    EXPECT_EQ(pic.acknowledge(), 0x0C);
    EXPECT_EQ(bus.in8(0x21), 0x00);
}

TEST_F(PicFixture, SlaveCascadesThroughIrq2AndNeedsBothEois) {
    pic.raise(12);
    EXPECT_EQ(pic.acknowledge(), 0x74);
    // Bit 12 is the slave's own line and bit 2 the cascade on the master, which is why each chip
    // needs an EOI.
    EXPECT_EQ(pic.isr() & 0x1004, 0x1004);
    pic.raise(11);
    EXPECT_EQ(pic.acknowledge(), -1);
    eoi_slave();
    eoi_master();
    EXPECT_EQ(pic.acknowledge(), 0x73);
    // Masking the cascade line on the master silences the whole slave.
    eoi_slave();
    eoi_master();
    bus.out8(0x21, 0x04);
    pic.raise(8);
    EXPECT_EQ(pic.acknowledge(), -1);
}

TEST_F(PicFixture, ReinitialisationMovesTheVectorBase) {
    // After ICW1 the next three writes to 0x21 are taken as ICW2 to ICW4, not as the mask, so
    // their order matters. The base 0x50 then makes IRQ 1 answer with 0x51.
    bus.out8(0x20, 0x11);  // ICW1, cascade, ICW4
    bus.out8(0x21, 0x50);  // ICW2
    bus.out8(0x21, 0x04);  // ICW3
    bus.out8(0x21, 0x01);  // ICW4
    pic.raise(1);
    EXPECT_EQ(pic.acknowledge(), 0x51);
    // OCW3: read ISR.
    bus.out8(0x20, 0x0B);
    EXPECT_EQ(bus.in8(0x20), 0x02);
    bus.out8(0x20, 0x61);  // specific EOI for line 1
    EXPECT_EQ(pic.isr(), 0);
}

TEST_F(PicFixture, PollAnswersTheHighestUnmaskedRequestAndAcknowledgesIt) {
    bus.out8(0x21, 0x08);  // IRQ 3 masked
    pic.raise(3);
    pic.raise(5);
    pic.raise(6);
    bus.out8(0x20, 0x0C);
    EXPECT_EQ(bus.in8(0x20), 0x85) << "the masked IRQ 3 is passed over";
    EXPECT_EQ(pic.isr(), 0x0020);
    EXPECT_EQ(pic.irr() & 0x68, 0x48);
    EXPECT_EQ(bus.in8(0x20), 0x48) << "a poll answers one read only; then the IRR again";
    bus.out8(0x20, 0x0C);
    EXPECT_EQ(bus.in8(0x20), 0x00) << "IRQ 6 waits behind IRQ 5 in service";
    eoi_master();
    bus.out8(0x20, 0x0C);
    EXPECT_EQ(bus.in8(0x20), 0x86);
    eoi_master();
    bus.out8(0x21, 0x00);
    bus.out8(0x20, 0x0C);
    EXPECT_EQ(bus.in8(0x20), 0x83);
    eoi_master();
    bus.out8(0x20, 0x0C);
    EXPECT_EQ(bus.in8(0x20), 0x00) << "nothing requested";
    EXPECT_EQ(pic.isr(), 0);
}

TEST_F(PicFixture, PollOfTheMasterNamesTheCascadeForASlaveRequest) {
    pic.raise(10);
    bus.out8(0x21, 0x04);  // cascade masked
    bus.out8(0x20, 0x0C);
    EXPECT_EQ(bus.in8(0x20), 0x00);
    bus.out8(0x21, 0x00);
    bus.out8(0x20, 0x0C);
    EXPECT_EQ(bus.in8(0x20), 0x82);
    bus.out8(0xA0, 0x0C);
    EXPECT_EQ(bus.in8(0xA0), 0x82) << "slave line 2 is IRQ 10";
    EXPECT_EQ(pic.isr(), 0x0404);
    EXPECT_EQ(pic.acknowledge(), -1) << "the polled request is not delivered again";
    eoi_slave();
    eoi_master();
    EXPECT_EQ(pic.isr(), 0);
}

TEST(Timer, CountsExactlyOneTickPerPeriodWithoutDrift) {
    VirtualClock clock;
    Timer timer(clock);
    const uint64_t period_ns = 65536ull * 1000000000ull / 1193182ull;
    for (uint32_t n : {1u, 5u, 18u, 1000u}) {
        // The exact period is 54925493.4 ns; advance by whole periods in ns.
        uint64_t before = clock.now_ns();
        // Rounded up, each step ends just past the exact tick. Over all 1024 periods the excess
        // stays under a microsecond, too little to add a tick.
        clock.advance_ns(n * 54925494ull);
        EXPECT_EQ(timer.take_elapsed(), n) << n << " periods after " << before;
    }
    EXPECT_EQ(timer.take_elapsed(), 0u);
    EXPECT_LE(timer.ns_to_next(), period_ns);
    // A day does not drift: 86400 s x 1193182 / 65536 = 1573042.5 periods.
    VirtualClock day;
    Timer t2(day);
    for (int hour = 0; hour < 24; ++hour) day.advance_ns(3600ull * 1000000000ull);
    // The half period left over is not counted until it is complete.
    EXPECT_EQ(t2.take_elapsed(), 1573042u);
}

TEST(Rom, ImageIsFixed) {
    auto a = make_rom_image();
    auto b = make_rom_image();
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.size(), 0x10000u);
    // Byte 0xFFFE of the BIOS segment is the PC's model byte, 0xFC for the AT class; 0xCF below is
    // the opcode of IRET.
    EXPECT_EQ(a[0xFFFE], 0xFC);
    EXPECT_EQ(a[bios_layout::kIret.off], 0xCF);
}

}  // namespace
}  // namespace pc
