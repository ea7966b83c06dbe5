#include "server/file_push.h"

#include <cstdio>

namespace server {

namespace {

constexpr size_t kMaxLength = 1016;

std::vector<uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

}  // namespace

std::vector<uint8_t> encode_transfer_packet(char type, int seq, std::span<const uint8_t> data) {
    const size_t l = data.size() + 4;
    std::vector<uint8_t> p;
    p.reserve(l + 5);
    for (char c : {'=', '=', '>'}) p.push_back(static_cast<uint8_t>(c));
    p.push_back(static_cast<uint8_t>(0x40 + (l & 0x3F)));
    p.push_back(static_cast<uint8_t>(0x40 + ((l >> 6) & 0x3F)));
    p.push_back(static_cast<uint8_t>((seq & 63) + 32));
    p.push_back(static_cast<uint8_t>(type));
    unsigned sum = 0;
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
        if ((l1 & 0xC0) != 0x40 || (l2 & 0xC0) != 0x40 || l < 4 || l > kMaxLength) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + 3);
            continue;
        }
        if (buffer_.size() < l + 5) return std::nullopt;
        TransferPacket p{
            static_cast<char>(buffer_[6]),
            (buffer_[5] - 32) & 63,
            {buffer_.begin() + 9, buffer_.begin() + static_cast<std::ptrdiff_t>(l + 5)}};
        const bool good =
            encode_transfer_packet(p.type, buffer_[5] - 32, p.data) ==
            std::vector<uint8_t>(buffer_.begin(),
                                 buffer_.begin() + static_cast<std::ptrdiff_t>(l + 5));
        if (!good) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + 3);
            continue;
        }
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(l + 5));
        return p;
    }
}

FilePush::FilePush(std::vector<uint8_t> content, std::string name)
    : content_(std::move(content)), name_(std::move(name)) {}

std::vector<uint8_t> FilePush::current() const {
    switch (state_) {
        case State::Start: {
            std::string d(91, 'U');
            d += "XLumoMORK";
            return encode_transfer_packet('S', n_, bytes_of(d));
        }
        case State::Header: {
            char size[16];
            std::snprintf(size, sizeof size, "%06zX", content_.size());
            return encode_transfer_packet('F', n_, bytes_of(size + name_));
        }
        case State::Data: {
            const size_t block = std::min(kBlock, content_.size() - offset_);
            std::vector<uint8_t> d;
            d.reserve(block + 2);
            d.push_back(static_cast<uint8_t>(block & 0xFF));
            d.push_back(static_cast<uint8_t>(block >> 8));
            for (size_t i = 0; i < block; ++i) d.push_back(content_[offset_ + i]);
            return encode_transfer_packet('D', n_, d);
        }
        case State::EndOfFile:
            return encode_transfer_packet('Z', n_, {});
        case State::End:
            return encode_transfer_packet('B', n_, {});
        default:
            return {};
    }
}

std::vector<uint8_t> FilePush::send_current(uint64_t now_ms) {
    if (finished()) return {};
    if (++attempts_ > kMaxAttempts) {
        state_ = State::Failed;
        failure_ = "no answer";
        return encode_transfer_packet('E', n_, bytes_of("M"));
    }
    sent_at_ = now_ms;
    return current();
}

std::vector<uint8_t> FilePush::start(uint64_t now_ms) {
    return send_current(now_ms);
}

void FilePush::advance() {
    attempts_ = 0;
    n_ = (n_ + 1) & 63;
    switch (state_) {
        case State::Start:
            state_ = State::Header;
            break;
        case State::Header:
            state_ = content_.empty() ? State::EndOfFile : State::Data;
            break;
        case State::Data:
            offset_ += std::min(kBlock, content_.size() - offset_);
            if (offset_ >= content_.size()) state_ = State::EndOfFile;
            break;
        case State::EndOfFile:
            state_ = State::End;
            break;
        case State::End:
            state_ = State::Done;
            break;
        default:
            break;
    }
}

std::vector<uint8_t> FilePush::feed(std::span<const uint8_t> bytes, uint64_t now_ms) {
    reader_.feed(bytes);
    std::vector<uint8_t> out;
    while (!finished()) {
        std::optional<TransferPacket> p = reader_.next();
        if (!p) break;
        if (p->type == 'E') {
            state_ = State::Failed;
            failure_ = "client abandoned (" + std::string(p->data.begin(), p->data.end()) + ")";
            break;
        }
        const bool acked = (p->type == 'Y' && p->seq == n_) ||
                           (state_ != State::Start && p->type == 'N' && p->seq == ((n_ + 1) & 63));
        if (acked) {
            advance();
        }
        std::vector<uint8_t> next = send_current(now_ms);
        out.insert(out.end(), next.begin(), next.end());
    }
    return out;
}

std::vector<uint8_t> FilePush::tick(uint64_t now_ms) {
    if (finished() || now_ms < sent_at_ + kRepeatAfterMs) return {};
    return send_current(now_ms);
}

}  // namespace server
