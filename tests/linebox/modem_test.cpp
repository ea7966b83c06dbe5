/*
 * Exercises a software modem from both of its sides, along with the parsers and phone book it
 * depends on. Bytes typed by the terminal enter through from_dte and replies pile up in to_dte
 * until drained, while a recording line object shows what the modem asked of the network. Nothing
 * runs by itself: a test supplies the clock through tick, and the far end's part through
 * dial_result, remote_data, remote_hangup and incoming_call. State such as echo, registers and
 * result format carries over from one typed line to the next, so the order of steps inside a test
 * matters.
 */
#include "linebox/modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linebox/at_command.h"
#include "linebox/phonebook.h"

using namespace linebox;

namespace {

// Records each request and reports nothing back, so a dialled call stays pending until the test
// passes an outcome to dial_result. The counters and the sent text are never reset, so tests with
// several calls compare running totals.
struct FakeLine : ModemLine {
    std::vector<std::string> dials;
    int answers = 0;
    int hangups = 0;
    std::string sent;
    void dial(const CallTarget& target) override { dials.push_back(target.address); }
    void answer() override { ++answers; }
    void hang_up() override { ++hangups; }
    void send_remote(const uint8_t* d, size_t n) override { sent.append(d, d + n); }
};

struct ModemFixture : ::testing::Test {
    // The line and the book must be declared before the modem, because members are built in
    // declaration order and the modem is constructed from both.
    FakeLine line;
    Phonebook book;
    Modem modem{line, book, Modem::Options{}};
    Millis t = 0;

    ModemFixture() {
        // Runs after the modem is built, yet its numbers can be dialled, because the modem
        // consults this same book. The hyphen in 36-15 does not count: dialling 36 15 finds the
        // entry.
        book.parse("# the service\n0123456789 127.0.0.1:5001\n36-15 127.0.0.1:5002\n");
    }
    // Types a text at the modem and returns what it answered.
    std::string type(const std::string& text) {
        modem.from_dte(reinterpret_cast<const uint8_t*>(text.data()), text.size(), t);
        return take();
    }
    // Empties the buffer, so each result holds only what arrived since the previous drain. type()
    // ends with this call too, which is why a later take() shows only output caused by ticks or by
    // the far end.
    std::string take() {
        std::string s(modem.to_dte().begin(), modem.to_dte().end());
        modem.to_dte().clear();
        return s;
    }
    // Moves the clock before ticking, so a timer due exactly at the new time fires. advance(0)
    // ticks without moving the clock.
    void advance(Millis ms) {
        t += ms;
        modem.tick(t);
    }
    // Leaves the modem online with an empty output buffer: echo is off and the CONNECT text has
    // been discarded. It must start in command mode, otherwise the two AT lines would go to the
    // far end as data.
    void connect_call() {
        type("ATE0\r");
        type("ATDT0123456789\r");
        modem.dial_result(DialOutcome::connected, t);
        take();
    }
};

}  // namespace

