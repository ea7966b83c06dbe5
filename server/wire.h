// What the link frame and OPX codecs share: the steps of a byte parser (the
// 8-bit check is lib/checksum8.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace server {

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
