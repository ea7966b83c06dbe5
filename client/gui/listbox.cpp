#include "client/gui/listbox.h"

#include <cstdlib>
#include <cstring>

#include "client/gui/pointer.h"
#include "pc/api/bgi.h"

namespace {

constexpr char kEsc = 0x1B;

LISTBOX* g_active = nullptr;
LISTBOX* g_players = nullptr;
LISTBOX* g_arenas = nullptr;
LISTBOX* g_games = nullptr;

void fill(int colour, int x1, int y1, int x2, int y2) {
    bgi::setfillstyle(bgi::SOLID_FILL, colour);
    bgi::bar(x1, y1, x2, y2);
}

bool line_end(char c) {
    return c == '\0' || c == '\n';
}

// Emptied first, so a callback that writes nothing gives an empty line; the zero in the last byte
// bounds every later scan of the buffer.
void fetch(LineFn fn, int16_t n, char* buffer) {
    buffer[0] = '\0';
    fn(buffer, n);
    buffer[LINE_BUFFER_SIZE - 1] = '\0';
}

uint8_t* entry_at(LISTBOX* list, uint16_t i) {
    return list->entries + size_t{i} * list->entry_size;
}

// Without a match function nothing is ever found: list_put then appends each time and list_remove
// returns -1.
int16_t find(LISTBOX* list, const void* entry) {
    if (!list->match) return -1;
    for (uint16_t i = 0; i < list->count; ++i) {
        if (list->match(entry_at(list, i), entry) == 0) return static_cast<int16_t>(i);
    }
    return -1;
}

// A line outside the window moves it by one line, which is what an arrow step past its edge needs.
// The scroll functions redraw when they move.
void select_line(LISTBOX* list, int16_t k) {
    if (k == 0 || k == list->selected) return;
    list->selected = k;
    if (k < list->top) {
        list_scroll_up(list);
    } else if (k < list->top + list->visible) {
        list_draw(list);
    } else {
        list_scroll_down(list);
    }
}

// A list that is none of the three leads to the players' list.
LISTBOX* next_lobby_list(LISTBOX* from) {
    if (from == g_players) return g_arenas;
    if (from == g_arenas) return g_games;
    return g_players;
}

// Draws one line with its escapes; the magnification carries on to the next.
void draw_escaped(int16_t x, int16_t y, int16_t i, int16_t n, const char* text, int16_t width,
                  int16_t fg, int16_t bg, int16_t& mag) {
    int16_t c = 0;
    for (const char* p = text; !line_end(*p); ++p) {
        if (*p != kEsc) {
            // Characters beyond the width, or below the lines being drawn,
            // are left out.
            if (c + mag <= width && i + mag <= n) {
                // A cell is 8 by 10 pixels times the magnification: at 2, a character in column 3
                // of row 0 covers columns 3 and 4 of rows 0 and 1.
                fill(bg, x + 8 * c, y + 10 * i, x + 8 * (c + mag) - 1, y + 10 * (i + mag) - 1);
                char one[2] = {*p, '\0'};
                bgi::setcolor(fg);
                bgi::outtextxy(x + 8 * c, y + 10 * i + 1, one);
            }
            c = static_cast<int16_t>(c + mag);
            continue;
        }
        char code = p[1];
        if (line_end(code)) break;
        ++p;
        bool takes_argument = code == 'E' || code == 'F' || code == 'D' || code == 'T';
        if (!takes_argument) {
            // Puts the column at the right edge: later characters fail the width test and the
            // closing fill is skipped, so the rest of the row keeps its pixels.
            if (code == 'B') c = width;
            continue;
        }
        uint8_t arg = static_cast<uint8_t>(p[1]);
        if (line_end(p[1])) break;
        ++p;
        switch (code) {
            case 'E':
                // Colours are written as 32 plus the colour, which keeps them printable: '/' is 47
                // and gives 15.
                fg = static_cast<int16_t>((arg - 32) & 0x0F);
                break;
            case 'F':
                bg = static_cast<int16_t>((arg - 32) & 0x0F);
                break;
            case 'D':
                // The argument is a plain count of characters, with no 32 added; the cells passed
                // over are not painted.
                c = static_cast<int16_t>(c + arg * mag);
                break;
            default:  // 'T'
                if (arg != 0 && arg <= n) {
                    mag = arg;
                    bgi::settextstyle(bgi::DEFAULT_FONT, bgi::HORIZ_DIR, mag);
                }
                break;
        }
    }
    if (c < width) fill(bg, x + 8 * c, y + 10 * i, x + 8 * width - 1, y + 10 * i + 9);
}

}  // namespace

void list_init(LISTBOX* list) {
    list->count = 0;
    list->top = 1;
    list->selected = 0;
}

int16_t list_put(LISTBOX* list, const void* entry) {
    int16_t i = find(list, entry);
    if (i >= 0) {
        // Overwriting in place keeps the entry's line number, so the selection still points at the
        // same entry.
        std::memcpy(entry_at(list, static_cast<uint16_t>(i)), entry, list->entry_size);
        return 0;
    }
    if (list->capacity != 0 && list->count >= list->capacity) return -1;
    std::memcpy(entry_at(list, list->count), entry, list->entry_size);
    ++list->count;
    return 1;
}