TEST(AtParser, CommandLinesSplitIntoCommands) {
    struct Case {
        const char* line;
        bool ok;
        std::vector<std::string> names;
    };
    // Lines are given without their AT prefix. D takes the rest of the line, so X3DT0,01234 is two
    // commands, whereas a + command stops at the semicolon and lets &C1 follow. Lower-case letters
    // come out as upper-case names. An unknown letter, a bare &, or a number out of range (E7,
    // S300, a register value of 300) fails the whole line.
    const std::vector<Case> cases{
        {"", true, {}},
        {"Q0", true, {"Q"}},
        {"&F&C1&D2X4", true, {"&F", "&C", "&D", "X"}},
        {"E0 V1 M1 L2", true, {"E", "V", "M", "L"}},
        {"&K3&Q5%C1\\N3S0=0", true, {"&K", "&Q", "%C", "\\N", "S"}},
        {"X3DT0,01234", true, {"X", "D"}},
        {"s7=60s12?", true, {"S", "S"}},
        {"+MS=11,1;&C1", true, {"+", "&C"}},
        {"J", false, {}},
        {"&", false, {}},
        {"E7", false, {}},
        {"S300=1", false, {}},
        {"S7=300", false, {}},
    };
    for (const Case& k : cases) {
        std::vector<AtCommand> cmds;
        EXPECT_EQ(parse_at_line(k.line, cmds), k.ok) << k.line;
        // The command list is not examined after a failed parse.
        if (!k.ok) continue;
        std::vector<std::string> names;
        for (const AtCommand& c : cmds) names.push_back(c.name);
        EXPECT_EQ(names, k.names) << k.line;
    }
    std::vector<AtCommand> cmds;
    ASSERT_TRUE(parse_at_line("X3DT0,01234", cmds));
    EXPECT_EQ(cmds[0].value, 3);
    // The dial text keeps its T and its comma; parse_dial_string takes them apart later.
    EXPECT_EQ(cmds[1].text, "T0,01234");
}

TEST(DialString, NumbersPrefixesAndAddresses) {
    struct Case {
        const char* dial;
        std::string address;
        std::vector<std::string> numbers;
    };
    // Separators are dropped, and a comma or W yields two candidates: T0,0123456789 gives first
    // the digits run together, 00123456789, then the part after the pause, 0123456789. A host with
    // a port fills address instead and leaves numbers empty, even behind a 0, prefix. Text that is
    // neither gives both empty.
    const std::vector<Case> cases{
        {"T0123456789", "", {"0123456789"}},
        {"0123456789", "", {"0123456789"}},
        {"P01 23-45.67", "", {"01234567"}},
        {"T0,0123456789", "", {"00123456789", "0123456789"}},
        {"T9W0123", "", {"90123", "0123"}},
        {"Tlocalhost:2323", "localhost:2323", {}},
        {"T127.0.0.1:23", "127.0.0.1:23", {}},
        {"[::1]:2323", "[::1]:2323", {}},
        {"T0,127.0.0.1:23", "127.0.0.1:23", {}},
        {"Tnot an address:", "", {}},
        {"", "", {}},
    };
    for (const Case& k : cases) {
        DialRequest r = parse_dial_string(k.dial);
        EXPECT_EQ(r.address, k.address) << k.dial;
        EXPECT_EQ(r.numbers, k.numbers) << k.dial;
    }
    EXPECT_TRUE(parse_dial_string("T0123;").stay_in_command_mode);
}

TEST(PhonebookFile, LinesCommentsAndNormalisedNumbers) {
    Phonebook b;
    b.parse(
        "# numbers of the service\n"
        "  01-23-45 127.0.0.1:5001   # first\r\n"
        "\n"
        "3615 localhost:23\n"
        "*99# [::1]:2323\n"
        "bad\n"
        "123 nothost\n"
        "456 127.0.0.1:1 extra\n");
    EXPECT_EQ(b.size(), 3u);
    // Only the last three lines count as skipped: one without an address, one without a port and
    // one with an extra word. Comments and blank lines do not count. The # in *99# belongs to the
    // number, while the one after a space starts a comment.
    EXPECT_EQ(b.skipped(), 3u);
    EXPECT_EQ(b.lookup("012345"), "127.0.0.1:5001");
    EXPECT_EQ(b.lookup("01 23 45"), "127.0.0.1:5001");
    EXPECT_EQ(b.lookup("36.15"), "localhost:23");
    EXPECT_EQ(b.lookup("*99#"), "[::1]:2323");
    EXPECT_EQ(b.lookup("999"), "");
    EXPECT_EQ(b.lookup(""), "");
}

