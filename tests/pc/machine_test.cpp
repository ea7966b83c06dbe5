// The whole machine as a program sees it through its calls: interrupts reach
// handlers only at safe points, the timer ticks exactly, the BIOS answers.
#include "pc/machine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "pc/api/cpu.h"
#include "pc/api/memory.h"
#include "pc/api/sound.h"
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/multiplex.h"
#include "pc/speaker.h"

namespace {

int g_irq5_calls;
int g_timer_calls;
bool g_if_inside;
dos::FarPtr g_old_timer;

void irq5_handler(dos::Regs&) {
    ++g_irq5_calls;
    g_if_inside = dos::interrupts_enabled();
    dos::outportb(0x20, 0x20);
}

void counting_timer(dos::Regs& r) {
    ++g_timer_calls;
    dos::chain(g_old_timer, r);
}

struct MachineTest : ::testing::Test {
    pc::Settings settings;
    std::unique_ptr<pc::Machine> m;

    void SetUp() override {
        for (const char* n : {"KORVPC_DRIVE", "KORVPC_DIRS", "KORVPC_ENV", "KORVPC_PROGRAM",
                              "KORVPC_DEPTH", "KORVPC_OFF_FD", "PC_INPUT_FD"})
            ::unsetenv(n);
        settings.display = pc::Settings::DisplayKind::headless;
        settings.clock = pc::Settings::ClockKind::virtual_clock;
        settings.mouse = false;
        g_irq5_calls = g_timer_calls = 0;
    }
    void boot() { m = std::make_unique<pc::Machine>(settings); }
    void advance_ticks(uint32_t n) { m->virtual_clock()->advance_ns(n * 54925494ull); }
};

TEST_F(MachineTest, IrqRaisedWhileDisabledRunsAtEnableAndNotBefore) {
    boot();
    dos::setvect(0x0D, dos::far_address(irq5_handler));
    dos::disable();
    m->pic().raise(5);
    // Port accesses and software interrupts are safe points, but IF is clear.
    dos::inportb(0x21);
    dos::Regs r;
    dos::int86(0x11, r);
    EXPECT_EQ(g_irq5_calls, 0);
    dos::enable();
    EXPECT_EQ(g_irq5_calls, 1);
    EXPECT_FALSE(g_if_inside) << "a handler runs with interrupts disabled";
    dos::enable();
    EXPECT_EQ(g_irq5_calls, 1) << "delivered once only";
}

// A line nobody hooked is ended as a PC BIOS ends it, so the lines below it
// still come through; one that keeps firing is masked, the cascade never.
TEST_F(MachineTest, UnclaimedIrqsAreEndedAndALineThatKeepsFiringIsMasked) {
    struct Case {
        int irq;
        bool masked_at_last;
    };
    const Case cases[] = {{1, true}, {2, false}, {3, true},  {4, true}, {7, true},
                          {9, true}, {11, true}, {13, true}, {15, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.irq);
        boot();
        dos::setvect(0x0D, dos::far_address(irq5_handler));
        g_irq5_calls = 0;
        const uint16_t mask_port = c.irq < 8 ? 0x21 : 0xA1;
        const uint8_t bit = static_cast<uint8_t>(1u << (c.irq & 7));
        for (int n = 1; n <= pc::Bios::kUnclaimedBeforeMask; ++n) {
            m->pic().raise(c.irq);
            dos::enable();
            EXPECT_EQ(m->pic().isr(), 0) << "delivery " << n;
            const bool masked = (dos::inportb(mask_port) & bit) != 0;
            EXPECT_EQ(masked, c.masked_at_last && n == pc::Bios::kUnclaimedBeforeMask)
                << "delivery " << n;
        }
        m->pic().raise(5);
        dos::enable();
        EXPECT_EQ(g_irq5_calls, 1) << "a line below still comes through";
    }
}

// A software INT on an IRQ vector ends nothing: the line in service is not its.
TEST_F(MachineTest, ASoftwareIntOnAnUnclaimedIrqVectorEndsNothing) {
    boot();
    dos::disable();
    m->pic().raise(3);
    ASSERT_EQ(m->pic().acknowledge(), 0x0B);
    dos::Regs r;
    dos::int86(0x0C, r);
    dos::int86(0x72, r);
    EXPECT_EQ(m->pic().isr(), 1u << 3);
    dos::outportb(0x20, 0x20);
    dos::enable();
}

TEST_F(MachineTest, MaskedIrqIsNeverDeliveredUntilUnmasked) {
    boot();
    dos::setvect(0x0D, dos::far_address(irq5_handler));
    dos::outportb(0x21, static_cast<uint8_t>(dos::inportb(0x21) | 0x20));
    m->pic().raise(5);
    for (int i = 0; i < 5; ++i) dos::enable();
    EXPECT_EQ(g_irq5_calls, 0);
    dos::outportb(0x21, static_cast<uint8_t>(dos::inportb(0x21) & ~0x20));
    EXPECT_EQ(g_irq5_calls, 1);
}

// A resident driver idles for its child until the next tick, but a receive
// interrupt may complete what the child waits for: the wait ends once one ran.
TEST_F(MachineTest, IdleForAChildEndsOnceAnInterruptHasRun) {
    settings.clock = pc::Settings::ClockKind::host;
    boot();
    dos::setvect(0x0D, dos::far_address(irq5_handler));
    dos::disable();
    m->pic().raise(5);
    const uint64_t wait = 20'000'000'000ull;
    const uint64_t t0 = m->clock().now_ns();
    m->idle_up_to(wait);
    EXPECT_EQ(g_irq5_calls, 1);
    // A bound on a hang, not a speed: without the rule it sleeps all 20 s.
    EXPECT_LT(m->clock().now_ns() - t0, wait / 2);
    EXPECT_FALSE(dos::interrupts_enabled()) << "the caller's flag comes back";
}

void empty_entry(dos::Regs&) {}

// A game that polls its driver through the far entry and never idles still
// sees the driver's interrupts, as it would on a PC.
TEST_F(MachineTest, AFarCallIsASafePoint) {
    boot();
    dos::setvect(0x0D, dos::far_address(irq5_handler));
    m->cpu().set_interrupt_flag(true);
    m->pic().raise(5);
    EXPECT_EQ(g_irq5_calls, 0);
    dos::Regs r{};
    dos::call_far(dos::far_address(empty_entry), r);
    EXPECT_EQ(g_irq5_calls, 1);
}

TEST_F(MachineTest, TimerDeliversExactlyOneTickPerVirtualPeriod) {
    boot();
    g_old_timer = dos::getvect(0x08);
    dos::setvect(0x08, dos::far_address(counting_timer));
    uint32_t before = dos::bios_ticks();
    for (uint32_t n : {1u, 7u, 18u, 40u}) {
        int calls = g_timer_calls;
        advance_ticks(n);
        dos::enable();
        EXPECT_EQ(g_timer_calls - calls, static_cast<int>(n));
    }
    EXPECT_EQ(dos::bios_ticks() - before, 66u) << "the BIOS handler counted every chained tick";
    // While interrupts are off, ticks are owed and come once they are on again.
    dos::disable();
    advance_ticks(3);
    dos::inportb(0x60);
    EXPECT_EQ(dos::bios_ticks() - before, 66u);
    dos::enable();
    EXPECT_EQ(dos::bios_ticks() - before, 69u);
    dos::setvect(0x08, g_old_timer);
}

TEST_F(MachineTest, BiosDataAreaAndRomAreLaidOut) {
    boot();
    EXPECT_EQ(dos::peek(0x40, 0), 0x3F8);
    EXPECT_EQ(dos::peek(0x40, 2), 0x2F8);
    EXPECT_EQ(dos::peek(0x40, 4), 0x3E8);
    EXPECT_EQ(dos::peek(0x40, 6), 0x2E8);
    EXPECT_EQ((dos::peek(0x40, 0x10) >> 9) & 7, 4) << "four serial ports in the equipment word";
    dos::Regs r;
    dos::int86(0x11, r);
    EXPECT_EQ(r.ax, dos::peek(0x40, 0x10));
    // The ROM is what the generator gives and cannot be written.
    auto rom = pc::make_rom_image();
    EXPECT_EQ(dos::peekb(0xF000, 0x200), rom[0x200]);
    dos::pokeb(0xF000, 0x200, static_cast<uint8_t>(rom[0x200] ^ 0xFF));
    EXPECT_EQ(dos::peekb(0xF000, 0x200), rom[0x200]);
}

struct WindowsCase {
    pc::Settings::WindowsKind kind;
    uint16_t ax1600;
    uint16_t ax4680;
};

class MultiplexAnswers : public MachineTest, public ::testing::WithParamInterface<WindowsCase> {};

TEST_P(MultiplexAnswers, WindowsChecks) {
    settings.windows = GetParam().kind;
    boot();
    dos::Regs r;
    r.ax = 0x1600;
    dos::int86(0x2F, r);
    EXPECT_EQ(r.ax, GetParam().ax1600);
    r.ax = 0x4680;
    dos::int86(0x2F, r);
    EXPECT_EQ(r.ax, GetParam().ax4680);
    r.ax = 0x7A00;
    dos::int86(0x2F, r);
    EXPECT_EQ(r.ax, 0x7A00) << "no IPX driver by default";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MultiplexAnswers,
    ::testing::Values(WindowsCase{pc::Settings::WindowsKind::none, 0x1600, 0x4680},
                      WindowsCase{pc::Settings::WindowsKind::enhanced, 0x0004, 0x4680},
                      WindowsCase{pc::Settings::WindowsKind::standard, 0x1600, 0x0000}));

TEST_F(MachineTest, MultiplexAnswerCanBeSetAsAResidentProgramWould) {
    boot();
    m->multiplex().set_answer(0x7A00, 0x7AFF);
    dos::Regs r;
    r.ax = 0x7A00;
    dos::int86(0x2F, r);
    EXPECT_EQ(r.al(), 0xFF);
}

TEST_F(MachineTest, SpeakerToneFollowsPitAndPort61) {
    boot();
    dos::sound(3000);
    EXPECT_NEAR(m->speaker().frequency(), 3000.0, 10.0) << "the divisor rounds the tone";
    dos::nosound();
    EXPECT_EQ(m->speaker().frequency(), 0u);
}

TEST_F(MachineTest, FarHeapOfTheSettingsSizeAndHostPointersRoundTrip) {
    settings.memory_kib = 64;
    boot();
    EXPECT_EQ(dos::farcoreleft(), 64u * 1024);
    void* a = dos::farmalloc(40000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dos::farmalloc(40000), nullptr);
    dos::FarPtr f = dos::far_of(a);
    EXPECT_EQ(dos::MK_FP(f.seg, f.off), a);
    EXPECT_EQ(f.off, 0);
    dos::farfree(a);
    EXPECT_EQ(dos::farcoreleft(), 64u * 1024);
}

}  // namespace

