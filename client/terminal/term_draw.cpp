/*
 * Turns cells and row or page operations into calls on the installed surface. draw_cell settles
 * the colours, limits double sizes to what fits, fills the cell's box and then paints a mosaic, a
 * line glyph or a font character over it. The fill and move functions work on whole strips
 * instead. The screen model stays with the caller, which passes in the cell and the current look.
 */
#include "client/terminal/term_draw.h"

namespace {

// Null until term_set_surface is called. The forwarders below test the table and the entry, so a
// partly filled table simply leaves those primitives out.
const TermSurface* surface = nullptr;

void bar(int x1, int y1, int x2, int y2, uint8_t colour) {
    if (surface && surface->bar) surface->bar(x1, y1, x2, y2, colour);
}
void line(int x1, int y1, int x2, int y2, uint8_t colour) {
    if (surface && surface->line) surface->line(x1, y1, x2, y2, colour);
}
void pixel(int x, int y, uint8_t colour) {
    if (surface && surface->pixel) surface->pixel(x, y, colour);
}
void glyph(int x, int y, uint8_t code, uint8_t colour, int magnification) {
    if (surface && surface->glyph) surface->glyph(x, y, code, colour, magnification);
}
void copy(int x1, int y1, int x2, int y2, int to_x, int to_y) {
    if (surface && surface->copy) surface->copy(x1, y1, x2, y2, to_x, to_y);
}

// Hides the pointer for the lifetime of one painted cell or strip.
class PointerHidden {
  public:
    // The hide and show calls pair up by scope, so the early return for mosaics in draw_cell shows
    // the pointer again too.
    PointerHidden() {
        if (surface && surface->pointer_hide) surface->pointer_hide();
    }
    ~PointerHidden() {
        if (surface && surface->pointer_show) surface->pointer_show();
    }
    PointerHidden(const PointerHidden&) = delete;
    PointerHidden& operator=(const PointerHidden&) = delete;
};

void fill_block(int x1, int y1, int x2, int y2, uint8_t colour) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) pixel(x, y, colour);
}

// The six blocks of a mosaic: two columns of 4 pixels, rows of 3, 4 and 3.
void draw_mosaic(int x, int y, uint8_t code, uint8_t colour, bool disjoint) {
    // Codes 0x40 to 0x5E are moved to 0x60 to 0x7E, where bit 0x20 is set as the lowest two blocks
    // require. For example 0x41 becomes 0x61, whose bits 0x01 and 0x40 light the upper left and
    // the lower right block.
    uint8_t bits = code;
    if (code >= 0x40 && code <= 0x5E) bits = static_cast<uint8_t>(code + 0x20);
    const bool all = code == 0x5F;
    const bool lit[6] = {
        all || (bits & 0x01) != 0,
        all || (bits & 0x02) != 0,
        all || (bits & 0x04) != 0,
        all || (bits & 0x08) != 0,
        all || ((bits & 0x10) != 0 && (bits & 0x20) != 0),
        all || ((bits & 0x40) != 0 && (bits & 0x20) != 0),
    };
    constexpr int top[3] = {0, 3, 7};
    constexpr int bottom[3] = {2, 6, 9};
    constexpr int left[2] = {0, 4};
    constexpr int right[2] = {3, 7};
    // Separated blocks give up their left pixel column and bottom pixel row to the background.
    const int shrink = disjoint ? 1 : 0;
    for (int i = 0; i < 6; ++i) {
        if (!lit[i]) continue;
        const int r = i / 2, c = i % 2;
        fill_block(x + left[c] + shrink, y + top[r], x + right[c], y + bottom[r] - shrink, colour);
    }
}

bool is_line_glyph(uint8_t code) {
    return code == term::glyph_vertical || code == term::glyph_middle ||
           (code >= term::glyph_bottom && code <= term::glyph_top);
}

