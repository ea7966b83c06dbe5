// What the link frame and OPX codecs share: the 8-bit check and the steps of
// a byte parser.
#pragma once

#include <cstddef>
#include <cstdint>

namespace server {

// Complement of the modulo-256 sum of the complemented bytes.
constexpr uint8_t check8(const uint8_t* p, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(~p[i]));
    return static_cast<uint8_t>(~sum);
}

// What one byte did to a parser.
enum class Step {
    NotMine,   // not taken: the parser is idle, the byte belongs elsewhere
    Taken,     // part of a frame in progress
    Frame,     // completed a good frame
    Bad,       // completed a frame that is dropped
    BadRetry,  // ended a frame that is dropped; the byte itself was not taken
};

enum class WireFault {
    None,
    LinkType,
    LinkHeaderCheck,
    LinkTooLong,
    LinkPayloadCheck,
    OpxHeader,
    OpxTooLong,
    OpxSum,
    Timeout,
};

const char* wire_fault_name(WireFault f);

}  // namespace server
