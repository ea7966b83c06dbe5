#include "server/file_push.h"

#include <cstdio>

#include "server/payload.h"

namespace server {

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

}  // namespace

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
            push16(d, static_cast<uint16_t>(block));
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
