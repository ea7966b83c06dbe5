// The video card's character generator: CP437 glyphs, one byte per row, the
// leftmost pixel in bit 7.
#pragma once

#include <cstdint>

namespace pc::font {

inline constexpr int kWidth = 8;

// 8 rows: the font of text drawn in graphics mode.
const uint8_t* glyph8x8(uint8_t code);
// 16 rows: the font of the 80x25 text mode.
const uint8_t* glyph8x16(uint8_t code);

}  // namespace pc::font
