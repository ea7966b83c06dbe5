// The receive marker of an OPX station and the number that carries it on a
// driver's command line. The server writes the command line, the drivers read
// it back: both sides must use this one offset.
#pragma once

#include <cstdint>

namespace opx {

// Added to the marker when the server writes the command-line number.
inline constexpr uint16_t MARKER_OFFSET = 0x3A5C;

// Marker byte 0 is the low byte of the result, byte 1 the high byte.
constexpr uint16_t marker_from_arg(uint16_t arg) {
    return static_cast<uint16_t>(arg - MARKER_OFFSET);
}

constexpr uint16_t arg_from_marker(uint16_t marker) {
    return static_cast<uint16_t>(marker + MARKER_OFFSET);
}

constexpr uint8_t marker_byte0(uint16_t marker) {
    return static_cast<uint8_t>(marker & 0xFF);
}
constexpr uint8_t marker_byte1(uint16_t marker) {
    return static_cast<uint8_t>(marker >> 8);
}

}  // namespace opx
