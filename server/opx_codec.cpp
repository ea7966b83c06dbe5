/*
 * Builds and parses OPX frames: a two-byte marker, a five-byte header, the payload and a 16-bit
 * sum of its bytes. append_opx_frame adds a whole frame to a buffer, while OpxParser::feed takes
 * one byte at a time and moves from Idle through Marker and Header to Body. A failed header or sum
 * check, or a finished frame, puts the parser back to Idle, ready for the next marker.
 */
#include "server/opx_codec.h"

#include "lib/le.h"
#include "lib/opx_marker.h"
#include "server/payload.h"

namespace server {

bool append_opx_frame(std::vector<uint8_t>& out, uint16_t marker, uint8_t dest, uint8_t source,
                      std::span<const uint8_t> payload) {
    if (payload.size() > 0xFFFF - 7) return false;
    // Counts header, payload and sum but not the marker: 3 payload bytes give 10. The test above
    // keeps it within 16 bits.
    const uint16_t length = static_cast<uint16_t>(payload.size() + 7);
    uint8_t header[5] = {0, 0, static_cast<uint8_t>(((source & 0x0F) << 4) | (dest & 0x0F)),
                         static_cast<uint8_t>(length & 0xFF), 0};
    le::put16(header, length);
    header[4] = calc_checksum(header, 4);
    uint16_t sum = 0;
    for (uint8_t b : payload) sum = static_cast<uint16_t>(sum + b);
    push16(out, marker);
    out.insert(out.end(), header, header + 5);
    out.insert(out.end(), payload.begin(), payload.end());
    push16(out, sum);
    return true;
}

bool OpxParser::starts(uint8_t b) const {
    return b == OPX_SEND_MARKER0 || (own_ && b == opx::marker_byte0(*own_));
}

bool OpxParser::follows(uint8_t b) const {
    if (first_ == OPX_SEND_MARKER0 && b == OPX_SEND_MARKER1) return true;
    return own_ && first_ == opx::marker_byte0(*own_) && b == opx::marker_byte1(*own_);
}

Step OpxParser::feed(uint8_t b) {
    switch (state_) {
        case State::Idle:
            if (!starts(b)) return Step::NotMine;
            first_ = b;
            state_ = State::Marker;
            return Step::Taken;
        case State::Marker:
            if (follows(b)) {
                state_ = State::Header;
                count_ = 0;
                return Step::Taken;
            }
            // In 8D 8D D1 the second 8D takes the place of the first, so D1 still completes the
            // marker.
            if (starts(b)) {  // a repeated first marker byte
                first_ = b;
                return Step::Taken;
            }
            state_ = State::Idle;
            return Step::NotMine;
        case State::Header: {
            header_[count_++] = b;
            if (count_ < 5) return Step::Taken;
            state_ = State::Idle;
            length_ = le::get16(header_);
            // The low length byte is sent twice and must agree. A length under 7 would wrap around
            // in the unsigned length_ - 7 below.
            if (calc_checksum(header_, 4) != header_[4] || header_[0] != header_[3] ||
                length_ < 7) {
                fault_ = WireFault::OpxHeader;
                return Step::Bad;
            }
            // Tested before the reserve, so a wrong length cannot make the body grow past the
            // maximum.
            if (length_ > max_payload_ + 7) {
                fault_ = WireFault::OpxTooLong;
                return Step::Bad;
            }
            body_.clear();
            body_.reserve(length_ - 5);
            state_ = State::Body;
            return Step::Taken;
        }
        case State::Body: {
            body_.push_back(b);
            if (body_.size() < length_ - 5) return Step::Taken;
            state_ = State::Idle;
            // For length 10 the body holds 5 bytes: the payload at 0 to 2 and the sum at 3 and 4.
            const size_t n = length_ - 7;
            uint16_t sum = 0;
            for (size_t i = 0; i < n; ++i) sum = static_cast<uint16_t>(sum + body_[i]);
            if (le::get16(body_.data() + n) != sum) {
                fault_ = WireFault::OpxSum;
                return Step::Bad;
            }
            return Step::Frame;
        }
    }
    return Step::NotMine;
}

}  // namespace server
