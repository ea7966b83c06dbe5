// Buttons that the service's videotex pages place on the button bar.
#pragma once

#include <cstdint>

constexpr int16_t MAX_PAGE_BUTTONS = 20;

// The in-band line that follows an accepted 'H' (it starts with the LF):
// one button at the page position it names.
void page_button_define(const char* line);
// Removes every page button and redraws the bar.
void page_buttons_clear();
int16_t page_button_count();
// Forgets every page button, drawing nothing: the unit as the program loads it.
void page_buttons_reset();
// Label and bar number of entry k (0-based), for the screens that list them.
const char* page_button_label(int16_t k);
int16_t page_button_handle(int16_t k);
