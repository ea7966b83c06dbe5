// Receiving the files the server pushes: packets, the start run, the states
// of the receiver, names, and what stays on disk when a transfer is cut.
#include <filesystem>

#include "client/core/countdown.h"
#include "client/core/events.h"
#include "client/lobby/dispatch.h"
#include "client/lobby/frames.h"
#include "client/serial/serial.h"
#include "tests/client/lobby/transfer_fixture.h"

namespace transfertest {
namespace {

using linktest::hex;

// The test plays the server: script_ holds the packets, and each Y that on_packet sees releases
// the next one, so the script moves only as fast as the client accepts it. After an N or an E the
// line stays quiet; a test that wants another rule sets on_packet again after push.
class ReceiveTest : public TransferTest {
  protected:
    // Sends the first packet now and each next one when the client
    // acknowledges the one before.
    void push(std::vector<std::string> packets) {
        script_ = std::move(packets);
        next_ = 0;
        send_next();
        on_packet = [this](const Packet& p) {
            if (p.type == 'Y') send_next();
        };
    }
    void send_next() {
        // Past the end of the script nothing is sent, so the client meets a silent line, which the
        // tests of a cut transfer and of Escape count on.
        if (next_ < script_.size()) peer(script_[next_++]);
    }
    std::vector<std::string> script_;
    size_t next_ = 0;
};

// The nine bytes are the mark ==>, the length 4 as 44 40 (low six bits first, 40h added to both),
// the sequence 0 as 20h, the type Y, and the check as two hex digits. The length counts sequence,
// type, data and check. The check FD is 44h + 40h + 20h + 59h.
TEST_F(ReceiveTest, EmptyAckIsTheDocumentedBytes) {
    send_packet(PACKET_ACK, 0, nullptr, 0);
    pump();
    for (int i = 0; i < 5; ++i) pump();
    EXPECT_EQ(hex(sent()), "3D 3D 3E 44 40 20 59 46 44");
}

TEST_F(ReceiveTest, LongestPacketCarriesItsLengthInTwoBytes) {
    const std::string data = pattern(PACKET_MAX_DATA);
    send_packet(PACKET_DATA, 70, reinterpret_cast<const uint8_t*>(data.data()), PACKET_MAX_DATA);
    for (int i = 0; i < 50; ++i) pump();
    // The nine bytes around the data are mark, length, sequence, type and check. A length of 1016
    // leaves out mark and length bytes, so the data is 1012 bytes long.
    ASSERT_EQ(sent().size(), PACKET_MAX_DATA + 9u);
    EXPECT_EQ(sent(), packet('D', 70 % 64, data));
    // L = 1016: 0x40 + 56, 0x40 + 15; sequence 70 mod 64 = 6.
    EXPECT_EQ(hex(sent().substr(3, 3)), "78 4F 26");
}

struct Incoming {
    const char* what;
    std::string bytes;
    int16_t type;  // what receive_packet gives
    std::string data;
};

TEST_F(ReceiveTest, ReceivePacketTakesOnlyWholeCheckedPackets) {
    std::string bad_check = packet('Y', 3, "AB");
    // With data in the packet, index 7 is the first data byte, after mark, length, sequence and
    // type. A turns into 0 while the check still belongs to AB.
    bad_check[7] = bad_check[7] == '0' ? '1' : '0';
    std::string high_bits = packet('Y', 3);
    high_bits[3] = static_cast<char>(high_bits[3] | 0x80);
    std::string zero_length = packet('Y', 3);
    // 40h becomes 0. The low six bits do not change, so a decoder that only masked them would
    // still read a length of 4 and take the packet.
    zero_length[4] = 0;
    std::string too_long = "==>";
    // 1017 is 15 * 64 + 57, sent as 79h 4Fh: one more than the longest length allowed.
    too_long += static_cast<char>(0x40 + (1017 & 63));
    too_long += static_cast<char>(0x40 + (1017 >> 6));
    std::string too_short = "==>";
    too_short += static_cast<char>(0x43);
    too_short += static_cast<char>(0x40);
    // The noise row has single = signs and one =>, none of which may count as the mark. In the row
    // with three marks the bytes ==> are there from the second byte on, yet the packet is refused.
    const std::vector<Incoming> table = {
        {"a plain packet", packet('F', 5, "000010NAME"), 'F', "000010NAME"},
        {"noise before the mark", "xx=>=a=b" + packet('Z', 9), 'Z', ""},
        {"three marks before '>'", "===>" + packet('Y', 1).substr(3), 0, ""},
        {"a wrong check", bad_check, 0, ""},
        {"a length byte without 01 on top", high_bits, 0, ""},
        {"a zero length byte", zero_length, 0, ""},
        {"a length past 1016", too_long + std::string(1030, 'a'), 0, ""},
        {"a length under 4", too_short + "  ", 0, ""},
        {"a packet cut short", packet('D', 2, block_data("hello")).substr(0, 12), 0, ""},
        {"nothing at all", "", 0, ""},
        {"the longest packet", packet('D', 63, pattern(PACKET_MAX_DATA)), 'D',
         pattern(PACKET_MAX_DATA)},
    };
    for (const Incoming& c : table) {
        SCOPED_TRACE(c.what);
        peer(c.bytes);
        int16_t seq = -1;
        uint8_t data[PACKET_MAX_DATA + 1];
        uint16_t length = 99;
        const int16_t type = receive_packet(&seq, data, &length);
        EXPECT_EQ(type, c.type);
        // The timeout has to be disarmed on refused packets too, or it would still be running in a
        // later wait.
        EXPECT_EQ(timeout_armed(), 0);
        if (type > 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), c.data);
            EXPECT_EQ(data[length], 0);
            // The sequence byte sits five past the start of the mark, wherever noise has moved it,
            // and carries 32 more than its value: sequence 9 travels as 41.
            EXPECT_EQ(seq,
                      (static_cast<unsigned char>(c.bytes[c.bytes.find("==>") + 5]) - 32) & 63);
        }
        // Whatever is left of a bad packet is read away before the next case.
        timeout_arm(30);
        while (read_byte_blocking() >= 0) {
        }
    }
}

