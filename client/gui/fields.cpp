/*
 * Edits one-line text in the caller's buffer and draws it. A key goes to edit_key first; what that
 * returns 0 for goes to type_key, which filters characters by the field's kind and checks the
 * range on Enter. The order matters, as Backspace is code 8 and type_key would store it in a
 * FIELD_ANY field. Both keep the text ended by a NUL within width + 1 bytes, and neither moves the
 * cursor past width - 1.
 */
#include "client/gui/fields.h"

#include <cstring>

#include "client/gui/draw.h"
#include "client/gui/pointer.h"
#include "pc/api/bgi.h"

namespace {

constexpr uint16_t KEY_BACKSPACE = 8;
constexpr uint16_t KEY_LINE_FEED = 10;
// 256 plus the scan code, for keys that have no character; type_key refuses any key from 256 up.
constexpr uint16_t KEY_HOME = 256 + 0x47;
constexpr uint16_t KEY_END = 256 + 0x4F;
constexpr uint16_t KEY_CTRL_HOME = 256 + 0x77;
constexpr uint16_t KEY_CTRL_END = 256 + 0x75;
constexpr uint16_t KEY_INSERT = 256 + 0x52;
constexpr uint16_t KEY_DELETE = 256 + 0x53;
constexpr uint16_t KEY_CTRL_LEFT = 256 + 0x73;
constexpr uint16_t KEY_CTRL_RIGHT = 256 + 0x74;

constexpr int16_t LINE_CELLS = 80;

bool is_letter(uint16_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(uint16_t c) {
    return c >= '0' && c <= '9';
}
bool is_hex(uint16_t c) {
    return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
uint16_t upper(uint16_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<uint16_t>(c - 32) : c;
}

int16_t length(const char* text) {
    return static_cast<int16_t>(std::strlen(text));
}

// The character as the field stores it, or -1 when the kind refuses it.
int accepted(uint16_t c, int16_t kind) {
    switch (kind) {
        case FIELD_ANY:
            return c;
        case FIELD_LETTERS:
            return is_letter(c) ? upper(c) : -1;
        case FIELD_DECIMAL:
            return is_digit(c) ? c : -1;
        case FIELD_ALPHANUMERIC:
            return is_letter(c) || is_digit(c) ? upper(c) : -1;
        case FIELD_FILE_NAME:
            // strchr also matches the NUL that ends its list, hence the extra test for 0.
            return std::strchr(" *?<>", c) && c != 0 ? -1 : c;
        case FIELD_HEXADECIMAL:
            return is_hex(c) ? c : -1;
        case FIELD_PRINTABLE:
            return c >= 0x20 ? c : -1;
        default:
            return -1;
    }
}

void delete_at(char* text, int16_t i) {
    int16_t n = length(text);
    // n - i bytes take the NUL along: in "abcd" with i = 1, the 3 bytes "cd" and NUL move.
    if (i < n) std::memmove(text + i, text + i + 1, static_cast<size_t>(n - i));
}

}  // namespace

// Skips leading spaces, takes one sign and stops at the first other character; no digits give 0.
// The largest v still multiplied is 100000000, so the product fits in 32 bits; 1234567890 comes
// out as 1000000000.
int32_t field_decimal_value(const char* text) {
    int32_t v = 0;
    const char* p = text;
    while (*p == ' ') ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; is_digit(static_cast<uint8_t>(*p)); ++p) {
        // Saturates rather than wrapping, so a long run of digits stays out of range.
        if (v > 100000000) {
            v = 1000000000;
            continue;
        }
        v = v * 10 + (*p - '0');
    }
    return negative ? -v : v;
}

// Keeps 16 bits, so the last four digits count: "12345" gives 2345h.
int32_t field_hex_value(const char* text) {
    uint16_t v = 0;
    for (const char* p = text; is_hex(static_cast<uint8_t>(*p)); ++p) {
        uint16_t c = upper(static_cast<uint8_t>(*p));
        v = static_cast<uint16_t>(v * 16 + (is_digit(c) ? c - '0' : c - 'A' + 10));
    }
    return v;
}

int16_t edit_key(uint16_t key, char* text, int16_t* cursor, int16_t* insert, int16_t width) {
    // The cursor's last place: a full field of width 5 has it on the fifth character, index 4, not
    // behind it.
    int16_t m = static_cast<int16_t>(width - 1);
    int16_t n = length(text);
    switch (key) {
        case KEY_BACKSPACE:
            if (*cursor > 0) {
                --*cursor;
                delete_at(text, *cursor);
            }
            return 1;
        case KEY_DELETE:
            delete_at(text, *cursor);
            return 1;
        case KEY_HOME:
        case KEY_CTRL_HOME:
            *cursor = 0;
            return 1;
        case KEY_END:
        case KEY_CTRL_END:
            *cursor = n < m ? n : m;
            return 1;
        case KEY_LEFT:
            if (*cursor > 0) --*cursor;
            return 1;
        case KEY_RIGHT:
            if (*cursor < n && *cursor < m) ++*cursor;
            return 1;
        case KEY_INSERT:
            *insert = *insert ? 0 : 1;
            return 1;
        // Back to the start of a word: in "ab cd" from 3, one step to 2, over the space to 1, then
        // to 0.
        case KEY_CTRL_LEFT:
            if (*cursor > 0) --*cursor;
            while (*cursor > 0 && text[*cursor] == ' ') --*cursor;
            while (*cursor > 0 && text[*cursor - 1] != ' ') --*cursor;
            return 1;
        case KEY_CTRL_RIGHT:
            while (*cursor < m && *cursor < n && text[*cursor] != ' ') ++*cursor;
            while (*cursor < m && *cursor < n && text[*cursor] == ' ') ++*cursor;
            return 1;
        default:
            return 0;
    }
}

int16_t type_key(uint16_t key, char* text, int16_t* cursor, int16_t insert, int16_t width,
                 int16_t kind, int32_t minimum, int32_t maximum) {
    if (key == KEY_ENTER || key == KEY_LINE_FEED) {
        int32_t v = 0;
        if (kind == FIELD_DECIMAL) {
            v = field_decimal_value(text);
        } else if (kind == FIELD_HEXADECIMAL) {
            v = field_hex_value(text);
        } else {
            return 0;
        }
        // An empty number counts as 0. Out of range returns 1, as for a consumed key, so the
        // caller stays in the field.
        if (v < minimum || v > maximum) {
            beep();
            return 1;
        }
        return 0;
    }
    int c = key < 256 ? accepted(key, kind) : -1;
    if (c < 0) {
        beep();
        return 1;
    }
    int16_t n = length(text);
    // A cursor beyond the text would leave the new character behind the NUL.
    if (*cursor > n) *cursor = n;
    // A full field refuses growth, but typing over an existing character still works.
    if (n >= width && (insert || *cursor >= n)) {
        beep();
        return 1;
    }
    if (insert) {
        // The + 1 moves the NUL too; n < width leaves a byte for it.
        std::memmove(text + *cursor + 1, text + *cursor, static_cast<size_t>(n - *cursor + 1));
    } else if (*cursor == n) {
        // The new character takes the NUL's place, so another is set behind it first.
        text[n + 1] = '\0';
    }
    text[*cursor] = static_cast<char>(c);
    if (*cursor < width - 1) ++*cursor;
    return 1;
}

void draw_field(const char* text, const ButtonRect& r, int16_t mark) {
    PointerHidden hidden;
    bgi::setfillstyle(bgi::SOLID_FILL, 7);
    bgi::bar(r.x1 - 5, r.y1 - 5, r.x2 + 5, r.y2 + 5);
    if (mark) {
        draw_bevel(r.x1 - 5, r.y1 - 5, r.x2 + 5, r.y2 + 5, 15, 0, 1);
    } else {
        draw_bevel(r.x1 - 5, r.y1 - 5, r.x2 + 5, r.y2 + 5, 0, 15, 1);
    }
    // Padded with spaces to the box, and cut there.
    char shown[LINE_CELLS + 1];
    // Whole 8-pixel cells; the edges are inclusive, so a box from 100 to 179 has 10.
    int16_t cells = static_cast<int16_t>((r.x2 - r.x1 + 1) / 8);
    if (cells > LINE_CELLS) cells = LINE_CELLS;
    if (cells < 0) cells = 0;
    int16_t i = 0;
    for (; i < cells && text[i]; ++i) shown[i] = text[i];
    for (; i < cells; ++i) shown[i] = ' ';
    shown[cells] = '\0';
    bgi::setcolor(0);
    bgi::outtextxy(r.x1, r.y1, shown);
    if (mark) {
        bgi::setcolor(15);
        // Underlines the cursor's cell: mark 3 is cursor 2 and covers x1 + 16 to x1 + 23.
        bgi::line(r.x1 + 8 * (mark - 1), r.y1 + 9, r.x1 + 8 * mark - 1, r.y1 + 9);
    }
}
