// One cell of the terminal window and the constants of its screen model.
#pragma once

#include <cstdint>

struct TermCell {
    uint8_t character;   // glyph code of the 8x8 font
    uint8_t mosaic;      // 1: semigraphic character
    uint8_t foreground;  // BGI colour
    uint8_t background;  // BGI colour, or term_inherit
    uint8_t attributes;  // TermAttr bits
    uint8_t size;        // TermSize
};

namespace term {

constexpr int columns = 36;  // 1 ... 36
constexpr int rows = 24;     // 0 (status) ... 23
constexpr int first_page_row = 1;
constexpr int last_page_row = 23;

constexpr uint8_t inherit = 0x7F;  // background taken from the nearest cell to the left

// Attribute bits of a cell.
constexpr uint8_t attr_inverse = 0x01;
constexpr uint8_t attr_underline = 0x02;
constexpr uint8_t attr_flash = 0x04;
constexpr uint8_t attr_mask = 0x08;
constexpr uint8_t attr_end_underline = 0x10;
constexpr uint8_t attr_delimiter = 0x20;
constexpr uint8_t attr_written = 0x40;

// Character sizes.
constexpr uint8_t size_normal = 0;
constexpr uint8_t size_double_height = 1;
constexpr uint8_t size_double_width = 2;
constexpr uint8_t size_double = 4;

constexpr bool is_tall(uint8_t size) {
    return size == size_double_height || size == size_double;
}
constexpr bool is_wide(uint8_t size) {
    return size == size_double_width || size == size_double;
}

// BGI colours of the eight videotex colours.
constexpr uint8_t colour_map[8] = {0, 4, 10, 14, 9, 5, 3, 15};
constexpr uint8_t black = 0;
constexpr uint8_t white = 15;
constexpr uint8_t dark_grey = 8;

// Glyphs drawn as lines rather than from the font.
constexpr uint8_t glyph_vertical = 0xB3;
constexpr uint8_t glyph_middle = 0xC4;
constexpr uint8_t glyph_bottom = 0xDC;
constexpr uint8_t glyph_left = 0xDD;
constexpr uint8_t glyph_right = 0xDE;
constexpr uint8_t glyph_top = 0xDF;
constexpr uint8_t glyph_cursor = 0xB0;
constexpr uint8_t glyph_unknown = 0xCD;

// Screen geometry: the top left corner of a cell, and the window.
constexpr int cell_x(int col) {
    return 330 + 8 * col;
}
constexpr int cell_y(int row) {
    return row == 0 ? 57 : 66 + 10 * row;
}
constexpr int window_left = 338;
constexpr int window_right = 625;
constexpr int status_top = 57;
constexpr int status_bottom = 66;
constexpr int page_top = 76;
constexpr int page_bottom = 305;

}  // namespace term
