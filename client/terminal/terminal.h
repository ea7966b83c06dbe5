// The videotex terminal of the lobby: a 36-column screen model fed one byte at
// a time with Minitel screen codes, drawn into the right half of the window.
#pragma once

#include <cstdint>

#include "client/terminal/term_cell.h"

// 1: the page scrolls at its bottom and top rows; 0: it wraps (page mode).
extern uint16_t scroll_mode;

void term_put(uint8_t b);
// Formats into a 1000-byte buffer and feeds the result to term_put.
void term_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The form feed: clears the page (rows 1 ... 23), keeps the status row.
void term_clear();
// Forgets a cursor-positioning sequence in progress.
void term_cancel_positioning();

// What the terminal asks of the rest of the client; a null entry does nothing.
struct TermLinks {
    void (*beep)();
    void (*page_buttons_clear)();
};
void term_set_links(const TermLinks& links);

// Back to the state of a freshly loaded program: every row blank, the cursor
// hidden at row 1, column 1, scroll mode on, no sequence in progress.
void term_reset();

// Read-only view of the model, for the parts that show or inspect it.
const TermCell& term_cell(int row, int col);
struct TermCursor {
    int row;
    int col;
    bool visible;
    bool graphics;
};
TermCursor term_cursor();