namespace {

TEST_F(MachineTest, SerialPortsStandWhereTheSettingsPutThem) {
    settings.com_base[1] = 0x2A8;
    settings.com_uart[0] = pc::Settings::UartKind::ns8250;
    boot();
    EXPECT_EQ(dos::peek(0x40, 2), 0x2A8) << "the BIOS lists the moved port";
    // COM2 answers at its new base: its scratch register keeps a value.
    dos::outportb(0x2A8 + 7, 0x5A);
    EXPECT_EQ(dos::inportb(0x2A8 + 7), 0x5A);
    EXPECT_EQ(dos::inportb(0x2F8 + 7), 0xFF) << "nothing is left at the old one";
    // An 8250 has no FIFO: FCR writes leave IIR bits 7 and 6 clear.
    dos::outportb(0x3F8 + 2, 0x01);
    EXPECT_EQ(dos::inportb(0x3F8 + 2) & 0xC0, 0x00);
    dos::outportb(0x3E8 + 2, 0x01);
    EXPECT_EQ(dos::inportb(0x3E8 + 2) & 0xC0, 0xC0) << "COM3 keeps its 16550A";
}

TEST(SettingsLoad, TwoPortsAtOneBaseAreRefused) {
    ::setenv("PC_COM2_BASE", "3F8", 1);
    pc::Settings s;
    std::string error;
    EXPECT_FALSE(pc::Settings::load(s, error));
    EXPECT_EQ(error, "PC_COM2_BASE: 3F8 is also the base of COM1");
    ::unsetenv("PC_COM2_BASE");
}

}  // namespace