TEST_F(ReceiveTest, EscapeDuringAPacketWaitIsItsOwnResult) {
    key_during_wait(linktest::kEscape, 3);
    int16_t seq = 0;
    uint8_t data[PACKET_MAX_DATA + 1];
    uint16_t length = 0;
    EXPECT_EQ(receive_packet(&seq, data, &length), PACKET_ABORTED);
    EXPECT_EQ(timeout_armed(), 0);
}

TEST_F(ReceiveTest, AWholePushLandsOnDiskAndEndsWithZero) {
    // 2500 bytes make blocks of 1008, 1008 and 484. Each packet is acknowledged with the sequence
    // it came with, 0 to 6. The status row counts in K rounded up, so 2500 bytes show as 3K.
    const std::string content = pattern(2500);
    push({packet('S', 0, start_data()), packet('F', 1, header_data(2500, "PUSHED.BIN")),
          packet('D', 2, block_data(content.substr(0, 1008))),
          packet('D', 3, block_data(content.substr(1008, 1008))),
          packet('D', 4, block_data(content.substr(2016))), packet('Z', 5), packet('B', 6)});
    EXPECT_EQ(receive(), 0);
    EXPECT_TRUE(file("PUSHED.BIN") == content);
    EXPECT_EQ(types(), "YYYYYYY");
    for (size_t i = 0; i < got_.size(); ++i) EXPECT_EQ(got_[i].seq, static_cast<int>(i));
    EXPECT_NE(screen().find("Reception de PUSHED.BIN ..."), std::string::npos);
    EXPECT_NE(screen().find("Fichier PUSHED.BIN recu: 2500 octets"), std::string::npos);
    EXPECT_NE(status_row().find("100 % recu de 3K ..."), std::string::npos);
}