int16_t list_remove(LISTBOX* list, const void* entry) {
    int16_t i = find(list, entry);
    if (i < 0) return -1;
    uint16_t after = static_cast<uint16_t>(list->count - i - 1);
    std::memmove(entry_at(list, static_cast<uint16_t>(i)),
                 entry_at(list, static_cast<uint16_t>(i + 1)), size_t{after} * list->entry_size);
    --list->count;
    if (i + 1 < list->selected || list->selected > static_cast<int16_t>(list->count))
        --list->selected;
    return i;
}

void list_sort(LISTBOX* list, int (*comparison)(const void* a, const void* b)) {
    if (list->count > 1) std::qsort(list->entries, list->count, list->entry_size, comparison);
}

void list_draw(LISTBOX* list) {
    PointerHidden hidden;
    draw_list_lines(list->x, list->y, list->top, list->selected, list->visible, list->width,
                    list->line);
}

void list_scroll_down(LISTBOX* list) {
    // Stops when the last entry is on the bottom row: with 10 entries and 4 visible, top goes no
    // further than 7.
    if (static_cast<int32_t>(list->count) - list->visible >= list->top) {
        ++list->top;
        list_draw(list);
    }
}

void list_scroll_up(LISTBOX* list) {
    if (list->top > 1) {
        --list->top;
        list_draw(list);
    }
}

int16_t list_event(const Event* e, LISTBOX* list) {
    switch (e->type) {
        case EV_LEFT_PRESS:
        case EV_LEFT_HELD:
        case EV_LEFT_RELEASE: {
            // Only rows that hold an entry take the mouse; the blank part of a short list does
            // not.
            int16_t shown = static_cast<int16_t>(
                list->count < static_cast<uint16_t>(list->visible) ? list->count : list->visible);
            int16_t px = e->x(), py = e->y();
            if (px < list->x || px > list->x + 8 * list->width - 1 || py < list->y ||
                py > list->y + 10 * shown - 1) {
                return 0;
            }
            int16_t k = static_cast<int16_t>(list->top + (py - list->y) / 10);
            g_active = list;
            select_line(list, k);
            return k;
        }
        case EV_KEY:
            break;
        default:
            return 0;
    }
    uint16_t key = e->key();
    if (key == KEY_TAB) {
        g_active = g_active ? next_lobby_list(g_active) : list;
        return 1;
    }
    if (key != KEY_DOWN && key != KEY_UP) return 0;
    if (!g_active) g_active = list;
    // An arrow key is refused unless this list is the active one, so the same event can be offered
    // to several lists in turn.
    if (g_active != list) return 0;
    int16_t k;
    if (list->selected == 0) {
        // With nothing selected, either arrow starts at the first visible line.
        k = list->top;
    } else if (key == KEY_DOWN) {
        k = static_cast<int16_t>(list->selected + 1);
    } else {
        k = static_cast<int16_t>(list->selected - 1);
    }
    if (k > static_cast<int16_t>(list->count)) k = static_cast<int16_t>(list->count);
    // On an empty list k ends at 0, which select_line ignores.
    if (k < 1) k = list->count ? 1 : 0;
    select_line(list, k);
    return list->selected;
}

void set_lobby_lists(LISTBOX* players, LISTBOX* arenas, LISTBOX* games) {
    g_players = players;
    g_arenas = arenas;
    g_games = games;
}

void set_lobby_games_list(LISTBOX* games) {
    g_games = games;
}

LISTBOX* active_list() {
    return g_active;
}
void set_active_list(LISTBOX* list) {
    g_active = list;
}

// The magnification starts at 1 and is handed from line to line, so drawing from another first
// line can change the sizes. An empty first line stops everything and paints nothing, while later
// empty lines are painted blank.
void draw_list_lines(int16_t x, int16_t y, int16_t first, int16_t selected, int16_t n,
                     int16_t width, LineFn line) {
    PointerHidden hidden;
    char buffer[LINE_BUFFER_SIZE];
    int16_t mag = 1;
    for (int16_t i = 0; i < n; ++i) {
        fetch(line, static_cast<int16_t>(first + i), buffer);
        if (i == 0 && line_end(buffer[0])) break;
        bool is_selected = first + i == selected;
        draw_escaped(x, y, i, n, buffer, width, is_selected ? 15 : 0, is_selected ? 1 : 15, mag);
    }
    // The escapes may have left a larger text size set in the graphics library, which would affect
    // later drawing.
    bgi::settextstyle(bgi::DEFAULT_FONT, bgi::HORIZ_DIR, 1);
}

void draw_list_line(int16_t x, int16_t y, int16_t top, int16_t k, int16_t highlighted,
                    int16_t width, LineFn line) {
    PointerHidden hidden;
    char buffer[LINE_BUFFER_SIZE];
    fetch(line, k, buffer);
    // Counts up to the width or the line's end; the zero set by fetch keeps n at 99 or less
    // whatever the width.
    int16_t n = 0;
    while (n < width && !line_end(buffer[n])) ++n;
    buffer[n] = '\0';
    int16_t top_y = static_cast<int16_t>(y + 10 * (k - top));
    fill(highlighted ? 1 : 15, x, top_y, x + 8 * width - 1, top_y + 9);
    bgi::setcolor(highlighted ? 15 : 0);
    bgi::outtextxy(x, top_y + 1, buffer);
}