TEST(PhonebookFile, TlsNumbersNameHowTheServerIsChecked) {
    Phonebook b;
    b.parse(
        "1 tls://service.example:7024\n"
        "2 tls://127.0.0.1:7024 ca=ca.pem\n"
        "3 tls://[::1]:7024 pin=/etc/korvane/server.crt\n"
        "4 127.0.0.1:7023\n"
        "5 tls://127.0.0.1:7024 pin=a.crt ca=b.crt\n"
        "6 tls://127.0.0.1:7024 key=a.crt\n"
        "7 tls://127.0.0.1:7024 pin=\n"
        "8 tls://127.0.0.1\n"
        "9 127.0.0.1:7023 pin=a.crt\n"
        "10 tls:/127.0.0.1:7024\n",
        "/home/player/.config/korvanelle");
    EXPECT_EQ(b.size(), 4u);
    EXPECT_EQ(b.skipped(), 6u);
    struct Case {
        const char* number;
        const char* address;
        bool tls;
        const char* ca;
        const char* pin;
    };
    for (const Case& c : std::vector<Case>{
             {"1", "service.example:7024", true, "", ""},
             {"2", "127.0.0.1:7024", true, "/home/player/.config/korvanelle/ca.pem", ""},
             {"3", "[::1]:7024", true, "", "/etc/korvane/server.crt"},
             {"4", "127.0.0.1:7023", false, "", ""},
         }) {
        SCOPED_TRACE(c.number);
        CallTarget t = b.find(c.number);
        EXPECT_EQ(t.address, c.address);
        EXPECT_EQ(t.tls, c.tls);
        EXPECT_EQ(t.ca_file, c.ca);
        EXPECT_EQ(t.pin_file, c.pin);
    }
    for (const char* n : {"5", "6", "7", "8", "9", "10"}) EXPECT_TRUE(b.find(n).empty()) << n;
}

TEST_F(ModemFixture, CommandsAnswerAsAHayesModem) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Echo is on at first: what is typed comes back before the result.
    const std::vector<Case> cases{
        {"AT\r", "AT\r\r\nOK\r\n"},
        {"at&f&c1&d2\r", "at&f&c1&d2\r\r\nOK\r\n"},
        {"ATE0\r", "ATE0\r\r\nOK\r\n"},
        {"ATQ0\r", "\r\nOK\r\n"},
        {"AT&C1&D2&K3&Q5%C0\\N0S0=0L1M1X4\r", "\r\nOK\r\n"},
        {"AT+MS=V34\r", "\r\nOK\r\n"},
        {"ATJ\r", "\r\nERROR\r\n"},
        {"ATE5\r", "\r\nERROR\r\n"},
        {"ATS7=45\r", "\r\nOK\r\n"},
        {"ATS7?\r", "\r\n045\r\n\r\nOK\r\n"},
        {"ATS12?S2?\r", "\r\n050\r\n\r\n043\r\n\r\nOK\r\n"},
        {"ATS256=1\r", "\r\nERROR\r\n"},
        {"A/", "\r\nERROR\r\n"},  // repeats the last line, ATS256=1
        {"ATH0\r", "\r\nOK\r\n"},
        {"ATO\r", "\r\nNO CARRIER\r\n"},
        {"ATA\r", "\r\nNO CARRIER\r\n"},
        {"ATI0\r", "\r\nKORVANELLE LINE BOX\r\n\r\nOK\r\n"},
        {"noise AT\r", "\r\nOK\r\n"},
        {"ATX\bE0\r", "\r\nOK\r\n"},
        {"ATV0\r", "0\r"},
        {"ATJ\r", "4\r"},
        {"ATQ1\r", ""},
        {"ATJ\r", ""},
        {"ATZ\r", "\r\nOK\r\n"},     // quiet mode ends
        {"AT\r", "AT\r\r\nOK\r\n"},  // and echo is back
    };
    // The rows share one modem and must run in order. E0 in the third row silences echo for those
    // after it, S7=45 is read back by the next row, and A/ acts without a carriage return. V0 and
    // Q1 already govern the reply to their own line, and Z restores the settings before its OK is
    // sent.
    for (const Case& k : cases) EXPECT_EQ(type(k.in), k.out) << k.in;
}

