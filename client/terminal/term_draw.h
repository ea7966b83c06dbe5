// Drawing of the terminal's cells into its window. The drawing goes through a
// small table of primitives, so the terminal can be shown by the graphics
// library, a test framebuffer, or nothing at all.
#pragma once

#include <cstdint>

#include "client/terminal/term_cell.h"

struct TermSurface {
    // Solid fill of (x1, y1)-(x2, y2), corners included.
    void (*bar)(int x1, int y1, int x2, int y2, uint8_t colour);
    void (*line)(int x1, int y1, int x2, int y2, uint8_t colour);
    void (*pixel)(int x, int y, uint8_t colour);
    // One glyph of the 8x8 font with its top left corner at (x, y), at
    // magnification 1 or 2, transparent background.
    void (*glyph)(int x, int y, uint8_t code, uint8_t colour, int magnification);
    // Copies the screen image of (x1, y1)-(x2, y2) to (to_x, to_y).
    void (*copy)(int x1, int y1, int x2, int y2, int to_x, int to_y);
    // The mouse pointer, hidden around everything that is painted.
    void (*pointer_hide)();
    void (*pointer_show)();
};

// Where the terminal draws from now on; null draws nothing. The table must
// outlive its use.
void term_set_surface(const TermSurface* surface);

namespace term {

struct CellLook {
    uint8_t background;   // the terminal's current background
    bool cursor;          // draw the cursor glyph in place of the character
    bool underline_held;  // a start of underlining is pending
};

void draw_cell(int row, int col, const TermCell& cell, const CellLook& look);
// A line along the bottom of a cell, 8 pixels long or 16 for a wide one.
void draw_underline(int row, int col, bool wide, uint8_t colour);
// From the left edge of col to the window's right edge, one row high or two.
void fill_row_tail(int row, int col, bool tall, uint8_t colour);
void fill_page(uint8_t colour);
void fill_row(int row, uint8_t colour);
// The image of the page rows 2 ... 23 ten pixels up, or 1 ... 22 down.
void move_page_up();
void move_page_down();

}  // namespace term
