/*
 * Serves glyph rows from two constant tables compiled in; a uint8_t code can't run past their 256
 * entries.
 */
#include "pc/font.h"

namespace pc::font {

namespace {

constexpr uint8_t kFont8[256][8] = {
#include "pc_font8x8.inc"
};

constexpr uint8_t kFont16[256][16] = {
#include "pc_font8x16.inc"
};

}  // namespace

const uint8_t* glyph8x8(uint8_t code) {
    return kFont8[code];
}
const uint8_t* glyph8x16(uint8_t code) {
    return kFont16[code];
}

}  // namespace pc::font