TEST_F(ReceiveTest, StartNeedsARunOfSixtyOneUAndTheMarker) {
    struct Case {
        int runs;
        const char* marker;
        const char* answers;  // what the client sends; Escape ends the waits that stay
    };
    // The start is sent as bare bytes, without mark or check, and is still accepted. A run one U
    // short of 61 gets no answer, a longer run is fine, and a full run with a wrong marker is
    // refused with N. The E in rows one and four comes from Escape.
    const std::vector<Case> table = {
        {60, "LumoMORK", "E"},
        {61, "LumoMORK", "YY"},
        {91, "LumoMORK", "YY"},
        {61, "LumoMORQ", "NE"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(std::to_string(c.runs) + c.marker);
        restart();
        peer(std::string(static_cast<size_t>(c.runs), 'U') + "X" + c.marker);
        on_packet = [&](const Packet& p) {
            // got_ already holds p here, so size 1 means the first Y. B straight after the start
            // ends the transfer without a file.
            if (p.type == 'Y' && got_.size() == 1) peer(packet('B', 1));
        };
        if (std::string(c.answers).back() == 'E') key_during_wait(linktest::kEscape, 200);
        receive();
        EXPECT_EQ(types(), c.answers);
    }
}

TEST_F(ReceiveTest, ARepeatedBlockIsAcknowledgedAgainNotWrittenTwice) {
    const std::string a = pattern(1008), b = pattern(500, 3);
    // Block 2 comes twice, as it would if its acknowledgement had been lost. Both copies get Y 2,
    // so the sender can go on, but only one is written.
    push({packet('S', 0, start_data()), packet('F', 1, header_data(1508, "TWICE.BIN")),
          packet('D', 2, block_data(a)), packet('D', 2, block_data(a)),
          packet('D', 3, block_data(b)), packet('Z', 4), packet('B', 5)});
    EXPECT_EQ(receive(), 0);
    EXPECT_TRUE(file("TWICE.BIN") == a + b);
    std::string seqs;
    for (const Packet& p : got_) seqs += std::to_string(p.seq) + p.type;
    EXPECT_EQ(seqs, "0Y1Y2Y2Y3Y4Y5Y");
}

TEST_F(ReceiveTest, ABlockPastTheAnnouncedSizeIsCut) {
    // 700 bytes are announced and 1050 sent. The extra ones are dropped without an error: both
    // blocks are acknowledged, or the script would stop before Z, and the second adds nothing to
    // the file.
    push({packet('S', 0, start_data()), packet('F', 1, header_data(700, "CUT.BIN")),
          packet('D', 2, block_data(pattern(1000))), packet('D', 3, block_data(pattern(50))),
          packet('Z', 4), packet('B', 5)});
    EXPECT_EQ(receive(), 0);
    EXPECT_TRUE(file("CUT.BIN") == pattern(700));
}

TEST_F(ReceiveTest, AnExistingFileIsTruncated) {
    write_file("OLD.TXT", std::string(5000, 'x'));
    push({packet('S', 0, start_data()), packet('F', 1, header_data(3, "OLD.TXT")),
          packet('D', 2, block_data("abc")), packet('Z', 3), packet('B', 4)});
    EXPECT_EQ(receive(), 0);
    EXPECT_TRUE(file("OLD.TXT") == "abc");
}

TEST_F(ReceiveTest, ACountLargerThanItsDataIsAskedAgain) {
    // The first block claims 900 bytes but carries 3. Its check is right, so the refusal has to
    // come from comparing the count with the data; N 2 asks for the same sequence again.
    push({packet('S', 0, start_data()), packet('F', 1, header_data(10, "COUNT.BIN")),
          packet('D', 2, block_data("abc", 900)), packet('D', 2, block_data("0123456789")),
          packet('Z', 3), packet('B', 4)});
    // Set after push, which installs its own hook: here an N moves the script on too, so the good
    // block follows the refused one.
    on_packet = [this](const Packet& p) {
        if (p.type == 'Y' || p.type == 'N') send_next();
    };
    EXPECT_EQ(receive(), 0);
    EXPECT_TRUE(file("COUNT.BIN") == "0123456789");
    std::string seqs;
    for (const Packet& p : got_) seqs += std::to_string(p.seq) + p.type;
    EXPECT_EQ(seqs, "0Y1Y2N2Y3Y4Y");
}

TEST_F(ReceiveTest, NamesFromTheServerStayInTheCurrentDirectory) {
    std::filesystem::create_directories(dir() / "SUB");
    struct Case {
        const char* name;
        bool created;
    };
    // A name is judged part by part, with either slash as separator. Empty parts, single and
    // double dots, a drive and a leading separator are refused. Device names match whatever their
    // case, extension or blanks before the dot, but only as a whole part: con.txt is refused and
    // CONSOLE.GIF is not.
    const std::vector<Case> table = {
        {"PLAIN.GIF", true},
        {"SUB/IN.GIF", true},
        {"SUB\\IN2.GIF", true},
        {"../OUT.GIF", false},
        {"..\\OUT.GIF", false},
        {"SUB/../OUT.GIF", false},
        {"C:OUT.GIF", false},
        {"C:\\OUT.GIF", false},
        {"/OUT.GIF", false},
        {"\\OUT.GIF", false},
        {"SUB//X.GIF", false},
        {"./X.GIF", false},
        {"", false},
        {"SUB/", false},
        // DOS opens a device for these names, in any directory, with any extension.
        {"NUL", false},
        {"con.txt", false},
        {"SUB/AUX.GIF", false},
        {"SUB\\COM1", false},
        {"CLOCK$", false},
        {"LPT3.X", false},
        {"PRN .GIF", false},
        {"CONSOLE.GIF", true},
        {"COM5.GIF", true},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        restart();
        push({packet('S', 0, start_data()), packet('F', 1, header_data(1, c.name)),
              packet('D', 2, block_data("z")), packet('Z', 3), packet('B', 4)});
        const int16_t r = receive();
        EXPECT_EQ(r, c.created ? 0 : -1) << types();
        if (!c.created) {
            ASSERT_FALSE(got_.empty());
            EXPECT_EQ(got_.back().type, 'E');
            EXPECT_EQ(got_.back().data, "D");
        }
        EXPECT_EQ(download_name_safe(c.name), c.created ? 1 : 0);
    }
    EXPECT_FALSE(std::filesystem::exists(dir().parent_path() / "OUT.GIF"));
    EXPECT_TRUE(file("SUB/IN.GIF") == "z");
    EXPECT_NE(screen().find("Acces disque impossible"), std::string::npos);
}

TEST_F(ReceiveTest, AbandonsAndTheirReasons) {
    struct Case {
        const char* what;
        std::vector<std::string> script;
        std::string last;    // the client's last packet: type and data
        const char* reason;  // on the screen, or null
    };
    // An E from the sender is not answered, so the last packet stays the Y for the start. The
    // other two rows should bring sequence 1 and 2 and bring 7 and 5, which ends in cause N, not
    // in the M of too many attempts.
    const std::vector<Case> table = {
        {"the sender gives up",
         {packet('S', 0, start_data()), packet('E', 1, "D")},
         "Y",
         "Interruption du transfert"},
        {"a header out of sequence",
         {packet('S', 0, start_data()), packet('F', 7, header_data(1, "A"))},
         "EN",
         "Probleme de liaison ."},
        {"an end of file out of sequence",
         {packet('S', 0, start_data()), packet('F', 1, header_data(1, "A")), packet('Z', 5)},
         "EN",
         "Probleme de liaison ."},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        term_reset();
        restart();
        push(c.script);
        EXPECT_EQ(receive(), -1);
        ASSERT_FALSE(got_.empty());
        EXPECT_EQ(got_.back().type + got_.back().data, c.last);
        EXPECT_NE(screen().find(c.reason), std::string::npos);
    }
}

TEST_F(ReceiveTest, CorruptedPacketsAreRefusedUntilTheTwelfthAttempt) {
    std::string corrupted = packet('F', 1, header_data(1, "A"));
    corrupted[7] = corrupted[7] == '0' ? '1' : '0';
    peer(packet('S', 0, start_data()));
    // Each answer brings the same broken packet again: eleven N, then an E with cause M in place
    // of the twelfth. The sequence stays 1 because the header never got through.
    on_packet = [&](const Packet&) { peer(corrupted); };
    EXPECT_EQ(receive(), -1);
    EXPECT_EQ(types(), "YNNNNNNNNNNNE");
    EXPECT_EQ(got_.back().data, "M");
    EXPECT_EQ(got_.back().seq, 1);
}

TEST_F(ReceiveTest, ACutTransferKeepsWhatCameOnDisk) {
    const std::string a = pattern(1008), b = pattern(1008, 1);
    // 2016 of 5000 bytes arrive, which is 40.32 % and shows as 40. The file holds just the two
    // blocks, not the announced size.
    push({packet('S', 0, start_data()), packet('F', 1, header_data(5000, "HALF.BIN")),
          packet('D', 2, block_data(a)), packet('D', 3, block_data(b))});
    // After the second block the line goes quiet: every wait times out.
    EXPECT_EQ(receive(), -1);
    EXPECT_TRUE(file("HALF.BIN") == a + b);
    EXPECT_EQ(got_.back().type + got_.back().data, "EM");
    EXPECT_NE(status_row().find("40 % recu de 5K ..."), std::string::npos);
}

TEST_F(ReceiveTest, EscapeAbandonsWithoutAReason) {
    push({packet('S', 0, start_data()), packet('F', 1, header_data(5000, "ESC.BIN")),
          packet('D', 2, block_data(pattern(100)))});
    // The key is armed only once block 2 is acknowledged, so Escape falls into the wait for packet
    // 3, whose sequence the E carries. Cause U prints the notice of the interruption but no
    // reason.
    on_packet = [this](const Packet& p) {
        if (p.type == 'Y') send_next();
        if (p.type == 'Y' && p.seq == 2) key_during_wait(linktest::kEscape, 2);
    };
    EXPECT_EQ(receive(), -1);
    EXPECT_EQ(got_.back().type + got_.back().data, "EU");
    EXPECT_EQ(got_.back().seq, 3);
    EXPECT_NE(screen().find("Interruption du telechargement:"), std::string::npos);
    EXPECT_EQ(screen().find("Probleme"), std::string::npos);
    EXPECT_EQ(screen().find("Acces"), std::string::npos);
    EXPECT_TRUE(file("ESC.BIN") == pattern(100));
}

// The server's two push commands through the dispatcher.
TEST_F(ReceiveTest, PushCommandsRunWithFrameModeOffAndQuietForPictures) {
    struct Case {
        uint8_t command;
        bool panel;
        const char* progress;
        bool messages;
    };
    // 82h is an e with an acute accent in code page 437. The literal is split after it because the
    // c and e that follow are hex digits and would be read into the escape.
    for (const Case c :
         {Case{0xE0, true, "100 % recu de 1K ...", true}, Case{0xF5, false,
                                                               "R\x82"
                                                               "ception image: 100 % de 1K ...",
                                                               false}}) {
        SCOPED_TRACE(c.command);
        term_reset();
        restart();
        bool panel_seen = false;
        bool frame_mode_seen_on = false;
        bool dispatched = false;
        push({packet('S', 0, start_data()), packet('F', 1, header_data(4, "PIC.GIF")),
              packet('D', 2, block_data("GIF8")), packet('Z', 3), packet('B', 4)});
        on_packet = [&](const Packet& p) {
            panel_seen = panel_seen || busy_panel_open();
            // Once the dispatcher has returned, frame mode is on again by right, and settle may
            // still bring in the last acknowledgement, which must not count.
            frame_mode_seen_on = frame_mode_seen_on || (!dispatched && frame_mode());
            if (p.type == 'Y') send_next();
        };
        ServerCommand cmd{c.command, {}};
        set_frame_mode(1);
        dispatch_server_command(&cmd);
        dispatched = true;
        settle();
        EXPECT_EQ(panel_seen, c.panel);
        EXPECT_FALSE(frame_mode_seen_on);
        EXPECT_EQ(frame_mode(), 1);
        EXPECT_EQ(busy_panel_open(), 0);
        EXPECT_TRUE(file("PIC.GIF") == "GIF8");
        EXPECT_NE(status_row().find(c.progress), std::string::npos) << status_row();
        EXPECT_EQ(screen().find("Fichier PIC.GIF recu") != std::string::npos, c.messages);
    }
}

}  // namespace
}  // namespace transfertest
