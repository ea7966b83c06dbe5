// The modal box through which the client asks, warns and reports.
#pragma once

#include <cstdint>

constexpr int16_t MAX_BOX_LINES = 30;
constexpr int16_t MAX_BOX_BUTTONS = 10;
// A line starting with this character is shown without it, black on white.
constexpr char BOXED_LINE = '\x02';

// The activated button (1..nbuttons), 0 for Esc, -1 when the server closed
// the box. The texts are the line texts, then the button labels.
int16_t message_box_lists(int16_t nlines, int16_t nbuttons, const char* const* lines,
                          const char* const* labels);
// The texts in one array, lines first; a text missing from it is empty.
int16_t message_box_texts(int16_t nlines, int16_t nbuttons, int16_t ntexts,
                          const char* const* texts);
template <class... Texts>
int16_t message_box(int16_t nlines, int16_t nbuttons, Texts... texts) {
    const char* all[] = {static_cast<const char*>(texts)..., nullptr};
    return message_box_texts(nlines, nbuttons, static_cast<int16_t>(sizeof...(Texts)), all);
}
