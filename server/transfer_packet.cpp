/*
 * Builds packets and cuts them out of a byte stream. Bytes given to feed() gather in buffer_;
 * next_or_bad() drops what precedes a start mark, waits for the announced length and then takes
 * the packet out. The encoder also serves as the checker, since a received packet must equal its
 * own re-encoding.
 */
#include "server/transfer_packet.h"

#include <algorithm>

namespace server {

std::vector<uint8_t> encode_transfer_packet(char type, int seq, std::span<const uint8_t> data) {
    // The length counts sequence, type, check digits and data: 1012 data bytes give 1016, sent as
    // 78h (low six bits) and 4Fh.
    const size_t l = data.size() + 4;
    std::vector<uint8_t> p;
    p.reserve(l + 5);
    for (char c : {'=', '=', '>'}) p.push_back(static_cast<uint8_t>(c));
    p.push_back(static_cast<uint8_t>(0x40 + (l & 0x3F)));
    p.push_back(static_cast<uint8_t>(0x40 + ((l >> 6) & 0x3F)));
    p.push_back(static_cast<uint8_t>((seq & 63) + 32));
    p.push_back(static_cast<uint8_t>(type));
    unsigned sum = 0;
    // Starts past the mark; the check digits, not yet appended, stay out of the sum.
    for (size_t i = 3; i < p.size(); ++i) sum += p[i];
    for (uint8_t b : data) sum += b;
    static const char* digits = "0123456789ABCDEF";
    p.push_back(static_cast<uint8_t>(digits[(sum >> 4) & 15]));
    p.push_back(static_cast<uint8_t>(digits[sum & 15]));
    for (uint8_t b : data) p.push_back(b);
    return p;
}

std::optional<TransferPacket> TransferPacketReader::next() {
    for (;;) {
        std::optional<TransferPacket> p = next_or_bad();
        if (!p || p->type != 0) return p;
    }
}

std::optional<TransferPacket> TransferPacketReader::next_or_bad() {
    size_t at = 0;
    while (at + 3 <= buffer_.size() &&
           !(buffer_[at] == '=' && buffer_[at + 1] == '=' && buffer_[at + 2] == '>'))
        ++at;
    if (at + 3 > buffer_.size()) {
        // Keep a possible start of a mark.
        const size_t keep = std::min<size_t>(buffer_.size(), 2);
        buffer_.erase(buffer_.begin(), buffer_.end() - static_cast<std::ptrdiff_t>(keep));
        return std::nullopt;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    if (buffer_.size() < 5) return std::nullopt;
    const uint8_t l1 = buffer_[3], l2 = buffer_[4];
    const size_t l = (l1 & 0x3F) | ((l2 & 0x3F) << 6);
    // A bad packet is passed over by its mark only, so a good one inside it is found.
    const auto bad = [this] {
        buffer_.erase(buffer_.begin(), buffer_.begin() + 3);
        return TransferPacket{};
    };
    if ((l1 & 0xC0) != 0x40 || (l2 & 0xC0) != 0x40 || l < 4 || l > TRANSFER_MAX_DATA + 4)
        return bad();
    // The unfinished packet stays at the front of buffer_ for a later call.
    if (buffer_.size() < l + 5) return std::nullopt;
    const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(l + 5);
    TransferPacket p{
        static_cast<char>(buffer_[6]), (buffer_[5] - 32) & 63, {buffer_.begin() + 9, end}};
    // Comparing the whole packet also refuses a sequence byte outside 32 to 95 or lower-case check
    // digits, which the encoder never produces.
    if (!std::equal(buffer_.begin(), end,
                    encode_transfer_packet(p.type, buffer_[5] - 32, p.data).begin()))
        return bad();
    buffer_.erase(buffer_.begin(), end);
    return p;
}

}  // namespace server
