// Auto-detection and the hardware test on machines whose serial cards the
// settings describe: which UART sits where, on which line, and what answers
// behind it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/core/countdown.h"
#include "client/core/events.h"
#include "client/serial/autodetect.h"
#include "client/serial/hardware_test.h"
#include "client/serial/serial.h"
#include "client/serial/uart_probe.h"
#include "client/terminal/terminal.h"
#include "pc/api/cpu.h"
#include "pc/cp437.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/uart.h"
#include "tests/client/support/client_reset.h"

namespace {

using Kind = pc::Settings::UartKind;

// Machine time per idle call: the 5-tick answer waits run out quickly.
constexpr uint64_t kIdleStepNs = 5'000'000;

// A Hayes modem reduced to what the probe asks of it: "OK" to "AT\r" at the
// speeds it can take, from a given try at each speed on. It takes a few
// milliseconds to answer, as a real one does.
class AtModem final : public pc::SerialLine {
  public:
    // speeds are the rates at which OK can come; answers_from_try counts from 1, so 3 leaves the
    // first two AT at a speed without OK. The clock is kept by reference and has to outlive the
    // modem.
    AtModem(const pc::Clock& clock, std::set<uint32_t> speeds, int answers_from_try)
        : clock_(clock), speeds_(std::move(speeds)), answers_from_(answers_from_try) {}

    void write(const uint8_t* data, size_t n) override {
        for (size_t i = 0; i < n; ++i) {
            heard_ += static_cast<char>(data[i]);
            // heard_ is never cleared: only its last three bytes are compared, so the command is
            // found however the writes are split.
            if (heard_.size() < 3 || heard_.compare(heard_.size() - 3, 3, "AT\r") != 0) continue;
            ++ats_;
            reply_ += "AT\r";  // echo on, as modems leave the factory
            ready_ns_ = clock_.now_ns() + kAnswerNs;
            // tries_ goes up only at a speed in the set, since && stops before it otherwise. The
            // echo comes back at any speed, so an echo without OK must not pass for a modem.
            if (speeds_.count(format_.bps) && ++tries_ >= answers_from_) reply_ += "\r\nOK\r\n";
        }
    }
    // Nothing is readable, echo included, until the answer is due. A further AT moves that time
    // for everything still unread.
    size_t available() const override { return clock_.now_ns() >= ready_ns_ ? reply_.size() : 0; }
    size_t read(uint8_t* data, size_t max) override {
        size_t n = std::min(max, available());
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(reply_[i]);
        reply_.erase(0, n);
        return n;
    }
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
    void set_format(const pc::LineFormat& f) override {
        if (f.bps != format_.bps) tries_ = 0;
        format_ = f;
    }
    uint8_t modem_status() const override { return pc::line_status::kCts | pc::line_status::kDsr; }

    int ats() const { return ats_; }
    uint32_t bps() const { return format_.bps; }

  private:
    // Less than one idle step, so an answer is there after the next idle call.
    static constexpr uint64_t kAnswerNs = 2'000'000;
    const pc::Clock& clock_;
    uint64_t ready_ns_ = 0;
    std::set<uint32_t> speeds_;
    int answers_from_;
    int tries_ = 0;
    int ats_ = 0;
    std::string heard_;
    std::string reply_;
    pc::LineFormat format_;
};

struct Card {
    Kind kind;
    uint16_t base;
    int irq;
};
using Cards = std::array<Card, 4>;

// Three cards of different kinds on their usual bases, one of them on a slave
// line, and COM4 moved away from 2E8h.
constexpr Cards kMixed = {{{Kind::ns8250, 0x3F8, 4},
                           {Kind::ns16450, 0x2F8, 3},
                           {Kind::ns16550a, 0x3E8, 10},
                           {Kind::ns16550a, 0x2A8, 5}}};
// Four 16550A where the BIOS expects them.
constexpr Cards kStandard = {{{Kind::ns16550a, 0x3F8, 4},
                              {Kind::ns16550a, 0x2F8, 3},
                              {Kind::ns16550a, 0x3E8, 4},
                              {Kind::ns16550a, 0x2E8, 3}}};

// Only COM1 where a standard base is; the other cards are out of the way.
Cards only_com1(Kind kind, int irq) {
    return {{{kind, 0x3F8, irq},
             {Kind::ns16550a, 0x100, 3},
             {Kind::ns16550a, 0x108, 4},
             {Kind::ns16550a, 0x110, 3}}};
}

// A test boots a machine with chosen cards and then calls the client code directly. While the
// client waits it makes the idle call on interrupt 2Fh, and on_multiplex uses that call to serve
// the ports, move virtual time on and record the page. That is what lets modem answers arrive and
// timeouts run out.
class DetectTest : public ::testing::Test {
  protected:
    // Also called from the loops that boot once per row; the null test covers the first row, when
    // nothing is booted yet. The link is closed while its machine still exists, and the ports are
    // detached before the machine goes.
    void TearDown() override {
        if (!machine_) return;
        link_close();
        set_frame_mode(1);
        timeout_arm(0);
        pc::detach_serial_ports(*machine_);
        current_ = nullptr;
        machine_.reset();
    }

