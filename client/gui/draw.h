// The look of the interface: graphics mode, bevelled panels and buttons,
// formatted text, the pointer test, the warning beep, saved screen areas.
#pragma once

#include <cstdint>

#include "client/gui/saved_area.h"

// Switches to 640x480 in 16 colours; without a VGA card it says so on the
// text screen and ends the program.
void open_graphics();
void close_graphics();

// Fill colour of windows and the colour that erases a focus frame.
uint16_t get_panel_colour();
void set_panel_colour(uint16_t colour);

// The line pattern of the focused button's frame, and the copy that
// set_button_bar puts back.
uint16_t get_focus_pattern();
void set_focus_pattern(uint16_t pattern);
uint16_t get_saved_focus_pattern();
void set_saved_focus_pattern(uint16_t pattern);

// Light edge, dark edge, face, outline and label.
void set_button_colours(int16_t light, int16_t dark, int16_t face, int16_t outline);
void reset_button_colours();

// printf into 100 bytes (99 characters at most) drawn at (x, y).
void print_at(int16_t x, int16_t y, const char* format, ...) __attribute__((format(printf, 3, 4)));
int16_t in_rect(int16_t x, int16_t y, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void beep();

void draw_bevel(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t light, int16_t dark,
                int16_t n);
void draw_panel(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// Buttons are 22 pixels high.
int16_t button_width(const char* label);
void draw_button_face(int16_t x, int16_t y, const char* label);
void draw_button(int16_t x, int16_t y, const char* label, int16_t focused);
void draw_button_down(int16_t x, int16_t y, const char* label);

// The server's picture command: no decoder, only the pointer comes back.
void show_picture(int16_t x, int16_t y, const char* file_name);
