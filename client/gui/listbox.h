// Lists: the lobby's list boxes, and the lines they draw with their colour
// escapes (ESC 'E' c, ESC 'F' c, ESC 'D' n, ESC 'T' s, ESC 'B').
#pragma once

#include <cstdint>

#include "client/core/events.h"

// Writes line n (from 1) into a buffer of 100 bytes; past the last line, an
// empty string. A line ends at its zero or at a line feed.
using LineFn = void (*)(char* buffer, int16_t n);

constexpr int16_t LINE_BUFFER_SIZE = 100;

struct LISTBOX {
    uint16_t count;
    int16_t top;       // first visible line, from 1
    int16_t selected;  // 0 for none
    uint8_t* entries;
    uint16_t entry_size;
    // 0 when the two entries are the same entry.
    int (*match)(const void* a, const void* b);
    int16_t x, y;
    int16_t visible;
    int16_t width;  // characters
    LineFn line;
    // Entries the array holds; 0 leaves the check to the caller.
    uint16_t capacity;
};

void list_init(LISTBOX* list);
// 1 when appended, 0 when an equal entry was overwritten, -1 when the array
// is full.
int16_t list_put(LISTBOX* list, const void* entry);
// The index (from 0) of the removed entry, or -1.
int16_t list_remove(LISTBOX* list, const void* entry);
void list_sort(LISTBOX* list, int (*comparison)(const void* a, const void* b));
void list_draw(LISTBOX* list);
void list_scroll_down(LISTBOX* list);
void list_scroll_up(LISTBOX* list);
// The newly selected line, 1 for a Tab taken, 0 when the list did not take
// the event.
int16_t list_event(const Event* e, LISTBOX* list);

// The three lobby lists, in the order Tab visits them.
void set_lobby_lists(LISTBOX* players, LISTBOX* arenas, LISTBOX* games);
// The games panel showed another list: the others stay.
void set_lobby_games_list(LISTBOX* games);
LISTBOX* active_list();
void set_active_list(LISTBOX* list);

void draw_list_lines(int16_t x, int16_t y, int16_t first, int16_t selected, int16_t n,
                     int16_t width, LineFn line);
// Line k alone, plain (no escapes), highlighted or not.
void draw_list_line(int16_t x, int16_t y, int16_t top, int16_t k, int16_t highlighted,
                    int16_t width, LineFn line);
