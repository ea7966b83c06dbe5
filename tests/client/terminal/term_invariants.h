// What must hold of the terminal after any bytes at all.
#pragma once

#include <string>

#include "client/terminal/terminal.h"

namespace termtest {

// Accepts just the values that occur in term::colour_map, whatever their position in it.
inline bool valid_colour(uint8_t c) {
    for (uint8_t m : term::colour_map)
        if (m == c) return true;
    return false;
}

// Empty when the model is sound, else what is wrong.
inline std::string model_fault() {
    // Returns the first fault found, cursor before cells. Rows count from 0 and columns from 1, so
    // column 0 is already an error.
    const TermCursor cur = term_cursor();
    if (cur.row < 0 || cur.row >= term::rows || cur.col < 1 || cur.col > term::columns)
        return "cursor out of range";
    for (int r = 0; r < term::rows; ++r) {
        for (int c = 1; c <= term::columns; ++c) {
            const TermCell& cell = term_cell(r, c);
            // Called only once a fault is found, so the sound cells build no strings.
            auto where = [&] { return " at " + std::to_string(r) + "," + std::to_string(c); };
            if (cell.mosaic > 1) return "mosaic flag" + where();
            if (!valid_colour(cell.foreground)) return "foreground" + where();
            // Only the background may hold inherit; a foreground with that mark has to pass as a
            // real colour.
            if (cell.background != term::inherit && !valid_colour(cell.background))
                return "background" + where();
            if (cell.attributes & 0x80) return "attributes" + where();
            // A size of 3 is a fault although it lies inside the range.
            if (cell.size != 0 && cell.size != 1 && cell.size != 2 && cell.size != 4)
                return "size" + where();
        }
    }
    return {};
}

// Empty when rows 1 ... 23 are blank and the cursor is home.
inline std::string page_fault() {
    const TermCursor cur = term_cursor();
    if (cur.row != 1 || cur.col != 1 || cur.graphics) return "cursor not home";
    // Row 0 is left out, so its contents do not affect the result.
    for (int r = 1; r < term::rows; ++r) {
        for (int c = 1; c <= term::columns; ++c) {
            const TermCell& cell = term_cell(r, c);
            // Stricter than model_fault: any valid colour passes there, while here the cell must
            // be a white on black space with no attributes or size.
            if (cell.character != 0x20 || cell.mosaic || cell.foreground != term::white ||
                cell.background != term::black || cell.attributes || cell.size)
                return "cell not clear at " + std::to_string(r) + "," + std::to_string(c);
        }
    }
    return {};
}

}  // namespace termtest
