// Link frames, the server's side: frames of types E0h..F7h go out, frames of
// types C0h..D1h come in.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/checksum8.h"
#include "server/wire.h"

namespace server {

inline constexpr uint8_t LINK_MARKER0 = 0x02;
inline constexpr uint8_t LINK_MARKER1 = 0x01;
inline constexpr uint8_t CLIENT_TYPE_FIRST = 0xC0;
inline constexpr uint8_t CLIENT_TYPE_LAST = 0xD1;
inline constexpr uint8_t SERVER_TYPE_FIRST = 0xE0;
inline constexpr uint8_t SERVER_TYPE_LAST = 0xF7;
inline constexpr uint8_t TEXT_FRAME = 0xC7;

// The link frame's name for the 8-bit check; n is at most a 16-bit length.
inline uint8_t frame_checksum(const uint8_t* p, size_t n) {
    return checksum8(p, static_cast<uint16_t>(n));
}

// Appends one whole frame; false (and nothing appended) when the payload does
// not fit a 16-bit length.
bool append_link_frame(std::vector<uint8_t>& out, uint8_t type, std::span<const uint8_t> payload);

// A text frame: the text and its NUL.
bool append_text_frame(std::vector<uint8_t>& out, std::string_view text);

class LinkFrameParser {
  public:
    explicit LinkFrameParser(size_t max_payload) : max_payload_(max_payload) {}

    Step feed(uint8_t b);
    bool active() const { return state_ != State::Idle; }
    void reset();

    // Valid after Step::Frame until the next feed.
    uint8_t type() const { return header_[0]; }
    std::span<const uint8_t> payload() const { return {payload_.data(), length_}; }
    WireFault fault() const { return fault_; }

  private:
    enum class State { Idle, Marker, Header, Payload };
    Step fail(WireFault f, Step s);

    size_t max_payload_;
    State state_ = State::Idle;
    uint8_t header_[4] = {};
    size_t header_count_ = 0;
    size_t length_ = 0;
    std::vector<uint8_t> payload_;
    WireFault fault_ = WireFault::None;
};

}  // namespace server
