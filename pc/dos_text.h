// Text-mode translation of DOS files: CR LF on disk, LF in the program, and
// Ctrl-Z as the end of a text file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::dostext {

constexpr uint8_t kCtrlZ = 0x1A;

struct InResult {
    size_t consumed = 0;  // raw bytes used
    size_t produced = 0;  // bytes stored in out
    bool end = false;     // a Ctrl-Z was met: the text ends before it
};

// Translates raw bytes into program bytes, at most out_cap of them. A CR that
// is the last raw byte is left unconsumed unless at_eof, since the next byte
// decides whether it is half of a CR LF.
InResult translate_in(const uint8_t* raw, size_t n, bool at_eof, uint8_t* out, size_t out_cap);

// Each LF becomes CR LF.
std::string translate_out(const uint8_t* data, size_t n);

}  // namespace pc::dostext
