/*
 * Drives a Telnet codec with serial-port control commands entirely in memory, with no socket or
 * port. Bytes given to feed come out as data, commands and COM-port reports on a Recorder, while
 * whatever the codec wants to transmit gathers in out(). Tests compare that buffer with the
 * expected wire bytes or feed it to a codec of the opposite role. The buffer grows until the
 * caller clears it, so a test clears it before checking a later answer. Many cases begin with
 * binary already agreed, because plain Telnet rules alter a carriage return followed by NUL.
 */
#include "host/rfc2217.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rfc = linebox::rfc2217;
using Bytes = std::vector<uint8_t>;

namespace {

// Data from successive calls is joined, so feeding in pieces can be compared with feeding at once.
// Each COM-port report is kept, refusals as false, so comparing the whole list also shows that
// nothing was reported twice.
struct Recorder : rfc::Listener {
    Bytes data;
    std::vector<rfc::Command> commands;
    std::vector<bool> com_port;
    void on_data(const uint8_t* d, size_t n) override { data.insert(data.end(), d, d + n); }
    void on_command(const rfc::Command& c) override { commands.push_back(c); }
    void on_com_port(bool on) override { com_port.push_back(on); }
};

// Turns {1, 255} into "01 FF ", so a failed comparison prints readable bytes. Two digits, a space
// and the closing NUL fill buf exactly.
std::string hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

// A codec that has agreed binary both ways, as the line box and its clients do.
rfc::Codec binary_codec(rfc::Role role, Recorder& r) {
    rfc::Codec c(role);
    c.start();
    // IAC WILL BINARY, then IAC DO BINARY: the peer's half of the agreement for both directions.
    // The clear below removes what start() queued, which would otherwise precede the bytes a test
    // expects.
    Bytes agree{255, 251, 0, 255, 253, 0};
    c.feed(agree.data(), agree.size(), r);
    c.out().clear();
    return c;
}

}  // namespace

TEST(Rfc2217Data, IacIsDoubledOnSendAndUndoubledOnReceive) {
    Recorder r;
    rfc::Codec c = binary_codec(rfc::Role::client, r);
    Bytes payload{1, 255, 13, 0, 255, 255, 10};
    c.send_data(payload.data(), payload.size());
    // The three 255s are each doubled, so 7 bytes become 10. The 13, 0 pair passes unchanged
    // because binary is agreed.
    EXPECT_EQ(hex(c.out()), hex({1, 255, 255, 13, 0, 255, 255, 255, 255, 10}));

    Recorder peer;
    rfc::Codec back = binary_codec(rfc::Role::server, peer);
    back.feed(c.out().data(), c.out().size(), peer);
    EXPECT_EQ(hex(peer.data), hex(payload));
}

TEST(Rfc2217Data, EveryByteValueSurvivesARoundTripInPieces) {
    Recorder r, peer;
    rfc::Codec tx = binary_codec(rfc::Role::server, r);
    rfc::Codec rx = binary_codec(rfc::Role::client, peer);
    Bytes all;
    // The counter is an int because a uint8_t would wrap to 0 and never reach 256. The sent form
    // has 257 bytes, as 255 occurs once and is doubled.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
    tx.send_data(all.data(), all.size());
    // Fed one byte at a time: a sequence cut anywhere must resume.
    for (uint8_t b : tx.out()) rx.feed(&b, 1, peer);
    EXPECT_EQ(hex(peer.data), hex(all));
}

TEST(Rfc2217Data, NvtCarriageReturnNulIsStrippedUntilBinary) {
    Recorder r;
    rfc::Codec c(rfc::Role::client);
    // Without binary, 13, 0 stands for a bare carriage return and loses its NUL, while 13, 10
    // stays as it is. The second half feeds the same six bytes after the agreement and gets all
    // six back.
    Bytes in{'A', 13, 0, 'B', 13, 10};
    c.feed(in.data(), in.size(), r);
    EXPECT_EQ(hex(r.data), hex({'A', 13, 'B', 13, 10}));

    Recorder rb;
    rfc::Codec b = binary_codec(rfc::Role::client, rb);
    b.feed(in.data(), in.size(), rb);
    EXPECT_EQ(hex(rb.data), hex(in));
}