    // serial_mouse_irq 0: the machine's own PS/2 mouse; -1: no mouse at all.
    void boot(const Cards& cards, int serial_mouse_irq = 0) {
        pc::Settings s;
        s.display = pc::Settings::DisplayKind::headless;
        s.clock = pc::Settings::ClockKind::virtual_clock;
        s.headless_power_off = false;
        s.mouse = serial_mouse_irq >= 0;
        for (size_t i = 0; i < 4; ++i) {
            s.com_uart[i] = cards[i].kind;
            s.com_base[i] = cards[i].base;
            s.com_irq[i] = cards[i].irq;
        }
        machine_ = std::make_unique<pc::Machine>(s);
        reset_client_state();
        pc::attach_serial_ports(*machine_);
        machine_->keyboard().set_wanted_hook([] {});
        // The handlers read current_ and the previous vectors, so these are set before the vector
        // that needs them is changed.
        current_ = this;
        serial_mouse_irq_ = serial_mouse_irq;
        previous_2f_ = dos::getvect(0x2F);
        dos::setvect(0x2F, dos::far_address(on_multiplex));
        previous_33_ = dos::getvect(0x33);
        dos::setvect(0x33, dos::far_address(on_mouse));
        mouse_reset();
        term_reset();
    }

    // A modem behind COM index i (0..3).
    AtModem& modem(int i, std::set<uint32_t> speeds, int answers_from_try = 1) {
        auto m = std::make_unique<AtModem>(machine_->clock(), std::move(speeds), answers_from_try);
        // The port takes ownership of the modem. The reference is good only while the port keeps
        // this line, so not past the next TearDown.
        AtModem* p = m.get();
        pc::serial_port(*machine_, i)->set_line(std::move(m));
        return *p;
    }

    // The terminal's page as UTF-8, one line per row, without trailing blanks
    // or trailing empty rows.
    static std::string page() {
        std::string all;
        // Empty rows wait in pending and are added only when a later row has text, so gaps inside
        // the page stay and those at its end go.
        std::string pending;
        for (int row = 1; row <= 23; ++row) {
            std::string line;
            for (int col = 1; col <= 36; ++col)
                line += static_cast<char>(term_cell(row, col).character);
            // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is
            // erased.
            line.erase(line.find_last_not_of(' ') + 1);
            pending += pc::cp437_to_utf8(line) + "\n";
            if (!line.empty()) {
                all += pending;
                pending.clear();
            }
        }
        return all;
    }

    static void on_multiplex(dos::Regs& r) {
        DetectTest& t = *current_;
        pc::Machine& m = *t.machine_;
        pc::serial_ports_before_wait(m);
        pc::poll_serial_ports(m);
        m.virtual_clock()->advance_ns(kIdleStepNs);
        std::string p = page();
        if (t.screens_.empty() || t.screens_.back() != p) t.screens_.push_back(p);
        if (++t.idles_ == t.escape_at_) m.keyboard().push(0x01, 27);
        dos::chain(t.previous_2f_, r);
    }

    // Function 24h of a serial mouse, when the test wants one.
    static void on_mouse(dos::Regs& r) {
        DetectTest& t = *current_;
        // Function 24h gives the mouse type in CH, 2 for serial, and its line in CL. For 0 and -1
        // the call goes on to the handler that was there before.
        if (r.ax == 0x24 && t.serial_mouse_irq_ > 0) {
            r.bx = 0x0626;
            r.set_ch(2);
            r.set_cl(static_cast<uint8_t>(t.serial_mouse_irq_));
            return;
        }
        dos::chain(t.previous_33_, r);
    }

    uint8_t in(uint16_t port) { return machine_->ports().in8(port); }
    void out(uint16_t port, uint8_t v) { machine_->ports().out8(port, v); }

