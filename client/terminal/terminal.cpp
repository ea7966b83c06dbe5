/*
 * Turns a stream of terminal bytes into a model of 24 rows by 36 cells and paints the cells it
 * changes. Each byte goes through term_put: a sequence in progress gets it first, otherwise it
 * becomes a character or a control code, and the cursor is brought up to date last. All of this
 * works on the single state t, so a sequence may be spread over several calls. Code that moves the
 * cursor or the page hides the drawn cursor first, because its image must be repainted from the
 * cell still under it. Row 0 is the status row, which neither scrolls nor wraps.
 */
#include "client/terminal/terminal.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "client/terminal/term_draw.h"

// Read at the moment the cursor leaves row 23 or row 1. Byte sequences change it, term_reset sets
// it back to 1, and term_clear leaves it alone.
uint16_t scroll_mode = 1;

namespace {

using namespace term;

// The attributes that a move to the status row saves and a line feed there
// restores.
struct Attributes {
    uint8_t foreground;
    uint8_t background;
    // In alphanumeric mode this colour waits for the next space, which opens the new zone; in
    // graphics mode it applies at once.
    uint8_t pending_background;
    bool background_pending;
    bool background_from_mosaic;  // inherited at the last positioning from a mosaic
    bool graphics;
    bool inverse;
    bool flash;
    bool mask;
    bool underline;
    // Set together with underline; the next space clears it and starts the line to its right.
    bool underline_start_pending;
    bool underline_end_pending;
    bool end_mark;   // the next character ends the underlining
    bool delimiter;  // an attribute change was made here
    uint8_t size;
};

// Initialised by position, so the values must stay in the order of the fields above.
constexpr Attributes default_attributes = {white, black, black, false, false,
                                           false, false, false, false, false,
                                           false, false, false, false, size_normal};

// What the next byte means. Any state but idle makes sequence() take the byte before it can be
// printed or run as a control.
enum class Parse : uint8_t {
    idle,
    repetition,
    skip_count,
    skip_until_parameter,
    single_shift,
    escape,
    protocol,
    protocol_mode,
    position_row,
    position_column,
    separator,
};

// The way back from the status row: position() fills it on entry and a line feed there restores
// it.
struct Saved {
    int row;
    int col;
    Attributes attributes;
};

struct Terminal {
    std::array<std::array<TermCell, columns>, rows> cells;
    int row;
    int col;
    Attributes a;
    Saved saved;
    // Stored after glyph_of has mapped it, so a repetition can hand it straight back to
    // write_character.
    uint8_t last_character;
    bool cursor_visible;
    // True while the cursor's image is on the screen at cursor_row, cursor_col. That place can
    // differ from row, col until cursor_update runs.
    bool cursor_drawn;
    int cursor_row;
    int cursor_col;
    Parse parse;
    // Bytes still to swallow in the skip_count state.
    int skip;
    // The accent byte waiting for its letter, 0 when there is none.
    uint8_t accent;
    uint8_t protocol;
    // The first positioning byte less its base: a row, or the tens digit of one, depending on the
    // byte that follows.
    int position_row;
};

// Attributes of 0 mark a cell as never written. A space that was written carries attr_written, and
// underline_carry relies on the difference.
constexpr TermCell blank_cell = {0x20, 0, white, black, 0, size_normal};

Terminal loaded() {
    Terminal l{};
    for (auto& row : l.cells) row.fill(blank_cell);
    l.row = first_page_row;
    l.col = 1;
    l.a = default_attributes;
    l.saved = {first_page_row, 1, default_attributes};
    l.last_character = 0x20;
    l.parse = Parse::idle;
    return l;
}

Terminal t = loaded();
TermLinks links = {nullptr, nullptr};

TermCell& at(int row, int col) {
    return t.cells[row][col - 1];
}

// Changes the model alone; the caller paints the row.
void clear_row(int row) {
    for (TermCell& cell : t.cells[row]) cell = blank_cell;
}

// --- drawing -------------------------------------------------------------

void draw(int row, int col) {
    draw_cell(row, col, at(row, col), {t.a.background, false, t.a.underline_start_pending});
    // The cell has just been painted over the cursor, so the cursor no longer counts as drawn and
    // cursor_update will put it back.
    if (t.cursor_drawn && t.cursor_row == row && t.cursor_col == col) t.cursor_drawn = false;
}

// Repaints the cell under the cursor from the model. It has to run before the page image moves, or
// the cursor's image would be copied along with it.
void cursor_hide() {
    if (!t.cursor_drawn) return;
    t.cursor_drawn = false;
    draw_cell(t.cursor_row, t.cursor_col, at(t.cursor_row, t.cursor_col),
              {t.a.background, false, t.a.underline_start_pending});
}

// The cursor shows, as a light shade, only when visible and in alphanumeric mode.
void cursor_update() {
    const bool want = t.cursor_visible && !t.a.graphics;
    // A cursor drawn at an old place is erased first, which clears cursor_drawn and lets the next
    // test draw it at the new place.
    if (t.cursor_drawn && (!want || t.cursor_row != t.row || t.cursor_col != t.col)) cursor_hide();
    if (want && !t.cursor_drawn) {
        draw_cell(t.row, t.col, at(t.row, t.col),
                  {t.a.background, true, t.a.underline_start_pending});
        t.cursor_drawn = true;
        t.cursor_row = t.row;
        t.cursor_col = t.col;
    }
}

// A wide cell covers two columns, except in column 36 where there is no second one: wide at 35
// steps to 37 and ends the loops, wide at 36 steps by 1.
int step_of(const TermCell& cell, int col) {
    return (is_wide(cell.size) && col < columns) ? 2 : 1;
}

// Carries the underline on along the row, from col, up to the first cell that
// was never written, ends the underlining, or is semigraphic.
void underline_carry(int row, int col) {
    if (t.a.graphics) return;
    while (col <= columns) {
        TermCell& cell = at(row, col);
        if (cell.attributes == 0 || (cell.attributes & attr_end_underline) || cell.mosaic) break;
        // The line takes the colour of the character's ink, which for an inverse cell is the
        // background.
        const uint8_t colour = (cell.attributes & attr_inverse) ? t.a.background : cell.foreground;
        draw_underline(row, col, is_wide(cell.size), colour);
        cell.attributes |= attr_underline;
        col += step_of(cell, col);
    }
}

// Erases by drawing the line in the cell's paper colour, the opposite choice to underline_carry.
// It passes over cells never written and stops at a delimiter or a mosaic.
void underline_remove(int row, int col) {
    if (t.a.graphics) return;
    while (col <= columns) {
        TermCell& cell = at(row, col);
        if ((cell.attributes & attr_delimiter) || cell.mosaic) break;
        const uint8_t colour = (cell.attributes & attr_inverse) ? cell.foreground : t.a.background;
        draw_underline(row, col, is_wide(cell.size), colour);
        cell.attributes &= static_cast<uint8_t>(~attr_underline);
        col += step_of(cell, col);
    }
}

// The cells that inherit their background take the new one, up to the next
// cell with its own background or a delimiter.
void repaint_inheriting(int row, int col) {
    while (col <= columns) {
        const TermCell& cell = at(row, col);
        if (cell.background != inherit || (cell.attributes & attr_delimiter)) break;
        // draw() passes on t.a.background, so the caller must have set the new colour before this
        // loop.
        draw(row, col);
        col += step_of(cell, col);
    }
}

// --- scrolling -----------------------------------------------------------

void scroll_up() {
    cursor_hide();
    // Going upwards in row number, each row is read before it is overwritten; scroll_down needs
    // the reverse order for the same reason.
    for (int r = first_page_row; r < last_page_row; ++r) t.cells[r] = t.cells[r + 1];
    clear_row(last_page_row);
    move_page_up();
    fill_row(last_page_row, black);
}

void scroll_down() {
    cursor_hide();
    for (int r = last_page_row; r > first_page_row; --r) t.cells[r] = t.cells[r - 1];
    clear_row(first_page_row);
    move_page_down();
    fill_row(first_page_row, black);
}

// --- cursor movement -----------------------------------------------------

void next_row() {
    // The column is kept. From row 23 the page scrolls and the cursor stays there, or in page mode
    // the cursor goes to row 1.
    if (t.row == last_page_row) {
        if (scroll_mode)
            scroll_up();
        else
            t.row = first_page_row;
    } else {
        ++t.row;
    }
}

void previous_row() {
    // Callers must exclude row 0, which would otherwise step to row -1.
    if (t.row == first_page_row) {
        if (scroll_mode)
            scroll_down();
        else
            t.row = last_page_row;
    } else {
        --t.row;
    }
}

// Returns true when the cursor wrapped to column 1.
bool advance() {
    cursor_hide();
    if (t.col < columns) {
        ++t.col;
        return false;
    }
    // The status row does not wrap: the cursor stays in column 36 and further characters overwrite
    // that cell.
    if (t.row == 0) return false;
    t.col = 1;
    next_row();
    return true;
}

struct LeftBackground {
    uint8_t colour;
    bool mosaic;
};

// Searches from col itself to column 1 for a cell with its own colour. It gives black when all of
// them inherit, so its result is never the inherit marker.
LeftBackground nearest_background(int row, int col) {
    for (int c = col; c >= 1; --c) {
        const TermCell& cell = at(row, c);
        if (cell.background != inherit) return {cell.background, cell.mosaic != 0};
    }
    return {black, false};
}

// After BS, HT, LF and VT in alphanumeric mode.
void attributes_from_row() {
    if (t.col == 1) return;
    const TermCell& here = at(t.row, t.col);
    const TermCell& left = at(t.row, t.col - 1);
    uint8_t colour =
        here.background == inherit ? nearest_background(t.row, t.col - 1).colour : left.background;
    // The left cell may itself inherit, and the marker must not end up as the current background
    // colour.
    if (colour == inherit) colour = black;
    t.a.background = colour;
    // Only ever switches underlining on; a caller that wants it off must clear it beforehand.
    if ((left.attributes & attr_underline) && !(left.attributes & attr_end_underline))
        t.a.underline = true;
}

void attributes_after_positioning() {
    Attributes& a = t.a;
    const uint8_t size = a.size;
    a = default_attributes;
    a.size = size;
    if (t.col > 1) {
        const LeftBackground left = nearest_background(t.row, t.col - 1);
        a.background = left.colour;
        a.background_from_mosaic = left.mosaic;
    }
    // Underlining resumes when the cell landed on is already underlined, but never in column 1.
    a.underline = t.col != 1 && (at(t.row, t.col).attributes & attr_underline) != 0;
}

void position(int row, int col) {
    // Done before the range check, so a rejected position still returns to normal size, and the
    // attributes saved below hold the normal size too.
    t.a.size = size_normal;
    if (col < 1 || col > columns || row < 0 || row >= rows) return;
    cursor_hide();
    // Only a move from the page saves: a second move within the status row
    // must not overwrite the way back.
    if (row == 0 && t.row != 0) t.saved = {t.row, t.col, t.a};
    t.row = row;
    t.col = col;
    // Reads the row around the cursor, so it must follow the assignments to row and col.
    attributes_after_positioning();
}

// --- writing -------------------------------------------------------------

void write_character(uint8_t g) {
    // Fills the cell at the cursor, draws it, then moves on. A tall character also takes the cell
    // above, and a wide one the cell to its right.
    Attributes& a = t.a;
    const int row = t.row;
    const int col = t.col;
    const bool tall = is_tall(a.size);
    const bool wide = is_wide(a.size);
    TermCell& cell = at(row, col);

    cell.character = g;
    cell.mosaic = a.graphics ? 1 : 0;
    bool repaint = false;
    if (a.graphics) {
        // A mosaic stores its own background, while an ordinary character below inherits, so that
        // a later zone change to its left can recolour it.
        cell.background = a.background;
    } else if (g == 0x20 && a.background_pending) {
        // A space with a pending background is the delimiter of a new zone.
        a.background = a.pending_background;
        a.background_pending = false;
        cell.background = a.background;
        if (tall && row > 1) at(row - 1, col).background = a.background;
        repaint = true;
    } else {
        cell.background = inherit;
    }
    // Overwriting the cell that ended an underline hands the ending over to the next space, which
    // may be this very character.
    if (cell.attributes & attr_end_underline) a.underline_end_pending = true;
    if (g == 0x20) {
        // Cells already on the row to the right of the starting space get the line now.
        if (a.underline && a.underline_start_pending) underline_carry(row, col + 1);
        // Tested after the start, so when both are pending on one space the underline ends up
        // removed.
        if (a.underline_end_pending) {
            underline_remove(row, col + 1);
            a.underline = false;
            a.underline_end_pending = false;
        }
    }

    // Keeps the attributes nonzero even for a plain character, so the cell counts as written.
    uint8_t attributes = attr_written;
    if (a.inverse) attributes |= attr_inverse;
    if (a.underline) attributes |= attr_underline;
    if (a.flash) attributes |= attr_flash;
    if (a.mask) attributes |= attr_mask;
    if (a.end_mark) attributes |= attr_end_underline;
    if (a.delimiter) attributes |= attr_delimiter;
    cell.foreground = a.foreground;
    cell.attributes = attributes;
    cell.size = a.size;
    draw(row, col);
    if (a.underline && !a.underline_start_pending) underline_carry(row, col + 1);
    // Starts beyond the second half of a wide space, which is not in the model yet: from column 5
    // repainting begins at 7, not 6.
    if (repaint) repaint_inheriting(row, (wide && col < columns) ? col + 2 : col + 1);
    t.last_character = g;

    // The upper half is held as a space in the row above. Row 1 is left out because the row above
    // it is the status row.
    if (tall && row > 1) {
        TermCell& above = at(row - 1, col);
        above.character = 0x20;
        above.mosaic = 0;
        above.background = cell.background;
        above.foreground = a.foreground;
    }
    if (wide && col < columns) {
        cursor_hide();
        // Puts the cursor on the second half, so that advance() below leaves the whole character
        // behind.
        t.col = col + 1;
        // The delimiter and the end of underline belong to the first half alone.
        const uint8_t half_attributes =
            cell.attributes & static_cast<uint8_t>(~(attr_delimiter | attr_end_underline));
        const TermCell half = {0x20, 0, a.foreground, inherit, half_attributes, a.size};
        at(row, col + 1) = half;
        if (a.size == size_double && row > 1) at(row - 1, col + 1) = half;
    }
    // After a wrap, a tall character needs one more row for its upper half: from row 5 the cursor
    // goes to 6, then 7, so the next line covers 6 and 7.
    if (advance() && tall && t.row < last_page_row) ++t.row;

    // Cleared only now, because the carrying and the drawing above still had to see it.
    if (g == 0x20) a.underline_start_pending = false;
    // Both marks apply to a single character.
    a.delimiter = false;
    a.end_mark = false;
}

// --- single shift: accents and the supplementary characters ---------------

bool is_accent(uint8_t b) {
    return b == 0x41 || b == 0x42 || b == 0x43 || b == 0x48 || b == 0x4B;
}

// 0 when the pair gives nothing.
uint8_t accented(uint8_t accent, uint8_t letter) {
    // grave, acute, circumflex, diaeresis; cedilla gives nothing on a vowel.
    struct Row {
        uint8_t letter;
        // In the order of accent bytes 0x41, 0x42, 0x43, 0x48.
        uint8_t glyph[4];
    };
    // The o with a grave shows as a with a grave: kept as the service's pages expect it.
    static constexpr Row table[] = {
        {'a', {0x85, glyph_unknown, 0x83, 0x84}},          {'e', {0x8A, 0x82, 0x88, 0x89}},
        {'i', {glyph_unknown, glyph_unknown, 0x8C, 0x8B}}, {'o', {0x85, glyph_unknown, 0x93, 0x94}},
        {'u', {0x97, glyph_unknown, 0x96, 0x81}},
    };
    if (letter == 'c') return accent == 0x4B ? 0x87 : 0;
    for (const Row& r : table) {
        if (r.letter != letter) continue;
        switch (accent) {
            case 0x41:
                return r.glyph[0];
            case 0x42:
                return r.glyph[1];
            case 0x43:
                return r.glyph[2];
            case 0x48:
                return r.glyph[3];
            default:
                // Reached with 0x4B on a vowel. The value is nonzero, so single_shift does write a
                // character for it.
                return glyph_unknown;
        }
    }
    // A letter outside the table makes single_shift write nothing, and both bytes are lost.
    return 0;
}

uint8_t supplementary(uint8_t b) {
    switch (b) {
        case 0x2C:
            return 0x1B;
        case 0x2D:
            return 0x18;
        case 0x2E:
            return 0x1A;
        case 0x2F:
            return 0x19;
        case 0x23:
            return 0x9C;
        case 0x30:
            return 0xF8;
        case 0x3C:
            return 0xAC;
        case 0x3D:
            return 0xAB;
        case 0x6A:
            return 0x92;
        case 0x7A:
            return 0x91;
        case 0x7B:
            return 0xE1;
        default:
            // An unlisted code still takes one cell.
            return glyph_unknown;
    }
}

// An accent is kept and the state stays, so the letter comes in a later call; a second accent
// replaces the first. For example 0x19, 0x42, 'e' stores 0x42, then writes glyph 0x82.
void single_shift(uint8_t b) {
    if (is_accent(b)) {
        t.accent = b;
        return;
    }
    t.parse = Parse::idle;
    if (t.accent) {
        const uint8_t g = accented(t.accent, b);
        t.accent = 0;
        if (g) write_character(g);
    } else {
        write_character(supplementary(b));
    }
}

// --- escape sequences ----------------------------------------------------

void escape(uint8_t b) {
    Attributes& a = t.a;
    if (b >= 0x40 && b <= 0x47) {
        // For example 0x41 selects colour_map[1], which is 4.
        a.foreground = colour_map[b - 0x40];
    } else if (b >= 0x50 && b <= 0x57) {
        a.pending_background = colour_map[b - 0x50];
        a.background_pending = true;
        // The pending flag stays set, so a space written after the return to alphanumeric mode
        // opens a zone of this colour too.
        if (a.graphics) a.background = a.pending_background;
    } else if (b >= 0x20 && b <= 0x2F) {
        t.parse = Parse::skip_count;
        // The next two bytes are swallowed whatever they are.
        t.skip = 2;
    } else {
        switch (b) {
            case 0x48:
                a.flash = true;
                break;
            case 0x49:
                a.flash = false;
                break;
            case 0x58:
                a.mask = true;
                break;
            case 0x5F:
                a.mask = false;
                break;
            case 0x4C:
                a.size = size_normal;
                break;
            case 0x4D:
                // Sizes other than normal are refused in graphics mode, and both mode changes
                // reset the size.
                if (!a.graphics) a.size = size_double_height;
                break;
            case 0x4E:
                if (!a.graphics) a.size = size_double_width;
                break;
            case 0x4F:
                if (!a.graphics) a.size = size_double;
                break;
            case 0x5A:
                // The next character written carries the delimiter mark, which stops
                // underline_remove and repaint_inheriting from going past it.
                a.delimiter = true;
                a.underline_start_pending = true;
                a.underline = true;
                break;
            case 0x59:
                a.delimiter = true;
                a.end_mark = true;
                a.underline_end_pending = true;
                // Outside graphics mode underlining goes on until the next space takes it off.
                if (a.graphics) a.underline = false;
                break;
            case 0x5C:
                a.inverse = false;
                break;
            case 0x5D:
                if (!a.graphics) a.inverse = true;
                break;
            case 0x3A:
                t.parse = Parse::protocol;
                break;
            case 0x35:
            case 0x36:
            case 0x37:
                t.parse = Parse::skip_until_parameter;
                break;
            case 0x5B:
                t.parse = Parse::skip_count;
                t.skip = 2;
                break;
            default:
                break;
        }
    }
}

// --- control bytes -------------------------------------------------------

void cancel_to_end_of_row() {
    Attributes& a = t.a;
    const bool tall = is_tall(a.size) && t.row > 1;
    uint8_t attributes = attr_written;
    if (a.inverse) attributes |= attr_inverse;
    if (a.underline) attributes |= attr_underline;
    if (a.flash) attributes |= attr_flash;
    if (a.mask) attributes |= attr_mask;
    for (int c = t.col; c <= columns; ++c) {
        TermCell& cell = at(t.row, c);
        cell.character = 0x20;
        cell.mosaic = 0;
        // Column 1 has no cell to its left to inherit from, so it must hold the colour itself.
        cell.background = (c == 1 || a.graphics) ? a.background : inherit;
        cell.foreground = a.foreground;
        cell.attributes = attributes;
        cell.size = a.size;
        if (tall) at(t.row - 1, c).background = inherit;
    }
    const uint8_t colour = t.row == 0 ? dark_grey : a.inverse ? a.foreground : a.background;
    fill_row_tail(t.row, t.col, tall, colour);
    // The fill has covered the cursor's image if it lay in this part of the row, so it must be
    // drawn again.
    if (t.cursor_drawn && t.cursor_row == t.row && t.cursor_col >= t.col) t.cursor_drawn = false;
}

// The underline ends and the row's attributes come back, outside the mosaics.
void leave_serial_attributes() {
    if (!t.a.graphics) {
        // Cleared first because attributes_from_row can set underlining but not remove it.
        t.a.underline = false;
        attributes_from_row();
    }
}

void control_bell() {
    if (links.beep) links.beep();
}

void control_back() {
    cursor_hide();
    if (t.col > 1) {
        --t.col;
    } else if (t.row != 0) {
        // From column 1 the cursor goes to column 36 of the row above; in the status row it stays
        // where it is.
        t.col = columns;
        previous_row();
    }
    if (!t.a.graphics) attributes_from_row();
}

void control_forward() {
    advance();
    leave_serial_attributes();
}

// On the page the column is kept. In the status row this returns to the saved place with its
// attributes, instead of moving to row 1.
void control_down() {
    cursor_hide();
    if (t.row == 0) {
        t.row = t.saved.row;
        t.col = t.saved.col;
        t.a = t.saved.attributes;
    } else {
        next_row();
    }
    leave_serial_attributes();
}

void control_up() {
    if (t.row == 0) return;
    cursor_hide();
    previous_row();
    leave_serial_attributes();
}

void control_carriage_return() {
    cursor_hide();
    t.col = 1;
}

void control_shift_out() {
    Attributes& a = t.a;
    a.graphics = true;
    a.inverse = false;
    a.underline = false;
    a.size = size_normal;
    // Runs before the pending colour is applied, so a colour requested explicitly wins over this
    // black.
    if (a.background_from_mosaic) {
        a.background = black;
        a.background_from_mosaic = false;
    }
    if (a.background_pending) {
        a.background = a.pending_background;
        a.background_pending = false;
    }
}

void control_shift_in() {
    t.a.graphics = false;
    t.a.underline = false;
    t.a.size = size_normal;
}

void control_home() {
    cursor_hide();
    t.row = first_page_row;
    t.col = 1;
}

// Sets the flag only; cursor_update at the end of term_put does the drawing.
void cursor_on() {
    t.cursor_visible = true;
}

void cursor_off() {
    t.cursor_visible = false;
}

void parse_repetition() {
    t.parse = Parse::repetition;
}

void parse_separator() {
    t.parse = Parse::separator;
}

void parse_single_shift() {
    t.parse = Parse::single_shift;
    // A term_clear between an accent and its letter leaves the accent behind, and it must not
    // apply to this new sequence.
    t.accent = 0;
}

void parse_escape() {
    t.parse = Parse::escape;
}

void parse_position() {
    t.parse = Parse::position_row;
}

// The C0 codes the terminal acts on; the others do nothing.
struct ControlRow {
    uint8_t code;
    void (*run)();
};
constexpr ControlRow kControls[] = {
    {0x07, control_bell},
    {0x08, control_back},
    {0x09, control_forward},
    {0x0A, control_down},
    {0x0B, control_up},
    {0x0C, term_clear},
    {0x0D, control_carriage_return},
    {0x0E, control_shift_out},
    {0x0F, control_shift_in},
    {0x11, cursor_on},
    {0x12, parse_repetition},
    {0x13, parse_separator},
    {0x14, cursor_off},
    {0x16, parse_single_shift},
    {0x18, cancel_to_end_of_row},
    {0x19, parse_single_shift},
    {0x1B, parse_escape},
    {0x1E, control_home},
    {0x1F, parse_position},
};

// Looks the code up in the table. Bytes 0x7B to 0x7E arrive here only outside graphics mode, where
// printable() refuses them.
void control(uint8_t b) {
    for (const ControlRow& row : kControls) {
        if (row.code == b) {
            row.run();
            return;
        }
    }
    // The four line glyphs that stand for braces, bar and tilde.
    constexpr uint8_t kGlyphs[4] = {glyph_left, glyph_vertical, glyph_right, glyph_top};
    if (b >= 0x7B && b <= 0x7E) write_character(kGlyphs[b - 0x7B]);
}

bool printable(uint8_t b) {
    return (b >= 0x20 && b <= 0x7A) || (b >= 0x80 && b <= 0xAF);
}

// Maps characters of the alphanumeric mode; in graphics mode bytes above 0x20 bypass it and are
// stored unchanged.
uint8_t glyph_of(uint8_t b) {
    switch (b) {
        case 0x5E:
            return 0x18;
        case 0x5F:
            return glyph_bottom;
        case 0x60:
            return glyph_middle;
        default:
            return b;
    }
}

// Returns true when a sequence in progress took the byte.
bool sequence(uint8_t b) {
    switch (t.parse) {
        case Parse::idle:
            return false;
        case Parse::repetition:
            t.parse = Parse::idle;
            // The count is the byte less 0x40: 0x12 followed by 0x43 writes the last character
            // three more times. A byte up to 0x40 writes nothing.
            if (b > 0x40)
                for (int i = 0; i < b - 0x40; ++i) write_character(t.last_character);
            return true;
        case Parse::skip_count:
            if (--t.skip <= 0) t.parse = Parse::idle;
            return true;
        case Parse::skip_until_parameter:
            // A form feed always clears the page, even in an unfinished sequence.
            if (b == 0x0C) {
                t.parse = Parse::idle;
                // Refusing the byte lets term_put run it as an ordinary control, which calls
                // term_clear.
                return false;
            }
            if (b >= 0x30) t.parse = Parse::idle;
            return true;
        case Parse::single_shift:
            single_shift(b);
            return true;
        case Parse::escape:
            // Set before the call, because escape() may itself choose a new state for a longer
            // sequence.
            t.parse = Parse::idle;
            escape(b);
            return true;
        case Parse::protocol:
            if (b == 0x69 || b == 0x6A) {
                t.protocol = b;
                t.parse = Parse::protocol_mode;
            } else {
                t.parse = Parse::idle;
            }
            return true;
        case Parse::protocol_mode:
            t.parse = Parse::idle;
            // With 0x43, 0x69 turns scrolling on and 0x6A turns it off; other bytes end the
            // sequence without effect.
            if (b == 0x43) scroll_mode = t.protocol == 0x69 ? 1 : 0;
            return true;
        case Parse::position_row:
            t.position_row = b >= 0x40 ? b - 0x40 : b - 0x30;
            t.parse = Parse::position_column;
            return true;
        case Parse::position_column:
            t.parse = Parse::idle;
            // The second byte decides the form. 0x42 0x45 means row 2, column 5; the digits '1'
            // '2' mean row 10 * 1 + 2 = 12, column 1. Values out of range are dropped by
            // position().
            if (b >= 0x40)
                position(t.position_row, b - 0x40);
            else
                position(10 * t.position_row + (b - 0x30), 1);
            return true;
        case Parse::separator:
            t.parse = Parse::idle;
            if (b == 0x56) scroll_mode = scroll_mode ? 0 : 1;
            return true;
    }
    return false;
}

}  // namespace

