// OPX frames, the server's side: frames arrive from a station behind the
// common send marker (or the station's own receive marker) and leave behind
// the receive marker of the station they are written to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib/checksum8.h"
#include "server/wire.h"

namespace server {

inline constexpr uint8_t OPX_SEND_MARKER0 = 0x8D;
inline constexpr uint8_t OPX_SEND_MARKER1 = 0xD1;
inline constexpr uint8_t OPX_BROADCAST = 15;
inline constexpr uint8_t OPX_SERVER_STATION = 14;
inline constexpr size_t OPX_MAX_PAYLOAD = 2048;
inline constexpr size_t OPX_OVERHEAD = 9;  // marker, header, data sum

// The OPX header's name for the 8-bit check.
inline uint8_t calc_checksum(const uint8_t* p, size_t n) {
    return checksum8(p, static_cast<uint16_t>(n));
}

// Appends marker, header, payload and data sum. The marker is the 16-bit
// value whose low byte goes first. False when the payload is too long.
bool append_opx_frame(std::vector<uint8_t>& out, uint16_t marker, uint8_t dest, uint8_t source,
                      std::span<const uint8_t> payload);

class OpxParser {
  public:
    explicit OpxParser(size_t max_payload = OPX_MAX_PAYLOAD) : max_payload_(max_payload) {}

    // A second marker that also starts a frame (a station that sends behind its
    // own receive marker); none by default.
    void set_own_marker(std::optional<uint16_t> marker) { own_ = marker; }

    Step feed(uint8_t b);
    bool active() const { return state_ != State::Idle; }
    void reset() { state_ = State::Idle; }

    // Valid after Step::Frame until the next feed.
    uint8_t dest() const { return header_[2] & 0x0F; }
    uint8_t source() const { return header_[2] >> 4; }
    std::span<const uint8_t> payload() const { return {body_.data(), body_.size() - 2}; }
    WireFault fault() const { return fault_; }

  private:
    enum class State { Idle, Marker, Header, Body };
    bool starts(uint8_t b) const;
    bool follows(uint8_t b) const;

    size_t max_payload_;
    std::optional<uint16_t> own_;
    State state_ = State::Idle;
    uint8_t first_ = 0;  // marker byte 0 that began the frame
    uint8_t header_[5] = {};
    size_t count_ = 0;
    size_t length_ = 0;
    std::vector<uint8_t> body_;  // payload and its two sum bytes
    WireFault fault_ = WireFault::None;
};

}  // namespace server