TEST(Rfc2217Negotiation, ClientOffersComPortAndServerAsksForIt) {
    rfc::Codec client(rfc::Role::client);
    rfc::Codec server(rfc::Role::server);
    client.start();
    server.start();
    // WILL 0 and DO 0 ask for binary in each direction; WILL 44 offers the COM-port option.
    EXPECT_EQ(hex(client.out()), hex({255, 251, 0, 255, 253, 0, 255, 251, 44}));
    Recorder rc, rs;
    // Exchange until quiet; a loop would never end, so bound it.
    for (int round = 0; round < 5; ++round) {
        // Both buffers are copied and cleared before either side is fed, because feed puts its
        // answers in the same buffers. Those answers then travel in the next round.
        Bytes to_server = client.out(), to_client = server.out();
        client.out().clear();
        server.out().clear();
        server.feed(to_server.data(), to_server.size(), rs);
        client.feed(to_client.data(), to_client.size(), rc);
    }
    EXPECT_TRUE(client.out().empty());
    EXPECT_TRUE(server.out().empty());
    EXPECT_TRUE(client.com_port_enabled());
    EXPECT_TRUE(server.com_port_enabled());
    EXPECT_TRUE(client.own_binary() && client.peer_binary());
    EXPECT_TRUE(server.own_binary() && server.peer_binary());
    EXPECT_EQ(rc.com_port, std::vector<bool>{true});
    EXPECT_TRUE(rc.data.empty());
}

TEST(Rfc2217Negotiation, UnknownOptionsAreRefusedAndRefusalIsReported) {
    Recorder r;
    rfc::Codec c(rfc::Role::client);
    c.start();
    c.out().clear();
    Bytes in{255, 253, 24, 255, 251, 31, 255, 254, 44};  // DO TTYPE, WILL NAWS, DONT COM-PORT
    c.feed(in.data(), in.size(), r);
    // DO 24 is answered by WONT 24 and WILL 31 by DONT 31. DONT 44 draws no answer and shows up
    // solely as the false report.
    EXPECT_EQ(hex(c.out()), hex({255, 252, 24, 255, 254, 31}));
    EXPECT_EQ(r.com_port, std::vector<bool>{false});
    EXPECT_FALSE(c.com_port_enabled());
}

TEST(Rfc2217Commands, EncodingOfEachClientCommand) {
    struct Case {
        rfc::Cmd cmd;
        uint32_t value;
        Bytes wire;
    };
    // Baud rates travel as four bytes, high byte first: 38400 is 00 00 96 00. 0xFF00FF is 00 FF 00
    // FF, and each FF inside the value is doubled so that it can't be read as the IAC of the
    // closing IAC SE. Suspend carries no value byte and reads back as 0.
    const std::vector<Case> cases{
        {rfc::Cmd::set_baudrate, 38400, {255, 250, 44, 1, 0, 0, 0x96, 0x00, 255, 240}},
        {rfc::Cmd::set_baudrate, 0xFF00FF, {255, 250, 44, 1, 0, 255, 255, 0, 255, 255, 255, 240}},
        {rfc::Cmd::set_datasize, 7, {255, 250, 44, 2, 7, 255, 240}},
        {rfc::Cmd::set_parity, rfc::parity::kEven, {255, 250, 44, 3, 3, 255, 240}},
        {rfc::Cmd::set_stopsize, 1, {255, 250, 44, 4, 1, 255, 240}},
        {rfc::Cmd::set_control, rfc::control::kDtrOff, {255, 250, 44, 5, 9, 255, 240}},
        {rfc::Cmd::set_control, rfc::control::kRtsOn, {255, 250, 44, 5, 11, 255, 240}},
        {rfc::Cmd::set_modemstate_mask, 255, {255, 250, 44, 11, 255, 255, 255, 240}},
        {rfc::Cmd::purge_data, rfc::purge::kBoth, {255, 250, 44, 12, 3, 255, 240}},
        {rfc::Cmd::flowcontrol_suspend, 0, {255, 250, 44, 8, 255, 240}},
    };
    for (const Case& k : cases) {
        rfc::Codec c(rfc::Role::client);
        c.send_command(k.cmd, k.value);
        EXPECT_EQ(hex(c.out()), hex(k.wire)) << "command " << int(k.cmd);
        // And the server reads back what was meant.
        Recorder r;
        // Neither codec has negotiated anything here, yet the command is encoded and decoded.
        rfc::Codec s(rfc::Role::server);
        s.feed(c.out().data(), c.out().size(), r);
        // ASSERT rather than EXPECT, since the lines below index the first command.
        ASSERT_EQ(r.commands.size(), 1u) << "command " << int(k.cmd);
        EXPECT_EQ(r.commands[0].cmd, k.cmd);
        EXPECT_EQ(r.commands[0].value, k.value);
    }
}