    std::unique_ptr<pc::Machine> machine_;
    // Every distinct page the terminal showed while the client waited.
    std::vector<std::string> screens_;
    int idles_ = 0;
    int escape_at_ = -1;
    int serial_mouse_irq_ = 0;
    dos::FarPtr previous_2f_;
    dos::FarPtr previous_33_;
    // The interrupt handlers are static and get no this, so they find the running test here.
    static inline DetectTest* current_ = nullptr;
};

// The four settings as one comparable, printable value.
std::string str(const PortSettings& p) {
    char b[64];
    std::snprintf(b, sizeof b, "COM%u %u bps IRQ %u base %Xh", p.port, p.speed, p.irq, p.base);
    return b;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A text as the 36-column page shows it.
std::string rows(const std::string& s) {
    // page() ends each row with a line feed, so 45 marks become a row of 36 and one of 9. The cut
    // is made by bytes, so it fits plain ASCII text only.
    std::string out;
    for (size_t i = 0; i < s.size(); i += 36) out += s.substr(i, 36) + "\n";
    return out;
}

// --- the two probes -------------------------------------------------------------

TEST_F(DetectTest, EachKindOfUartIsFoundOnItsLine) {
    struct Case {
        Kind kind;
        int irq;
        int16_t type;
    };
    const Case cases[] = {
        {Kind::ns8250, 4, UART_8250},      {Kind::ns16450, 3, UART_16450},
        {Kind::ns16550a, 5, UART_16550A},  {Kind::ns16550a, 7, UART_16550A},
        {Kind::ns8250, 10, UART_8250},     {Kind::ns16450, 11, UART_16450},
        {Kind::ns16550a, 15, UART_16550A}, {Kind::ns16550a, 9, UART_16550A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "IRQ " << c.irq);
        TearDown();
        Cards cards = kStandard;
        cards[0] = {c.kind, 0x3F8, c.irq};
        boot(cards);
        EXPECT_EQ(detect_uart_type(0x3F8), c.type);
        EXPECT_EQ(detect_uart_irq(0x3F8), c.irq);
    }
}

TEST_F(DetectTest, NothingAtABaseIsNoUart) {
    boot(kMixed);
    for (uint16_t base : {0x2E8, 0x100, 0x3B8})
        EXPECT_EQ(detect_uart_type(base), UART_ABSENT) << base;
}

TEST_F(DetectTest, ACardOnTheCascadeLineHasNoIrqFound) {
    // IRQ 2 is the slave's input on an AT: a request there names no device.
    Cards cards = kStandard;
    cards[0].irq = 2;
    boot(cards);
    // The type is found even though no line is: the two probes do not depend on each other, and -1
    // stands for no line.
    EXPECT_EQ(detect_uart_type(0x3F8), UART_16550A);
    EXPECT_EQ(detect_uart_irq(0x3F8), -1);
}

TEST_F(DetectTest, ProbesGiveBackRegistersMasksAndInterrupts) {
    boot(kMixed);
    const uint16_t base = 0x3E8;
    // Bit 7 of the line control register is clear in 03h, so the next write to base + 1 reaches
    // the interrupt enable register and not the divisor latch.
    out(base + 3, 0x03);
    out(base + 1, 0x09);
    out(base + 4, 0x0B);
    out(base + 7, 0x42);
    // B8h and 9Eh are the masks of the two interrupt controllers. Bit 2 of 9Eh closes IRQ 10, the
    // very line to be found: the probe has to find it all the same and leave it closed.
    out(0x21, 0xB8);
    out(0xA1, 0x9E);
    dos::enable();
    EXPECT_EQ(detect_uart_type(base), UART_16550A);
    EXPECT_EQ(detect_uart_irq(base), 10);
    EXPECT_TRUE(dos::interrupts_enabled());
    dos::disable();
    EXPECT_EQ(detect_uart_irq(base), 10);
    EXPECT_FALSE(dos::interrupts_enabled()) << "the caller's flag, not always on";
    EXPECT_EQ(in(base + 3), 0x03);
    EXPECT_EQ(in(base + 1), 0x09);
    EXPECT_EQ(in(base + 4), 0x0B);
    EXPECT_EQ(in(base + 7), 0x42);
    EXPECT_EQ(in(0x21), 0xB8);
    EXPECT_EQ(in(0xA1), 0x9E);
    // A request left in service would hold back its own line and those of lower priority.
    EXPECT_EQ(machine_->pic().isr(), 0) << "every poll was ended";
    EXPECT_EQ(in(base + 2) & 0xC0, 0xC0) << "the FIFO test leaves the FIFO on";
}

// --- autodetect_modem -----------------------------------------------------------

const std::string kWarning =
    "\n"
    "AUTO-DETECTION DU MODEM EN COURS\n"
    "Vérifiez que votre modem est allumé\n"
    "ATTENTION:\n"
    "Si le système se bloque, relancez et\n"
    "choisissez la configuration manuelle\n";
// That line fills the row, so its "\r\n\n" leaves two empty rows.
const std::string kMarksFrom = "\n\n";

TEST_F(DetectTest, AModemThatAnswersAtOnceIsTakenAtTheFirstSpeed) {
    boot(kStandard);
    AtModem& m = modem(0, {38400, 28800, 19200, 9600});
    PortSettings ps{2, 9600, 3, 0x2F8};
    EXPECT_EQ(autodetect_modem(&ps), 1);
    EXPECT_EQ(str(ps), str({1, 38400, 4, 0x3F8}));
    EXPECT_EQ(m.ats(), 1);
    EXPECT_EQ(link_is_open(), 1) << "the modem's link stays open";
    // The result line clears the page, so the list and the marks can be seen only in the last page
    // recorded during a wait.
    ASSERT_FALSE(screens_.empty());
    EXPECT_EQ(screens_.back(),
              "AUTO-DETECTION DES PORTS SERIES\n"
              "UART 16550A en 3F8h, IRQ 4\n"
              "UART 16550A en 3E8h, IRQ 4\n"
              "UART 16550A en 2F8h, IRQ 3\n"
              "UART 16550A en 2E8h, IRQ 3\n" +
                  kWarning + kMarksFrom + ".\n");
    EXPECT_EQ(page(), "\nModem sur COM1 à 38400 bauds\n") << "after a form feed";
}

TEST_F(DetectTest, MixedCardsAreListedInProbeOrderAndTheModemFoundBehindOne) {
    boot(kMixed);
    // COM2 comes third in the probe order. Two cards with four speeds each give eight groups of
    // marks, and 38400, 28800 and 19200 fail here for three more: eleven, then the dot of the try
    // that succeeds at 9600.
    AtModem& m = modem(1, {9600});  // the 16450 at 2F8h
    PortSettings ps{1, 0, 0, 0};
    EXPECT_EQ(autodetect_modem(&ps), 1);
    EXPECT_EQ(str(ps), str({2, 9600, 3, 0x2F8}));
    EXPECT_EQ(m.bps(), 9600u);
    ASSERT_FALSE(screens_.empty());
    // The 8250 and the 16550A before it have nothing behind them: three tries
    // and a dash at each speed.
    EXPECT_EQ(screens_.back(),
              "AUTO-DETECTION DES PORTS SERIES\n"
              "UART 8250 en 3F8h, IRQ 4\n"
              "UART 16550A en 3E8h, IRQ 10\n"
              "UART 16450 en 2F8h, IRQ 3\n" +
                  kWarning + kMarksFrom + rows(repeat("...-", 11) + "."));
    EXPECT_EQ(page(), "\nModem sur COM2 à 9600 bauds\n");
}

TEST_F(DetectTest, SpeedsFallAndTriesRepeatUntilTheModemAnswers) {
    struct Case {
        std::set<uint32_t> speeds;
        int from_try;
        uint16_t found;
        const char* marks;
        int ats;
    };
    // Each dot is one AT, so ats equals the number of dots. In the first row three tries at each
    // of three speeds and one at 9600 make 10. In the last row the modem would answer a fourth AT
    // at 28800, but the client moves on after three.
    const Case cases[] = {
        {{9600}, 1, 9600, "...-...-...-.", 10},
        {{19200}, 2, 19200, "...-...-..", 8},
        {{38400, 28800, 19200, 9600}, 3, 38400, "...", 3},
        {{28800}, 4, 0, "...-...-...-...-", 12},  // never a third-try answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marks);
        TearDown();
        screens_.clear();
        boot(only_com1(Kind::ns16550a, 4));
        AtModem& m = modem(0, c.speeds, c.from_try);
        PortSettings ps{1, 0, 0, 0};
        EXPECT_EQ(autodetect_modem(&ps), c.found ? 1 : 0);
        EXPECT_EQ(ps.speed, c.found);
        EXPECT_EQ(m.ats(), c.ats);
        ASSERT_FALSE(screens_.empty());
        // A success clears the page before its last line; a failure leaves it.
        const std::string last = c.found ? screens_.back() : page();
        std::string tail = last.substr(last.rfind("manuelle\n\n\n") + 11);
        EXPECT_EQ(tail, std::string(c.marks) + "\n");
    }
}

TEST_F(DetectTest, NoModemPutsTheSettingsBackAndClosesTheLink) {
    boot(kMixed);
    // Line and base fit none of the cards, so they can only be the caller's own. Three cards with
    // four speeds each give the twelve groups below, 48 marks on two rows.
    PortSettings ps{3, 19200, 7, 0x2E8};
    EXPECT_EQ(autodetect_modem(&ps), 0);
    EXPECT_EQ(str(ps), str({3, 19200, 7, 0x2E8}));
    EXPECT_EQ(link_is_open(), 0);
    EXPECT_EQ(page(),
              "AUTO-DETECTION DES PORTS SERIES\n"
              "UART 8250 en 3F8h, IRQ 4\n"
              "UART 16550A en 3E8h, IRQ 10\n"
              "UART 16450 en 2F8h, IRQ 3\n" +
                  kWarning + kMarksFrom + rows(repeat("...-", 12)));
}

TEST_F(DetectTest, NoUartAtAllListsNothingAndChangesNothing) {
    Cards cards = only_com1(Kind::ns16550a, 4);
    // 118h is no standard base either, so all four cards exist but none is where detection looks.
    // No marks are printed, as there is nothing to try.
    cards[0].base = 0x118;
    boot(cards);
    PortSettings ps{2, 0, 0, 0};
    EXPECT_EQ(autodetect_modem(&ps), 0);
    EXPECT_EQ(str(ps), str({2, 0, 0, 0}));
    EXPECT_EQ(page(), "AUTO-DETECTION DES PORTS SERIES\n" + kWarning);
}

TEST_F(DetectTest, AUartWithoutAFoundIrqIsNotTried) {
    boot(only_com1(Kind::ns8250, 2));
    AtModem& m = modem(0, {38400});
    PortSettings ps{1, 0, 0, 0};
    EXPECT_EQ(autodetect_modem(&ps), 0);
    EXPECT_EQ(m.ats(), 0);
    EXPECT_NE(page().find("UART 8250 en 3F8h, IRQ non détectée\n"), std::string::npos) << page();
}

TEST_F(DetectTest, TheSerialMousesPortIsMarkedSkippedAndNotTheModemsPort) {
    struct Case {
        int mouse_irq;
        uint16_t stored_port;
        uint16_t port_after;
    };
    // The stored port changes only when it is the mouse's own: 1 becomes 2 and 2 becomes 1. Port 3
    // stays, although COM3 usually shares IRQ 4 with COM1.
    const Case cases[] = {{4, 1, 2}, {3, 2, 1}, {4, 3, 3}, {3, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mouse on IRQ " << c.mouse_irq << ", port " << c.stored_port);
        TearDown();
        Cards cards = kStandard;
        cards[2].base = 0x100;
        cards[3].base = 0x108;
        boot(cards, c.mouse_irq);
        // The card the mouse sits on has a line that would answer.
        AtModem& m = modem(c.mouse_irq == 4 ? 0 : 1, {38400});
        PortSettings ps{c.stored_port, 0, 0, 0};
        EXPECT_EQ(autodetect_modem(&ps), 0);
        EXPECT_EQ(ps.port, c.port_after);
        EXPECT_EQ(m.ats(), 0) << "the mouse's card is not tried";
        std::string listed = c.mouse_irq == 4 ? "UART 16550A en 3F8h, IRQ 4 (Souris)\n"
                                              : "UART 16550A en 2F8h, IRQ 3 (Souris)\n";
        EXPECT_NE(page().find(listed), std::string::npos) << page();
    }
}

TEST_F(DetectTest, EscapeDuringTheModemProbeEndsItWithFailure) {
    boot(kMixed);
    AtModem& m = modem(0, {});
    // Five ticks are about 275 ms, or 55 idle calls of 5 ms, so the 20th call falls into the wait
    // after the first AT. The modem takes no speed at all, so no OK can end that wait sooner.
    escape_at_ = 20;
    PortSettings ps{4, 0, 0, 0};
    EXPECT_EQ(autodetect_modem(&ps), 0);
    EXPECT_EQ(ps.port, 4);
    EXPECT_EQ(ps.base, 0);
    EXPECT_EQ(link_is_open(), 0);
    EXPECT_EQ(m.ats(), 1) << "nothing more is tried after Escape";
    EXPECT_EQ(timeout_armed(), 0);
}

// --- hardware_test --------------------------------------------------------------

TEST_F(DetectTest, HardwareTestListsEveryUartAndTheMouse) {
    struct Case {
        int mouse;  // as boot takes it
        const char* last_line;
    };
    const Case cases[] = {{0, "SOURIS type PS/2 utilise IRQ 12\n"},
                          {4, "SOURIS type série utilise IRQ 4\n"},
                          {-1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_line);
        TearDown();
        boot(kMixed, c.mouse);
        hardware_test();
        // Ports are listed from the highest base down. The COM number belongs to the standard base
        // and not to the card's place in the table: 2A8h is the fourth card and shows a question
        // mark.
        EXPECT_EQ(page(), std::string("PORTS DE COMMUNICATION SERIE:\n"
                                      "\n"
                                      "COM 1: UART 8250 en 3F8h, IRQ 4\n"
                                      "COM 3: UART 16550A en 3E8h, IRQ 10\n"
                                      "COM 2: UART 16450 en 2F8h, IRQ 3\n"
                                      "COM ?: UART 16550A en 2A8h, IRQ 5\n") +
                              (*c.last_line ? "\n" : "") + c.last_line);
    }
}

TEST_F(DetectTest, HardwareTestLeavesTheVideoPortsAlone) {
    boot(kMixed);
    int touched = 0;
    // 3C0h to 3DFh lie between the cards at 3E8h and 2F8h, on the scan's way down. Reads are
    // counted as well as writes, since reading some video registers changes their state.
    ASSERT_TRUE(machine_->ports().attach(
        0x3C0, 0x20,
        [&](uint16_t) {
            ++touched;
            return uint8_t{0};
        },
        [&](uint16_t, uint8_t) { ++touched; }));
    hardware_test();
    EXPECT_EQ(touched, 0);
    EXPECT_NE(page().find("COM ?: UART 16550A en 2A8h"), std::string::npos)
        << "the scan went on below";
}

TEST_F(DetectTest, HardwareTestLeavesTheOpenLinkWorking) {
    Cards cards = kStandard;
    // IRQ 11 is on the second interrupt controller, so the open link needs both controllers to
    // come out of the test as they went in.
    cards[2].irq = 11;
    boot(cards);
    AtModem& m = modem(2, {38400});
    PortSettings ps{3, 38400, 11, 0x3E8};
    link_open(&ps);
    hardware_test();
    EXPECT_NE(page().find("COM 3: UART 16550A en 3E8h, IRQ 11\n"), std::string::npos) << page();
    com_write_string("AT\r");
    EXPECT_EQ(wait_for_strings(-5, 1, "OK"), 1) << "the driver still sends and receives";
    EXPECT_EQ(m.ats(), 1);
}

// The open link names another line than its card's: the card's interrupts
// reach a vector nobody hooked. The BIOS ends them, so the lines below stay
// free and the test still finds every port's line.
TEST_F(DetectTest, HardwareTestFindsEveryLineBesideAnUnclaimedInterrupt) {
    struct Case {
        int card;           // the link's card in kMixed
        uint16_t link_irq;  // the line the link's settings name
    };
    // These cards really sit on IRQ 3, 4 and 10. In the last row the link names IRQ 5, which is
    // the line of the card at 2A8h, and that line must still be found.
    const Case cases[] = {{1, 7}, {0, 9}, {2, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "card " << c.card << ", link on IRQ " << c.link_irq);
        TearDown();
        boot(kMixed);
        modem(c.card, {38400});
        const uint16_t port = c.card == 0 ? 1 : c.card == 1 ? 2 : 3;
        PortSettings ps{port, 38400, c.link_irq, kMixed[static_cast<size_t>(c.card)].base};
        link_open(&ps);
        // Sending gives the card cause to interrupt on the unclaimed line before the test starts.
        // The result of the wait is not checked, as the answer may never reach the driver.
        com_write_string("AT\r");
        wait_for_strings(-2, 1, "OK");
        hardware_test();
        EXPECT_EQ(page(),
                  "PORTS DE COMMUNICATION SERIE:\n"
                  "\n"
                  "COM 1: UART 8250 en 3F8h, IRQ 4\n"
                  "COM 3: UART 16550A en 3E8h, IRQ 10\n"
                  "COM 2: UART 16450 en 2F8h, IRQ 3\n"
                  "COM ?: UART 16550A en 2A8h, IRQ 5\n"
                  "\n"
                  "SOURIS type PS/2 utilise IRQ 12\n");
    }
}

}  // namespace