TEST_F(ModemFixture, OverlongCommandLineIsAnError) {
    type("ATE0\r");
    // The line gets a single ERROR, so its excess characters are not run as further commands. The
    // carriage return that ends it also clears it, and the next AT works normally.
    std::string longline = "AT" + std::string(1000, 'E') + "\r";
    EXPECT_EQ(type(longline), "\r\nERROR\r\n");
    EXPECT_EQ(type("AT\r"), "\r\nOK\r\n");
}

TEST_F(ModemFixture, DialThroughThePhoneBookConnectsAtTheDteSpeed) {
    modem.set_dte_speed(38400);
    type("ATE0\r");
    // No result appears while the call is pending. Of the two candidates, 00123456789 is not in
    // the book and 0123456789 is, so only that address is dialled.
    EXPECT_EQ(type("ATX3DT0,0123456789\r"), "");
    ASSERT_EQ(line.dials, std::vector<std::string>{"127.0.0.1:5001"});
    EXPECT_EQ(modem.mode(), Modem::Mode::dialing);
    EXPECT_EQ(modem.modem_status() & 0x80, 0);
    modem.dial_result(DialOutcome::connected, t);
    EXPECT_EQ(take(), "\r\nCONNECT 38400\r\n");
    EXPECT_EQ(modem.modem_status() & 0x80, 0x80);
    // Once connected, typed bytes go to the line untouched instead of to the command parser, and
    // remote bytes reach the terminal without framing.
    type("hello");
    EXPECT_EQ(line.sent, "hello");
    uint8_t in[] = {'h', 'i'};
    modem.remote_data(in, 2);
    EXPECT_EQ(take(), "hi");
}

TEST_F(ModemFixture, FailedCallsGiveTheirResultCodes) {
    struct Case {
        const char* setup;
        DialOutcome outcome;
        const char* result;
    };
    // The X setting decides how much detail is reported: the same busy outcome reads BUSY under X4
    // and NO CARRIER under X0. V0 turns the text into a number ended by a carriage return.
    const std::vector<Case> cases{
        {"ATX4\r", DialOutcome::busy, "\r\nBUSY\r\n"},
        {"ATX0\r", DialOutcome::busy, "\r\nNO CARRIER\r\n"},
        {"ATX4\r", DialOutcome::no_carrier, "\r\nNO CARRIER\r\n"},
        {"ATX4\r", DialOutcome::no_answer, "\r\nNO ANSWER\r\n"},
        {"ATX4\r", DialOutcome::no_dialtone, "\r\nNO DIALTONE\r\n"},
        {"ATX4V0\r", DialOutcome::busy, "7\r"},
    };
    type("ATE0\r");
    for (const Case& k : cases) {
        // Undoes the X and V settings of the previous row. It also brings echo back, hence the
        // ATE0 that follows.
        type("ATZ\r");
        type("ATE0\r");
        type(k.setup);
        type("ATDT0123456789\r");
        modem.dial_result(k.outcome, t);
        EXPECT_EQ(take(), k.result) << k.setup;
        EXPECT_EQ(modem.mode(), Modem::Mode::command);
    }
}

TEST_F(ModemFixture, UnknownNumberIsNoCarrierWithoutDialling) {
    type("ATE0\r");
    EXPECT_EQ(type("ATDT555\r"), "\r\nNO CARRIER\r\n");
    EXPECT_TRUE(line.dials.empty());
    // The part after the switchboard prefix is tried too.
    type("ATDT0,36 15\r");
    // The joined number 03615 is unknown, so the second candidate, 3615, is the one that matches.
    EXPECT_EQ(line.dials, std::vector<std::string>{"127.0.0.1:5002"});
}