TEST(Rfc2217Commands, ServerAnswersWithCodePlusHundred) {
    rfc::Codec s(rfc::Role::server);
    s.send_command(rfc::Cmd::set_baudrate, 9600);
    // 101 is set_baudrate's code 1 plus 100, and 9600 is 0x2580. The client takes the 100 off
    // again, so its listener sees set_baudrate.
    EXPECT_EQ(hex(s.out()), hex({255, 250, 44, 101, 0, 0, 0x25, 0x80, 255, 240}));
    Recorder r;
    rfc::Codec c(rfc::Role::client);
    c.feed(s.out().data(), s.out().size(), r);
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(r.commands[0].cmd, rfc::Cmd::set_baudrate);
    EXPECT_EQ(r.commands[0].value, 9600u);
}

TEST(Rfc2217Commands, ModemStateIsFilteredByTheClientsMask) {
    Recorder r;
    rfc::Codec s(rfc::Role::server);
    namespace st = rfc::modemstate;
    // With no mask received yet, all three bits pass: 0x80, 0x10 and 0x08 make 0x98.
    s.notify_modemstate(st::kDcd | st::kCts | st::kDeltaDcd);
    EXPECT_EQ(hex(s.out()), hex({255, 250, 44, 107, 0x98, 255, 240}));
    s.out().clear();
    Bytes mask{255, 250, 44, 11, st::kDcd, 255, 240};
    s.feed(mask.data(), mask.size(), r);
    EXPECT_EQ(s.modemstate_mask(), st::kDcd);
    // The mask is acknowledged.
    EXPECT_EQ(hex(s.out()), hex({255, 250, 44, 111, 0x80, 255, 240}));
    s.out().clear();
    s.notify_modemstate(st::kCts | st::kDsr);  // nothing left after the mask
    EXPECT_TRUE(s.out().empty());
    // 0x90 masked with 0x80 leaves 0x80, so a partly masked change is still sent, without its CTS
    // bit.
    s.notify_modemstate(st::kDcd | st::kCts);
    EXPECT_EQ(hex(s.out()), hex({255, 250, 44, 107, 0x80, 255, 240}));
    // Line state is off until asked for.
    s.out().clear();
    s.notify_linestate(0x60);
    EXPECT_TRUE(s.out().empty());
}

