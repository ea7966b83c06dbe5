// One-line text fields: the editing keys, the typed characters each kind of
// field accepts, and the look of a field.
#pragma once

#include <cstdint>

#include "client/gui/buttons.h"

// What a field accepts.
enum : int16_t {
    FIELD_ANY = 0,
    FIELD_LETTERS = 1,       // stored in upper case
    FIELD_DECIMAL = 2,       // digits, value within minimum..maximum
    FIELD_ALPHANUMERIC = 3,  // letters in upper case and digits
    FIELD_FILE_NAME = 4,     // anything but " *?<>"
    FIELD_HEXADECIMAL = 5,   // hexadecimal digits, value within minimum..maximum
    FIELD_PRINTABLE = 6,     // from 20h up
};

struct FIELD {
    const char* label;
    int16_t width;  // characters the field holds
    char* text;     // width + 1 bytes
    int16_t cursor;
    int16_t insert;
    int16_t kind;
    int32_t minimum;
    int32_t maximum;
};

// 1 when the key was an editing key (and was applied).
int16_t edit_key(uint16_t key, char* text, int16_t* cursor, int16_t* insert, int16_t width);
// 1 when the key was consumed (stored, or refused with a beep, or an Enter
// out of range); 0 for an accepted Enter.
int16_t type_key(uint16_t key, char* text, int16_t* cursor, int16_t insert, int16_t width,
                 int16_t kind, int32_t minimum, int32_t maximum);
// mark: 0 for an inactive field, cursor + 1 for the active one.
void draw_field(const char* text, const ButtonRect& rect, int16_t mark);

// The text as a decimal or a 16-bit hexadecimal number, as Enter checks it.
int32_t field_decimal_value(const char* text);
int32_t field_hex_value(const char* text);