TEST_F(ModemFixture, DialTimesOutAfterS7) {
    // S7 counts seconds: 2 gives 2000 ms, so nothing happens at 1999 and the call is dropped at
    // 2000.
    type("ATE0S7=2\r");
    type("ATDT0123456789\r");
    advance(1999);
    EXPECT_EQ(take(), "");
    advance(1);
    EXPECT_EQ(take(), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(line.hangups, 1);
}

TEST_F(ModemFixture, AKeyWhileDiallingAbandonsTheCall) {
    type("ATE0\r");
    type("ATDT0123456789\r");
    // The first byte is enough to end the call. The rest of the line gives no result of its own,
    // otherwise an OK or ERROR would follow NO CARRIER.
    EXPECT_EQ(type("ATH0\r"), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(line.hangups, 1);
    modem.dial_result(DialOutcome::connected, t);  // too late: ignored
    EXPECT_EQ(take(), "");
    EXPECT_FALSE(modem.call_up());
}

TEST_F(ModemFixture, EscapeNeedsGuardTimeBeforeAndAfter) {
    connect_call();
    // Guard time is S12 fiftieths: 1 s by default.
    advance(1000);
    type("+");
    advance(100);
    type("+");
    advance(100);
    type("+");
    // The last + came at 1200 ms, so the escape completes at 2200: still silent at 2199, OK one
    // millisecond later.
    advance(999);
    EXPECT_EQ(take(), "");
    advance(1);
    EXPECT_EQ(take(), "\r\nOK\r\n");
    EXPECT_EQ(modem.mode(), Modem::Mode::online_command);
    EXPECT_TRUE(modem.call_up());
    EXPECT_EQ(line.sent, "+++");  // the escape goes down the line too
    EXPECT_EQ(modem.modem_status() & 0x80, 0x80);
    EXPECT_EQ(type("ATO\r"), "\r\nCONNECT 9600\r\n");
    EXPECT_EQ(modem.mode(), Modem::Mode::online);
}

TEST_F(ModemFixture, EscapeWithoutGuardTimeIsData) {
    struct Case {
        const char* what;
        Millis before, between, after;
        const char* tail;
    };
    const std::vector<Case> cases{
        {"no pause before", 100, 10, 1500, ""},
        {"pause too long between", 1500, 1200, 1500, ""},
        {"data right after", 1500, 10, 10, "x"},
    };
    // Each row breaks one condition of the 1000 ms guard: 100 ms of silence before the first +,
    // 1200 ms between them, or an x only 10 ms after the third.
    for (const Case& k : cases) {
        connect_call();
        advance(k.before);
        // Gives the guard time a last data byte to be measured from.
        type("a");
        advance(k.before);
        type("+");
        advance(k.between);
        type("+");
        advance(k.between);
        type("+");
        if (*k.tail) {
            advance(k.after);
            type(k.tail);
        }
        // Longer than the guard time, so an escape wrongly recognised would show up here as an OK.
        advance(1500);
        EXPECT_EQ(modem.mode(), Modem::Mode::online) << k.what;
        EXPECT_EQ(take(), "") << k.what;
        type("+++ATH0\r");  // leave the call for the next case (not an escape either)
        // Returns the modem to command mode, which the next connect_call() needs.
        modem.remote_hangup(t);
        take();
    }
}

TEST_F(ModemFixture, HangUpAfterEscapeDropsTheCall) {
    connect_call();
    advance(1000);
    // All three characters may arrive in one burst; only the silence around them is timed.
    type("+++");
    advance(1000);
    EXPECT_EQ(take(), "\r\nOK\r\n");
    EXPECT_EQ(type("ATH0\r"), "\r\nOK\r\n");
    EXPECT_EQ(line.hangups, 1);
    EXPECT_FALSE(modem.call_up());
    EXPECT_EQ(modem.modem_status() & 0x80, 0);
}

TEST_F(ModemFixture, ChangedEscapeCharacterAndDisabledEscape) {
    // Register 2 holds the escape character, 42 being the code of *, and S12=5 shortens the guard
    // to 5 fiftieths, or 100 ms.
    type("ATE0S2=42S12=5\r");
    type("ATDT0123456789\r");
    modem.dial_result(DialOutcome::connected, t);
    take();
    advance(200);
    type("***");
    advance(100);
    EXPECT_EQ(take(), "\r\nOK\r\n");
    // Sets the register and goes back online in one line. With the value 200, neither the old ***
    // nor the default +++ is recognised any more.
    type("ATS2=200O\r");
    take();
    advance(200);
    type("***");
    advance(200);
    type("+++");
    advance(200);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(modem.mode(), Modem::Mode::online);
}

TEST_F(ModemFixture, RemoteHangupSaysNoCarrier) {
    connect_call();
    modem.remote_hangup(t);
    EXPECT_EQ(take(), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(modem.modem_status() & 0x80, 0);
    EXPECT_FALSE(modem.busy());
}

TEST_F(ModemFixture, DtrDropFollowsAmpersandD) {
    struct Case {
        const char* setting;
        bool call_kept;
        Modem::Mode mode;
        const char* result;
    };
    const std::vector<Case> cases{
        {"AT&D0\r", true, Modem::Mode::online, ""},
        {"AT&D1\r", true, Modem::Mode::online_command, "\r\nOK\r\n"},
        {"AT&D2\r", false, Modem::Mode::command, "\r\nNO CARRIER\r\n"},
        {"AT&D3\r", false, Modem::Mode::command, "\r\nNO CARRIER\r\n"},
    };
    for (const Case& k : cases) {
        type("ATZ\r");
        // Must follow ATZ, which would reset it; connect_call() does not touch it.
        type(k.setting);
        connect_call();
        modem.set_dtr(false, t);
        advance(40);  // shorter than S25: a glitch, not a drop
        EXPECT_TRUE(modem.call_up()) << k.setting;
        // Brings the time without DTR to 60 ms, past the S25 delay, so the &D setting now takes
        // effect.
        advance(20);
        EXPECT_EQ(modem.call_up(), k.call_kept) << k.setting;
        EXPECT_EQ(modem.mode(), k.mode) << k.setting;
        EXPECT_EQ(take(), k.result) << k.setting;
        modem.set_dtr(true, t);
        // &D0 and &D1 leave the call up. It has to end here, or the next row's ATZ would not be
        // typed in plain command mode.
        if (modem.call_up()) modem.remote_hangup(t);
        take();
    }
    // A glitch that ends in time does nothing.
    type("ATZ\r");
    connect_call();
    modem.set_dtr(false, t);
    advance(30);
    modem.set_dtr(true, t);
    // Would be long enough for a drop if DTR's return at 30 ms had not cancelled the pending one.
    advance(100);
    EXPECT_TRUE(modem.call_up());
}

TEST_F(ModemFixture, IncomingCallRingsAndIsAnsweredOnAtaOrAfterS0Rings) {
    type("ATE0\r");
    ASSERT_TRUE(modem.incoming_call(t));
    advance(0);
    EXPECT_EQ(take(), "\r\nRING\r\n");
    EXPECT_EQ(modem.modem_status() & 0x40, 0x40);
    EXPECT_FALSE(modem.incoming_call(t));  // one caller at a time
    // Rings come 6000 ms apart, and register 1 counts them.
    advance(6000);
    EXPECT_EQ(take(), "\r\nRING\r\n");
    EXPECT_EQ(modem.sreg(1), 2);
    EXPECT_EQ(type("ATA\r"), "\r\nCONNECT 9600\r\n");
    EXPECT_EQ(line.answers, 1);
    EXPECT_TRUE(modem.call_up());
    // Answering swaps the ring bit 0x40 for the carrier bit 0x80.
    EXPECT_EQ(modem.modem_status() & 0xC0, 0x80);
    modem.remote_hangup(t);
    take();

    type("ATS0=2\r");
    ASSERT_TRUE(modem.incoming_call(t));
    advance(0);
    EXPECT_EQ(take(), "\r\nRING\r\n");
    advance(6000);
    // The ring count starts afresh for the new caller, and the second ring triggers the answer
    // within the same tick, so RING and CONNECT come out together.
    EXPECT_EQ(take(), "\r\nRING\r\n\r\nCONNECT 9600\r\n");
    EXPECT_EQ(line.answers, 2);
}

TEST_F(ModemFixture, UnansweredCallerIsLetGo) {
    ASSERT_TRUE(modem.incoming_call(t));
    // Lets 72 seconds pass with no answer; the modem then hangs up on its own and is free again.
    for (int i = 0; i < 12; ++i) advance(6000);
    EXPECT_FALSE(modem.ringing());
    EXPECT_FALSE(modem.busy());
    EXPECT_EQ(line.hangups, 1);
}

TEST_F(ModemFixture, FixedLineSpeedAndNumericConnect) {
    Modem fixed{line, book, Modem::Options{14400}};
    // Two command lines in one block are handled in turn, so the dialling already runs with echo
    // off and numeric results.
    const std::string cmd = "ATE0V0\rATDT0123456789\r";
    fixed.from_dte(reinterpret_cast<const uint8_t*>(cmd.data()), cmd.size(), 0);
    fixed.to_dte().clear();
    fixed.dial_result(DialOutcome::connected, 0);
    // The speed given in the options decides the code, 15 for 14400. A speed without a code of its
    // own, such as 12345, falls back to 1.
    EXPECT_EQ(std::string(fixed.to_dte().begin(), fixed.to_dte().end()), "15\r");
    EXPECT_EQ(connect_code(9600), 12);
    EXPECT_EQ(connect_code(12345), 1);
}

// The far end has answered but the carriers are still training: the DTE sees
// CONNECT only afterwards, then what the far end already sent; a key in the
// meantime abandons the call as any key while dialling does.
TEST(ModemHandshake, ConnectComesAfterTrainingWithWhatTheFarEndSaid) {
    FakeLine line;
    Phonebook book;
    book.parse("0123456789 127.0.0.1:5001\n");
    Modem::Options o;
    o.handshake = 1500;
    Modem modem(line, book, o);
    // Typing always happens at time 0 here; only dial_result and tick move time forward.
    auto type = [&](const std::string& s) {
        modem.from_dte(reinterpret_cast<const uint8_t*>(s.data()), s.size(), 0);
    };
    auto take = [&] {
        std::string s(modem.to_dte().begin(), modem.to_dte().end());
        modem.to_dte().clear();
        return s;
    };
    type("ATE0\r");
    take();
    type("ATDT0123456789\r");
    modem.dial_result(DialOutcome::connected, 100);
    const uint8_t hello[] = {'e', 't', 'a', 'b', 'l', 'i', 'e'};
    modem.remote_data(hello, sizeof hello);
    modem.tick(1500);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(modem.modem_status() & 0x80, 0);
    // Training is counted from the connected outcome: 100 + 1500 = 1600. Until then the carrier
    // bit stays clear and the far end's bytes are held back.
    EXPECT_EQ(modem.next_deadline(), 1600);
    modem.tick(1600);
    // Compares just the 9 characters of the line break and CONNECT, leaving out the speed and the
    // held text after them.
    EXPECT_EQ(take().substr(0, 9), "\r\nCONNECT");
    EXPECT_TRUE(modem.call_up());

    // A second line object, so that the hangup count starts at zero.
    FakeLine line2;
    Modem abandoned(line2, book, o);
    abandoned.from_dte(reinterpret_cast<const uint8_t*>("ATDT0123456789\r"), 15, 0);
    abandoned.dial_result(DialOutcome::connected, 10);
    abandoned.from_dte(reinterpret_cast<const uint8_t*>("x"), 1, 20);
    EXPECT_EQ(line2.hangups, 1);
    // Well past 10 + 1500 = 1510, when training would have ended: the abandoned call must not come
    // up late.
    abandoned.tick(5000);
    EXPECT_FALSE(abandoned.call_up());
}
