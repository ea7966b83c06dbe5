// One connection's incoming bytes, sorted into link frames, OPX frames and
// plain text. Any byte sequence is safe; a frame whose bytes stop coming for
// longer than the gap is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "server/link_frame.h"
#include "server/opx_codec.h"

namespace server {

class InputSink {
  public:
    virtual ~InputSink() = default;
    virtual void on_text(uint8_t b) = 0;
    virtual void on_link_frame(uint8_t type, std::span<const uint8_t> payload) = 0;
    virtual void on_opx_frame(uint8_t dest, uint8_t source, std::span<const uint8_t> payload) = 0;
    virtual void on_fault(WireFault fault) = 0;
};

class InputParser {
  public:
    InputParser(size_t max_link_payload, uint32_t gap_ms)
        : link_(max_link_payload), gap_ms_(gap_ms) {}

    void set_own_marker(std::optional<uint16_t> marker) { opx_.set_own_marker(marker); }

    void feed(uint8_t b, uint64_t now_ms, InputSink& sink);
    // Drops a frame in progress whose last byte came a gap ago; true when one
    // was. Only this judges the gap, never feed.
    bool expire(uint64_t now_ms, InputSink& sink);

    bool in_frame() const { return link_.active() || opx_.active(); }
    uint64_t deadline() const { return last_ms_ + gap_ms_; }

  private:
    void hunt(uint8_t b, InputSink& sink);

    LinkFrameParser link_;
    OpxParser opx_;
    uint32_t gap_ms_;
    uint64_t last_ms_ = 0;
};

// For fuzzers: runs the bytes through a parser with a sink that checks what it
// gets; returns the number of frames found.
size_t parse_for_fuzzing(const uint8_t* data, size_t size);

}  // namespace server
