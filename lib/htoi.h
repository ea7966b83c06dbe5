// Hexadecimal text to a 16-bit number, as the drivers and the configuration
// writers read port bases and markers from their command lines.
#pragma once

#include <cstddef>
#include <cstdint>

// 0..15 for a hexadecimal digit (either case), -1 for anything else.
constexpr int16_t evalhex(char c) {
    if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int16_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int16_t>(c - 'a' + 10);
    return -1;
}
// The six hexadecimal digits that open a file transfer's header (the file's
// size, wider than htoi's 16 bits); 0 when there are fewer or any is not a digit.
constexpr uint32_t hex_field(const uint8_t* p, size_t length) {
    if (length < 6) return 0;
    uint32_t v = 0;
    for (size_t i = 0; i < 6; ++i) {
        const int16_t d = evalhex(static_cast<char>(p[i]));
        if (d < 0) return 0;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}
// The number the text spells, in 16-bit arithmetic (longer texts keep their
// low 16 bits); -1 (FFFFh) as soon as a character is not a digit; 0 for "".
int16_t htoi(const char* s);