void draw_line_glyph(int x, int y, uint8_t code, uint8_t colour, bool tall, bool wide) {
    const int x_end = wide ? x + 15 : x + 7;
    // A tall cell starts one row pitch higher, so it spans y - 10 to y + 9; its middle falls
    // between y - 1 and y.
    const int y_top = tall ? y - 10 : y;
    auto vertical = [&](int at) { line(at, y_top, at, y + 9, colour); };
    auto horizontal = [&](int at) { line(x, at, x_end, at, colour); };
    switch (code) {
        case term::glyph_vertical:
            if (wide) {
                vertical(x + 7);
                vertical(x + 8);
            } else {
                vertical(x + 3);
            }
            break;
        case term::glyph_left:
            vertical(x);
            if (wide) vertical(x + 1);
            break;
        case term::glyph_right:
            if (wide) {
                vertical(x + 14);
                vertical(x + 15);
            } else {
                vertical(x + 7);
            }
            break;
        case term::glyph_middle:
            if (tall) {
                horizontal(y - 1);
                horizontal(y);
            } else {
                horizontal(y + 3);
            }
            break;
        case term::glyph_bottom:
            if (tall) horizontal(y + 8);
            horizontal(y + 9);
            break;
        case term::glyph_top:
            if (tall) {
                horizontal(y - 10);
                horizontal(y - 9);
            } else {
                horizontal(y);
            }
            break;
        default:
            break;
    }
}

}  // namespace

void term_set_surface(const TermSurface* s) {
    surface = s;
}

namespace term {

void draw_cell(int row, int col, const TermCell& cell, const CellLook& look) {
    uint8_t fill = look.background;
    uint8_t text = cell.foreground;
    // The status row has fixed colours: the cell's own colours and its inverse bit have no effect
    // there.
    if (row == 0) {
        fill = dark_grey;
        text = white;
    } else if (cell.attributes & attr_inverse) {
        fill = cell.foreground;
        text = look.background;
    }
    // A tall cell reaches into the row above only on the page below row 1,
    // and a wide one only left of the last column: the window holds it.
    const bool tall = is_tall(cell.size) && row > 1;
    const bool wide = is_wide(cell.size) && col < columns;
    const int x = cell_x(col);
    const int y = cell_y(row);
    const uint8_t code = look.cursor ? glyph_cursor : cell.character;
    const bool mosaic = cell.mosaic && !look.cursor;

    PointerHidden hidden;
    // The box is filled first because glyphs are drawn with a transparent background. A double
    // size cell at row 5, column 3 has x = 354 and y = 116, so it fills (354, 106)-(369, 125).
    bar(x, tall ? y - 10 : y, wide ? x + 15 : x + 7, y + 9, fill);
    if (mosaic) {
        // For a mosaic the underline bit selects separated blocks, so the underline code below
        // must not be reached. Code 0x20 is just the filled box.
        if (code != 0x20) draw_mosaic(x, y, code, text, (cell.attributes & attr_underline) != 0);
        return;
    }
    if (is_line_glyph(code)) {
        draw_line_glyph(x, y, code, text, tall, wide);
    } else {
        switch (cell.size) {
            case size_double_width:
                if (wide) glyph(x, y + 1, code, text, 1);
                break;
            case size_double_height:
                if (tall) glyph(x, y - 9, code, text, 1);
                break;
            case size_double:
                if (tall && wide) glyph(x, y - 8, code, text, 2);
                break;
            default:
                // The 8 pixel rows of the glyph leave one free row at the top and one at the
                // bottom, where the underline goes.
                glyph(x, y + 1, code, text, 1);
                break;
        }
    }
    if ((cell.attributes & attr_underline) && !look.underline_held)
        line(x, y + 9, wide ? x + 15 : x + 7, y + 9, text);
}

// Draws in whatever colour it is given, so the same call erases an underline when passed the
// cell's fill colour.
void draw_underline(int row, int col, bool wide, uint8_t colour) {
    const int x = cell_x(col);
    const int y = cell_y(row) + 9;
    PointerHidden hidden;
    line(x, y, (wide && col < columns) ? x + 15 : x + 7, y, colour);
}

void fill_row_tail(int row, int col, bool tall, uint8_t colour) {
    const int y = cell_y(row);
    PointerHidden hidden;
    bar(cell_x(col), (tall && row > 1) ? y - 10 : y, window_right, y + 9, colour);
}

void fill_page(uint8_t colour) {
    PointerHidden hidden;
    bar(window_left, page_top, window_right, page_bottom, colour);
}

void fill_row(int row, uint8_t colour) {
    const int y = cell_y(row);
    PointerHidden hidden;
    bar(window_left, y, window_right, y + 9, colour);
}

void move_page_up() {
    PointerHidden hidden;
    // Two strips of 110 pixel rows keep each image small.
    copy(window_left, 86, window_right, 195, window_left, 76);
    copy(window_left, 196, window_right, 305, window_left, 186);
}

void move_page_down() {
    PointerHidden hidden;
    copy(window_left, 186, window_right, 295, window_left, 196);
    copy(window_left, 76, window_right, 185, window_left, 86);
}

}  // namespace term
