// The server's side of a pushed file: packets in order, what counts as an
// acknowledgement, repeats, and the ends of a push.
#include "server/file_push.h"

#include <gtest/gtest.h>

namespace server {
namespace {

std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// What a client answers: the type letter and the sequence.
std::vector<uint8_t> answer(char type, int seq, const std::string& data = "") {
    return encode_transfer_packet(type, seq, bytes(data));
}

std::vector<TransferPacket> packets_in(const std::vector<uint8_t>& out) {
    // A fresh reader for every call: a packet split over two outputs would not be seen.
    TransferPacketReader r;
    r.feed(out);
    std::vector<TransferPacket> all;
    while (auto p = r.next()) all.push_back(*p);
    return all;
}

TEST(FilePushTest, EmptyAckHasTheDocumentedBytes) {
    // 44h carries the length 4 in its low six bits: sequence, type and two check digits. The
    // sequence is sent as 20h + 0, and FD is the sum 44h + 40h + 20h + 59h written as hex digits.
    EXPECT_EQ(encode_transfer_packet('Y', 0, {}), bytes("==>\x44\x40\x20YFD"));
}

TEST(FilePushTest, ReaderPassesOverNoiseAndBadPackets) {
    std::vector<uint8_t> good = answer('Y', 5, "0007D0");
    std::vector<uint8_t> bad = answer('Y', 6);
    // Index 8 is the second check digit; the choice makes sure that it really changes.
    bad[8] = bad[8] == '0' ? '1' : '0';
    std::vector<uint8_t> stream = bytes("noise==");
    stream.insert(stream.end(), bad.begin(), bad.end());
    stream.insert(stream.end(), good.begin(), good.end());
    TransferPacketReader r;
    // Fed byte by byte, as a line gives it.
    std::vector<TransferPacket> got;
    for (uint8_t b : stream) {
        r.feed(std::span<const uint8_t>(&b, 1));
        while (auto p = r.next()) got.push_back(*p);
    }
    // The bad packet is dropped alone: the good one right behind it must still be found.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 'Y');
    EXPECT_EQ(got[0].seq, 5);
    EXPECT_EQ(got[0].data, bytes("0007D0"));
}

TEST(FilePushTest, AFileGoesOutPacketByPacket) {
    std::vector<uint8_t> content(2100);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 13);
    FilePush push(content, "PIC.GIF");
    std::string order;
    std::vector<uint8_t> received;
    std::vector<uint8_t> out = push.start(0);
    // The guard ends the loop if a push keeps repeating itself.
    for (int guard = 0; guard < 20 && !push.finished(); ++guard) {
        auto ps = packets_in(out);
        ASSERT_EQ(ps.size(), 1u);
        order += std::to_string(ps[0].seq) + ps[0].type;
        if (ps[0].type == 'F') {
            // 2100 is 834h, sent as six hex digits before the name.
            EXPECT_EQ(ps[0].data, bytes("000834PIC.GIF"));
        }
        if (ps[0].type == 'D') {
            // A data packet opens with its count of content bytes, low byte first.
            const size_t c = ps[0].data[0] | (ps[0].data[1] << 8);
            EXPECT_EQ(c + 2, ps[0].data.size());
            received.insert(received.end(), ps[0].data.begin() + 2, ps[0].data.end());
        }
        out = push.feed(answer('Y', ps[0].seq), 0);
    }
    EXPECT_TRUE(push.succeeded());
    // One sequence runs through the whole push, from the start to the closing B; the 2100 bytes
    // take three data packets.
    EXPECT_EQ(order, "0S1F2D3D4D5Z6B");
    EXPECT_EQ(received, content);
    EXPECT_TRUE(out.empty());
}

TEST(FilePushTest, AnswersThatAreNoAcknowledgement) {
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        bool moves_on;
    };
    std::vector<uint8_t> corrupted = answer('Y', 1);
    corrupted[7] = 'Z';
    // A nak for packet 2 means that the client already has packet 1, so the push goes on. The
    // other readable answers make it send the header again at once, while an unreadable one leaves
    // it waiting.
    const std::vector<Case> table = {
        {"the acknowledgement", answer('Y', 1), true},
        {"a nak for the next packet", answer('N', 2), true},
        {"a nak for this packet", answer('N', 1), false},
        {"an acknowledgement of another", answer('Y', 0), false},
        {"a corrupted acknowledgement", corrupted, false},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        FilePush push(bytes("abc"), "A");
        push.feed(answer('Y', 0), 0);  // the start
        auto ps = packets_in(push.feed(c.reply, 0));
        if (c.reply == corrupted) {
            // Nothing readable came: the header goes again at its time.
            EXPECT_TRUE(ps.empty());
            ps = packets_in(push.tick(FilePush::kRepeatAfterMs));
        }
        ASSERT_EQ(ps.size(), 1u);
        EXPECT_EQ(ps[0].type, c.moves_on ? 'D' : 'F');
    }
}

TEST(FilePushTest, TheStartIsNotAcknowledgedByANak) {
    FilePush push(bytes("abc"), "A");
    push.start(0);
    auto ps = packets_in(push.feed(answer('N', 1), 0));
    ASSERT_EQ(ps.size(), 1u);
    // Here a nak for packet 1 does not stand for an acknowledgement of packet 0, as it would later
    // in a push.
    EXPECT_EQ(ps[0].type, 'S');
}

TEST(FilePushTest, ASilentClientIsLeftAfterElevenAttempts) {
    FilePush push(bytes("abc"), "A");
    std::string types;
    auto ps = packets_in(push.start(0));
    uint64_t now = 0;
    while (!ps.empty()) {
        types += ps[0].type;
        // One millisecond early nothing may go out; the repeat time counts from the last attempt.
        EXPECT_TRUE(packets_in(push.tick(now + FilePush::kRepeatAfterMs - 1)).empty());
        now += FilePush::kRepeatAfterMs;
        ps = packets_in(push.tick(now));
    }
    // The start counts as the first attempt, ten repeats follow, and the next expiry sends E. The
    // tick after that gives nothing, which ends the loop.
    EXPECT_EQ(types, std::string(11, 'S') + "E");
    EXPECT_TRUE(push.finished());
    EXPECT_FALSE(push.succeeded());
    EXPECT_EQ(push.failure(), "no answer");
}

TEST(FilePushTest, TheClientGivingUpEndsThePush) {
    FilePush push(bytes("abc"), "A");
    push.start(0);
    push.feed(answer('Y', 0), 0);
    // An E gets no answer; its data letter goes into the failure text.
    EXPECT_TRUE(push.feed(answer('E', 1, "D"), 0).empty());
    EXPECT_TRUE(push.finished());
    EXPECT_EQ(push.failure(), "client abandoned (D)");
}

}  // namespace
}  // namespace server
