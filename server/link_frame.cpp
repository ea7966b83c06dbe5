/*
 * Builds outgoing link frames and recognises incoming ones a byte at a time. A frame is two marker
 * bytes, a four-byte header (type, check, 16-bit length), then the payload and its own check if
 * there is a payload. The parser moves through marker, header and payload states and returns to
 * idle after a frame or a fault, so the next byte can start afresh. A finished frame stays in the
 * parser's buffers and must be read before feeding continues.
 */
#include "server/link_frame.h"

#include <string_view>

#include "lib/le.h"
#include "server/payload.h"

namespace server {

// There is no default case, so a compiler can warn when a new fault has no name here.
const char* wire_fault_name(WireFault f) {
    switch (f) {
        case WireFault::None:
            return "none";
        case WireFault::LinkType:
            return "bad-frame-type";
        case WireFault::LinkHeaderCheck:
            return "bad-frame-header-check";
        case WireFault::LinkTooLong:
            return "frame-too-long";
        case WireFault::LinkPayloadCheck:
            return "bad-frame-payload-check";
        case WireFault::OpxHeader:
            return "bad-opx-header";
        case WireFault::OpxTooLong:
            return "opx-too-long";
        case WireFault::OpxSum:
            return "bad-opx-sum";
        case WireFault::Timeout:
            return "half-frame";
    }
    return "unknown";
}

bool append_link_frame(std::vector<uint8_t>& out, uint8_t type, std::span<const uint8_t> payload) {
    if (payload.size() > 0xFFFF) return false;
    const uint16_t len = static_cast<uint16_t>(payload.size());
    uint8_t header[4] = {type, 0, 0, 0};
    le::put16(header + 2, len);
    // The check covers the header with its own byte at zero, so it is computed while that byte is
    // still 0 and stored afterwards.
    header[1] = frame_checksum(header, 4);
    out.push_back(LINK_MARKER0);
    out.push_back(LINK_MARKER1);
    out.insert(out.end(), header, header + 4);
    // An empty payload has no check byte either: such a frame is 6 bytes, one with 10 payload
    // bytes is 17.
    if (len > 0) {
        out.insert(out.end(), payload.begin(), payload.end());
        out.push_back(frame_checksum(payload.data(), payload.size()));
    }
    return true;
}

bool append_text_frame(std::vector<uint8_t>& out, std::string_view text) {
    return append_link_frame(out, TEXT_FRAME, text_payload(text));
}

// Leaves the last fault in place, which lets fail() record it and then reset.
void LinkFrameParser::reset() {
    state_ = State::Idle;
    header_count_ = 0;
    length_ = 0;
}

Step LinkFrameParser::fail(WireFault f, Step s) {
    fault_ = f;
    reset();
    return s;
}

Step LinkFrameParser::feed(uint8_t b) {
    switch (state_) {
        case State::Idle:
            if (b != LINK_MARKER0) return Step::NotMine;
            state_ = State::Marker;
            return Step::Taken;
        case State::Marker:
            if (b == LINK_MARKER1) {
                state_ = State::Header;
                header_count_ = 0;
                return Step::Taken;
            }
            if (b == LINK_MARKER0) return Step::Taken;  // a run of markers is absorbed
            // The first marker has already been taken and is not given back; only the current byte
            // is returned as not ours.
            reset();
            return Step::NotMine;
        case State::Header: {
            // The type is tested as soon as it arrives, without waiting for the rest of the
            // header.
            if (header_count_ == 0 && (b < CLIENT_TYPE_FIRST || b > CLIENT_TYPE_LAST))
                return fail(WireFault::LinkType, Step::BadRetry);
            header_[header_count_++] = b;
            if (header_count_ < 4) return Step::Taken;
            // The check byte is zeroed to repeat the sender's sum, then put back.
            const uint8_t check = header_[1];
            header_[1] = 0;
            const bool good = frame_checksum(header_, 4) == check;
            header_[1] = check;
            if (!good) return fail(WireFault::LinkHeaderCheck, Step::Bad);
            length_ = le::get16(header_ + 2);
            // Refused before any space is reserved for it.
            if (length_ > max_payload_) return fail(WireFault::LinkTooLong, Step::Bad);
            if (length_ == 0) {
                state_ = State::Idle;
                header_count_ = 0;
                return Step::Frame;
            }
            payload_.clear();
            // One more than the length, for the check byte that follows the payload.
            payload_.reserve(length_ + 1);
            state_ = State::Payload;
            return Step::Taken;
        }
        case State::Payload:
            payload_.push_back(b);
            // With a length of 3, the first three bytes return here and the fourth, the check,
            // goes on.
            if (payload_.size() <= length_) return Step::Taken;
            state_ = State::Idle;
            header_count_ = 0;
            if (frame_checksum(payload_.data(), length_) != payload_[length_]) {
                fault_ = WireFault::LinkPayloadCheck;
                length_ = 0;
                return Step::Bad;
            }
            // The length is kept so that payload() shows the data without the check byte.
            return Step::Frame;
    }
    return Step::NotMine;
}

}  // namespace server
