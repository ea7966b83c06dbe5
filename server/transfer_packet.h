// The packets of the file transfer protocol, both ways: building one, and
// finding them in the bytes of a call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace server {

struct TransferPacket {
    char type = 0;  // 0: a packet whose length or check was wrong
    int seq = 0;
    std::vector<uint8_t> data;
};

constexpr size_t TRANSFER_MAX_DATA = 1012;

// "==>", two length bytes, sequence, type, two hexadecimal check digits, data.
std::vector<uint8_t> encode_transfer_packet(char type, int seq, std::span<const uint8_t> data);

// Finds packets in a byte stream; bytes between packets are passed over.
class TransferPacketReader {
  public:
    // The next whole good packet in what was fed so far; bad ones are passed over.
    std::optional<TransferPacket> next();
    // The same, but a start mark followed by a bad length or a wrong check
    // comes out as a packet of type 0, which a receiver answers.
    std::optional<TransferPacket> next_or_bad();
    void feed(std::span<const uint8_t> bytes) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }
    // Forgets a packet begun and never ended.
    void reset() { buffer_.clear(); }

  private:
    std::vector<uint8_t> buffer_;
};

}  // namespace server
