// Building and reading the payloads of the frames the server sends and takes:
// texts end in a NUL, words are little-endian (lib/le.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/le.h"

namespace server {

inline void put_text(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

inline std::vector<uint8_t> text_payload(std::string_view text) {
    std::vector<uint8_t> p;
    put_text(p, text);
    return p;
}

inline void push16(std::vector<uint8_t>& out, uint16_t v) {
    uint8_t b[2];
    le::put16(b, v);
    out.insert(out.end(), b, b + 2);
}

// The word at offset at; the caller has checked that both bytes are there.
inline uint16_t word_at(std::span<const uint8_t> p, size_t at) {
    return le::get16(p.data() + at);
}

}  // namespace server
