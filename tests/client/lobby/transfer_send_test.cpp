// Sending a file the server asks for: the packets in order, what counts as an
// acknowledgement, resumption, and the files that cannot be sent.
#include "client/lobby/dispatch.h"
#include "client/lobby/frames.h"
#include "client/serial/serial.h"
#include "tests/client/lobby/transfer_fixture.h"

namespace transfertest {
namespace {

// The test is the receiver here. receiver() answers a packet with a Y of the same sequence, unless
// answer returns true, which says that it has dealt with the packet itself. The client's E gets no
// reply.
class SendTest : public TransferTest {
  protected:
    // Acknowledges every packet; `answer` may say otherwise for one.
    void receiver() {
        on_packet = [this](const Packet& p) {
            if (p.type == 'E' || (answer && answer(p))) return;
            peer(packet('Y', p.seq));
        };
    }
    std::function<bool(const Packet&)> answer;

    std::string sent_types_and_seqs() const {
        std::string s;
        for (const Packet& p : got_) s += std::to_string(p.seq) + p.type;
        return s;
    }
    std::string file_bytes() const {
        std::string all;
        for (const Packet& p : got_) {
            if (p.type != 'D') continue;
            // A block starts with its byte count, low byte first: 1008 is F0h 03h. got_ keeps
            // blocks that were sent again, so a retry shows up here as repeated text.
            const unsigned c = static_cast<unsigned char>(p.data[0]) |
                               (static_cast<unsigned char>(p.data[1]) << 8);
            EXPECT_EQ(c, p.data.size() - 2);
            all += p.data.substr(2);
        }
        return all;
    }
};

TEST_F(SendTest, AFileGoesOutInBlocksOf1008) {
    // 2100 is 834h, the size in the header, and goes out as 1008, 1008 and 84 bytes. The count
    // adds two bytes to a block, hence 1010.
    const std::string content = pattern(2100);
    write_file("UP.DAT", content);
    receiver();
    EXPECT_EQ(send("C:\\UP.DAT", "RECUS"), 0);
    EXPECT_EQ(sent_types_and_seqs(), "0S1F2D3D4D5Z6B");
    EXPECT_EQ(got_[0].data, start_data());
    // The part after the last separator of the path, DOS ones included.
    EXPECT_EQ(got_[1].data, "000834RECUS/UP.DAT");
    EXPECT_EQ(got_[2].data.size(), 1010u);
    EXPECT_TRUE(file_bytes() == content);
    EXPECT_NE(screen().find("Emission du fichier: C:\\UP.DAT ..."), std::string::npos);
    EXPECT_NE(status_row().find("100 % recu de 3K ..."), std::string::npos);
}

TEST_F(SendTest, ANakForTheNextPacketCountsAsItsAcknowledgement) {
    write_file("N.DAT", "hello");
    answer = [this](const Packet& p) {
        if (p.type == 'D') {
            // N 3 after block 2 says that the receiver is waiting for 3, so it must have 2.
            // Nothing is sent twice.
            peer(packet('N', p.seq + 1));
            return true;
        }
        return false;
    };
    receiver();
    EXPECT_EQ(send("N.DAT", "D"), 0);
    EXPECT_EQ(sent_types_and_seqs(), "0S1F2D3Z4B");
}

TEST_F(SendTest, AnythingElseMakesThePacketGoAgain) {
    write_file("R.DAT", "hello");
    int spoilt = 0;
    answer = [&](const Packet& p) {
        if (p.type != 'D' || spoilt >= 4) return false;
        // An N for the same sequence, a Y for another one, noise, and a Y cut to 6 of its 9 bytes:
        // each costs one more copy of block 2, and the fifth copy gets the plain Y.
        const std::string answers[] = {packet('N', p.seq), packet('Y', p.seq + 5), "garbage",
                                       packet('Y', p.seq).substr(0, 6)};
        peer(answers[spoilt++]);
        return true;
    };
    receiver();
    EXPECT_EQ(send("R.DAT", "D"), 0);
    EXPECT_EQ(sent_types_and_seqs(), "0S1F2D2D2D2D2D3Z4B");
    EXPECT_TRUE(file_bytes() == "hellohellohellohellohello");
}

TEST_F(SendTest, TheStartIsNotAcknowledgedByANak) {
    write_file("S.DAT", "a");
    bool once = false;
    answer = [&](const Packet& p) {
        if (p.type == 'S' && !once) {
            once = true;
            // By the rule for blocks, N 1 would acknowledge packet 0. The start is the exception
            // and goes out again, still with sequence 0.
            peer(packet('N', 1));
            return true;
        }
        return false;
    };
    receiver();
    EXPECT_EQ(send("S.DAT", "D"), 0);
    EXPECT_EQ(sent_types_and_seqs(), "0S0S1F2D3Z4B");
}

TEST_F(SendTest, AnOffsetInTheHeadersAcknowledgementResumesThere) {
    const std::string content = pattern(3000);
    write_file("RES.DAT", content);
    answer = [this](const Packet& p) {
        if (p.type != 'F') return false;
        // 7D0h is 2000. The client skips that many bytes, and the 1000 that are left fit in one
        // block.
        peer(packet('Y', p.seq, "0007D0"));
        return true;
    };
    receiver();
    EXPECT_EQ(send("RES.DAT", "D"), 0);
    EXPECT_TRUE(file_bytes() == content.substr(2000));
    EXPECT_EQ(sent_types_and_seqs(), "0S1F2D3Z4B");
}

TEST_F(SendTest, FilesThatCannotBeSent) {
    write_file("EMPTY.DAT", "");
    struct Case {
        const char* path;
        const char* cause;
        const char* reason;
    };
    // In both rows the start goes out first; the E then takes the header's place at sequence 1. An
    // empty file gives cause O, a missing one D.
    for (const Case c : {Case{"EMPTY.DAT", "O", "Probleme de liaison ."},
                         Case{"MISSING.DAT", "D", "Acces disque impossible"}}) {
        SCOPED_TRACE(c.path);
        term_reset();
        restart();
        receiver();
        EXPECT_EQ(send(c.path, "D"), -1);
        ASSERT_EQ(got_.size(), 2u) << types();
        EXPECT_EQ(got_[1].type, 'E');
        EXPECT_EQ(got_[1].data, c.cause);
        EXPECT_EQ(got_[1].seq, 1);
        EXPECT_NE(screen().find("Interruption du telechargement:"), std::string::npos);
        EXPECT_NE(screen().find(c.reason), std::string::npos);
    }
}

TEST_F(SendTest, ASilentReceiverIsLeftAfterTheTwelfthAttempt) {
    write_file("Q.DAT", "a");
    // receiver() is not called, so nothing answers: eleven starts, then an E in place of the
    // twelfth.
    EXPECT_EQ(send("Q.DAT", "D"), -1);
    EXPECT_EQ(types(), std::string(11, 'S') + "E");
    EXPECT_EQ(got_.back().data, "M");
}

TEST_F(SendTest, TheReceiverGivingUpEndsIt) {
    write_file("G.DAT", "abc");
    answer = [this](const Packet& p) {
        if (p.type != 'D') return false;
        // An E from the other side is final: the client answers with neither an E nor a B.
        peer(packet('E', p.seq, "D"));
        return true;
    };
    receiver();
    EXPECT_EQ(send("G.DAT", "D"), -1);
    EXPECT_EQ(types(), "SFD");
    EXPECT_NE(screen().find("Interruption du transfert"), std::string::npos);
}

TEST_F(SendTest, TheServersRequestSendsOneFileWithFrameModeOff) {
    write_file("ASKED.CFG", "config");
    bool frame_mode_seen_on = false;
    bool dispatched = false;
    // Only watches the frame mode; returning false leaves the reply to receiver(). Packets seen
    // after the dispatcher has returned do not count.
    answer = [&](const Packet&) {
        frame_mode_seen_on = frame_mode_seen_on || (!dispatched && frame_mode());
        return false;
    };
    receiver();
    // Path and directory travel as two strings, each closed by a zero. The zeros are part of the
    // std::string, so size() gives 12 + 1 + 7 + 1 = 21.
    const std::string payload = std::string("C:\\ASKED.CFG") + '\0' + "UPLOADS" + '\0';
    ServerCommand cmd{0xF3,
                      payload_block_new(payload.data(), static_cast<uint16_t>(payload.size()))};
    set_frame_mode(1);
    dispatch_server_command(&cmd);
    dispatched = true;
    settle();
    EXPECT_FALSE(frame_mode_seen_on);
    EXPECT_EQ(frame_mode(), 1);
    ASSERT_GE(got_.size(), 2u);
    EXPECT_EQ(got_[1].data, "000006UPLOADS/ASKED.CFG");
    EXPECT_TRUE(file_bytes() == "config");
    EXPECT_EQ(types(), "SFDZB");
}

}  // namespace
}  // namespace transfertest
