// Buttons: the logic every window shares (pressed look, moving focus,
// activation), and the main window's button bar with its actions.
#pragma once

#include <cstdint>

#include "client/core/events.h"

constexpr int16_t MAX_BUTTONS = 50;

// One entry of a button table; kind 0 ends the table.
struct BUTTON {
    int16_t x;
    int16_t x2;  // computed
    int16_t y;
    int16_t y2;  // computed
    int16_t kind;
    const char* label;
    void (*action)();
};

struct ButtonRect {
    int16_t x1, x2, y1, y2;
};

// The number of the activated button, 0 if none; focus and pressed (1-based,
// pressed 0 for none) are updated in place.
int16_t button_event(const Event* e, int16_t n, const char* const* labels, const ButtonRect* rects,
                     int16_t* focus, int16_t* pressed);
// The caller fills x1 of the first rectangle and y1 of all; the buttons go
// left to right, gap pixels apart, and are drawn with the first focused.
void layout_buttons(int16_t n, int16_t gap, const char* const* labels, ButtonRect* rects);

// The main button bar. The table is the caller's and must have room for the
// buttons that add_button puts behind its entries, plus the end entry.
void set_button_bar(BUTTON* table, int16_t focus);
int16_t add_button(const BUTTON* entry);
void remove_button(int16_t k);
// The focus number when a button was activated (its action has run), else 0.
int16_t button_bar_event(const Event* e);
// Buttons now in the bar.
int16_t button_bar_count();