void term_put(uint8_t b) {
    if (!sequence(b)) {
        // In graphics mode every byte above 0x20 is a mosaic, including those that would be line
        // glyphs or unprintable otherwise.
        if (t.a.graphics && b > 0x20)
            write_character(b);
        else if (printable(b))
            write_character(glyph_of(b));
        else
            control(b);
    }
    cursor_update();
}

void term_printf(const char* format, ...) {
    char buffer[1000];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    // n is the length before truncation and can exceed the buffer, so the loop goes by the
    // terminating zero: at most 999 characters are sent.
    for (size_t i = 0; i < sizeof buffer && buffer[i] != '\0'; ++i)
        term_put(static_cast<uint8_t>(buffer[i]));
}

void term_clear() {
    if (links.page_buttons_clear) links.page_buttons_clear();
    cursor_hide();
    // Needed for direct calls, which can arrive in the middle of a sequence.
    t.parse = Parse::idle;
    t.row = first_page_row;
    t.col = 1;
    t.a = default_attributes;
    for (int r = first_page_row; r <= last_page_row; ++r) clear_row(r);
    fill_page(black);
    // Other callers than term_put would otherwise be left without a visible cursor.
    cursor_update();
}

void term_cancel_positioning() {
    if (t.parse == Parse::position_row || t.parse == Parse::position_column) t.parse = Parse::idle;
}

void term_set_links(const TermLinks& l) {
    links = l;
}

// Resets the model and paints nothing, so the screen keeps its image. The links stay installed.
void term_reset() {
    t = loaded();
    scroll_mode = 1;
}

// Any place outside the screen gives a constant blank cell. A reference to a real cell shows later
// changes to it.
const TermCell& term_cell(int row, int col) {
    static constexpr TermCell outside = blank_cell;
    if (row < 0 || row >= rows || col < 1 || col > columns) return outside;
    return at(row, col);
}

TermCursor term_cursor() {
    return {t.row, t.col, t.cursor_visible, t.a.graphics};
}