TEST(Rfc2217Robustness, BrokenSequencesNeverLeakIntoDataOrCommands) {
    struct Case {
        const char* what;
        Bytes in;
        Bytes data;
        size_t commands;
    };
    // The trailing letters show that the codec is back in plain data after the broken part. A baud
    // rate needs four value bytes, so three give no command. In the cut SB, the new IAC WILL ends
    // the subnegotiation, and its option byte 3 must not appear as data.
    const std::vector<Case> cases{
        {"subneg for another option", {255, 250, 24, 1, 255, 240, 'x'}, {'x'}, 0},
        {"baud rate with 3 bytes", {255, 250, 44, 101, 0, 0, 1, 255, 240, 'y'}, {'y'}, 0},
        {"one-byte command with no value", {255, 250, 44, 107, 255, 240}, {}, 0},
        {"client code sent to a client", {255, 250, 44, 7, 0x80, 255, 240}, {}, 0},
        {"unknown server code", {255, 250, 44, 150, 1, 255, 240, 'z'}, {'z'}, 0},
        {"SE without SB", {'a', 255, 240, 'b'}, {'a', 'b'}, 0},
        {"NOP and GA", {'a', 255, 241, 255, 249, 'b'}, {'a', 'b'}, 0},
        {"SB cut by another command", {255, 250, 44, 107, 0x80, 255, 251, 3, 'q'}, {'q'}, 0},
        {"empty SB", {255, 250, 255, 240, 'k'}, {'k'}, 0},
        {"doubled IAC in a value", {255, 250, 44, 107, 255, 255, 255, 240}, {}, 1},
    };
    for (const Case& k : cases) {
        Recorder r;
        rfc::Codec c = binary_codec(rfc::Role::client, r);
        c.feed(k.in.data(), k.in.size(), r);
        EXPECT_EQ(hex(r.data), hex(k.data)) << k.what;
        EXPECT_EQ(r.commands.size(), k.commands) << k.what;
    }
}

TEST(Rfc2217Robustness, OverlongSubnegotiationIsDroppedWhole) {
    Recorder r;
    rfc::Codec c = binary_codec(rfc::Role::server, r);
    Bytes in{255, 250, 44, 1};
    // The first four 7s would make a complete baud rate, so cutting the excess off and reporting
    // the command would fail the test. Discarding must go on to the closing IAC SE, or some of the
    // 7s would turn up before "ok".
    in.insert(in.end(), 10000, 7);
    in.insert(in.end(), {255, 240, 'o', 'k'});
    c.feed(in.data(), in.size(), r);
    EXPECT_TRUE(r.commands.empty());
    EXPECT_EQ(hex(r.data), hex({'o', 'k'}));
}

TEST(Rfc2217Robustness, TruncatedSequenceWaitsForTheRest) {
    Recorder r;
    rfc::Codec c = binary_codec(rfc::Role::client, r);
    // part2 ends on a lone 255, which could begin either a doubled data byte or the closing SE.
    // Just the 240 in part3 settles it, so no command may be reported before then.
    Bytes part1{'a', 255, 250, 44, 107}, part2{0xB0, 255}, part3{240, 'b'};
    c.feed(part1.data(), part1.size(), r);
    c.feed(part2.data(), part2.size(), r);
    EXPECT_TRUE(r.commands.empty());
    c.feed(part3.data(), part3.size(), r);
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(r.commands[0].value, 0xB0u);
    EXPECT_EQ(hex(r.data), hex({'a', 'b'}));
}

TEST(Rfc2217Robustness, RandomNoiseNeverCrashes) {
    // A fixed seed gives the same noise on each run, so a failure can be repeated. The unsigned
    // multiplication below wraps by definition.
    uint32_t x = 12345;
    for (int run = 0; run < 50; ++run) {
        Recorder r;
        rfc::Codec c(run % 2 ? rfc::Role::client : rfc::Role::server);
        c.start();
        Bytes noise;
        for (int i = 0; i < 4000; ++i) {
            x = x * 1103515245u + 12345u;
            uint8_t b = static_cast<uint8_t>(x >> 16);
            // Make Telnet bytes common so that the odd paths are walked.
            if ((x >> 8) % 4 == 0) b = static_cast<uint8_t>(240 + (x >> 24) % 16);
            noise.push_back(b);
        }
        c.feed(noise.data(), noise.size(), r);
        // Limits how far answers can outgrow the input: 4000 bytes of noise may produce at most
        // 12000, including what start() queued.
        EXPECT_LE(c.out().size(), noise.size() * 3);
    }
}
