/*
 * Runs a bar of menu titles and the drop-down below the open one. The bar is set up first, which
 * computes each menu's keys and rectangle; after that one function takes events for the titles and
 * another those for the items of the open menu. Opening a menu closes the others, so one drop-down
 * at most is on the screen, over a saved copy of what it covers. Menus and items are numbered from
 * 1 in results, and 0 means none.
 */
#include "client/gui/menus.h"

#include <cstring>

#include "client/gui/draw.h"
#include "client/gui/pointer.h"
#include "pc/api/bgi.h"

namespace {

MENU* g_menus[MAX_MENUS] = {};
int16_t g_count = 0;

// Scan codes of the letters, set 1.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

struct Look {
    int16_t text, background;
};
constexpr Look kNormal{0, 15};
constexpr Look kOpen{15, 1};
constexpr Look kGrey{7, 15};

uint16_t upper(uint16_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<uint16_t>(c - 32) : c;
}

int16_t length(const char* s) {
    return static_cast<int16_t>(std::strlen(s));
}

void fill(int16_t colour, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    bgi::setfillstyle(bgi::SOLID_FILL, colour);
    bgi::bar(x1, y1, x2, y2);
}

// The background leaves 4 pixels on each side of the text: a title of 4 letters covers 8 x 4 + 8 =
// 40 pixels. The line goes under the letter at index hot.
void draw_title(const MENU* m, Look look) {
    PointerHidden hidden;
    fill(look.background, m->x, m->y + 1, m->x + 8 * length(m->title) + 7, m->y + 14);
    bgi::setcolor(look.text);
    bgi::outtextxy(m->x + 4, m->y + 4, m->title);
    bgi::line(m->x + 8 * m->hot + 4, m->y + 13, m->x + 8 * m->hot + 11, m->y + 13);
}

void draw_title_open(MENU* m) {
    draw_title(m, kOpen);
    m->open = 1;
}

// Item a, from 1, fills the 14 rows ending at y1 + 14a. Drawing also keeps m->current: a
// highlighted item becomes the current one, and drawing the current one plain sets it to 0.
void draw_item(MENU* m, uint8_t a, bool highlighted) {
    const MENUITEM& it = m->items[a - 1];
    Look look = highlighted ? Look{static_cast<int16_t>(it.enabled ? 15 : 8), 1}
                            : Look{static_cast<int16_t>(it.enabled ? 0 : 7), 15};
    PointerHidden hidden;
    int16_t top = static_cast<int16_t>(m->y1 + 14 * a);
    fill(look.background, m->x1 + 1, top - 13, m->x2 - 1, top);
    bgi::setcolor(look.text);
    bgi::outtextxy(m->x1 + 10, top - 10, it.text);
    bgi::line(m->x1 + 8 * it.hot + 10, top - 1, m->x1 + 8 * it.hot + 17, top - 1);
    if (highlighted) {
        m->current = a;
    } else if (m->current == a) {
        m->current = 0;
    }
}

void show_drop_down(MENU* m) {
    PointerHidden hidden;
    // Must come before any drawing here, since close_menus puts this copy back.
    m->area = save_area(m->x1, m->y1, m->x2, m->y2);
    bgi::setcolor(0);
    bgi::rectangle(m->x1, m->y1, m->x2, m->y2);
    fill(15, m->x1 + 1, m->y1 + 1, m->x2 - 1, m->y2 - 1);
    uint8_t current = m->current;
    for (uint8_t a = 1; a <= m->count; ++a) draw_item(m, a, a == current);
}

bool on_title(const MENU* m, int16_t x, int16_t y) {
    return in_rect(x, y, m->x, m->y, m->x + 8 * length(m->title) + 7, m->y + 15) != 0;
}

// The item under the pointer, 0 for none.
uint8_t item_under(const MENU* m, int16_t x, int16_t y) {
    for (uint8_t a = 1; a <= m->count; ++a) {
        int16_t top = static_cast<int16_t>(m->y1 + 14 * a);
        if (in_rect(x, y, m->x1 + 1, top - 13, m->x2 - 1, top)) return a;
    }
    return 0;
}

bool is_left_button(uint16_t type) {
    return type == EV_LEFT_PRESS || type == EV_LEFT_HELD || type == EV_LEFT_RELEASE;
}

// Result of an event on the open menu, before the highlight moves.
int16_t menu_choice(MENU* m, const Event* e) {
    int16_t current = m->current ? m->current : 1;
    switch (e->type) {
        case EV_LEFT_PRESS:
        case EV_LEFT_HELD: {
            uint8_t a = item_under(m, e->x(), e->y());
            return static_cast<int16_t>(-a);
        }
        case EV_LEFT_RELEASE: {
            uint8_t a = item_under(m, e->x(), e->y());
            return static_cast<int16_t>(a && m->items[a - 1].enabled ? a : -a);
        }
        case EV_KEY: {
            uint16_t key = e->key();
            if ((key == KEY_ENTER || key == ' ') && m->items[current - 1].enabled) return current;
            // The arrows wrap round: in a menu of 5 items, up from item 1 gives -5 and down from
            // item 5 gives -1. Grey items are not skipped.
            if (key == KEY_UP)
                return static_cast<int16_t>(-(current == 1 ? m->count : current - 1));
            if (key == KEY_DOWN)
                return static_cast<int16_t>(-(current == m->count ? 1 : current + 1));
            // Alt keys lie at 256 and above and are kept out here. The first item with the letter
            // decides; if it is grey, the search ends and the key beeps.
            if (key < 256) {
                for (uint8_t a = 1; a <= m->count; ++a) {
                    if (m->items[a - 1].key == upper(key)) {
                        if (m->items[a - 1].enabled) return a;
                        break;
                    }
                }
            }
            beep();
            // Not 0, so an unknown key leaves the menu open.
            return static_cast<int16_t>(-current);
        }
        default:
            return 0;
    }
}

}  // namespace

uint16_t alt_key_of(char letter) {
    // Going through uint8_t keeps an accented letter, negative where char is signed, from becoming
    // a large 16-bit value.
    uint16_t c = upper(static_cast<uint8_t>(letter));
    if (c < 'A' || c > 'Z') return 0;
    // The code is 256 plus the scan code: 'f' and 'F' both give 256 + 0x21 = 289.
    return static_cast<uint16_t>(256 + kLetterScan[c - 'A']);
}

// Computes all that the other functions rely on, so it must run before a menu is drawn or given
// events. Both hot indexes must lie inside their texts.
void prepare_menu(MENU* m) {
    m->key = alt_key_of(m->title[m->hot]);
    m->open = 0;
    m->count = 0;
    // Ends at a null or empty text, or at the array's end, so a full array needs no end marker.
    while (m->count < MAX_MENU_ITEMS && m->items[m->count].text && m->items[m->count].text[0]) {
        ++m->count;
    }
    m->current = 1;
    m->x1 = m->x;
    m->y1 = static_cast<int16_t>(m->y + 15);
    m->x2 = m->x;
    for (uint8_t a = 0; a < m->count; ++a) {
        MENUITEM& it = m->items[a];
        it.key = upper(static_cast<uint8_t>(it.text[it.hot]));
        // The text starts 10 pixels inside the frame and has the same room on its right; the
        // longest item sets the width.
        int16_t right = static_cast<int16_t>(m->x + 8 * length(it.text) + 19);
        if (right > m->x2) m->x2 = right;
    }
    // With y at 0 and 3 items the frame runs from 15 to 58, and the last item fills rows 44 to 57
    // inside it.
    m->y2 = static_cast<int16_t>(m->y + 16 + 14 * m->count);
    m->area = SavedArea{};
}

void set_menu_bar_list(int16_t n, MENU* const* menus) {
    if (n > MAX_MENUS) n = MAX_MENUS;
    g_count = n;
    for (int16_t i = 0; i < n; ++i) {
        // The pointers are kept, not the menus, so each MENU must live as long as the bar uses it.
        g_menus[i] = menus[i];
        prepare_menu(menus[i]);
    }
    PointerHidden hidden;
    bgi::setcolor(0);
    bgi::rectangle(0, 0, bgi::getmaxx(), 15);
    fill(15, 1, 1, static_cast<int16_t>(bgi::getmaxx() - 1), 14);
    draw_menu_titles();
}

void draw_menu_titles() {
    for (int16_t i = 0; i < g_count; ++i)
        draw_title(g_menus[i], g_menus[i]->open ? kOpen : kNormal);
}

void grey_menu_titles() {
    for (int16_t i = 0; i < g_count; ++i) draw_title(g_menus[i], kGrey);
}

void close_menus() {
    for (int16_t i = 0; i < g_count; ++i) {
        MENU* m = g_menus[i];
        if (!m->open) continue;
        {
            PointerHidden hidden;
            restore_area(m->x1, m->y1, m->area);
        }
        draw_title(m, kNormal);
        // The current item is left as it is, so the menu reopens with the same item highlighted.
        m->open = 0;
    }
}

void open_menu(MENU* m) {
    if (m->open) return;
    // Comes before the new drop-down saves its background; otherwise the copy could contain the
    // old drop-down and bring it back later.
    close_menus();
    draw_title_open(m);
    show_drop_down(m);
}

int16_t menu_bar_event(const Event* e) {
    int16_t was_open = 0;
    for (int16_t i = 0; i < g_count; ++i) {
        MENU* m = g_menus[i];
        if (m->open) was_open = static_cast<int16_t>(i + 1);
        bool hit = (e->type == EV_KEY && e->key() == m->key) ||
                   (is_left_button(e->type) && on_title(m, e->x(), e->y()));
        if (hit) {
            // Does nothing if the menu is already open, but the event still counts as taken.
            open_menu(m);
            return static_cast<int16_t>(i + 1);
        }
    }
    // Tab and the side arrows belong to the bar only while a menu is open.
    if (was_open == 0 || e->type != EV_KEY) return 0;
    int16_t next = 0;
    switch (e->key()) {
        case KEY_TAB:
        case KEY_RIGHT:
            // Wraps at the ends: with 3 menus, right from 3 opens 1 and left from 1 opens 3.
            next = static_cast<int16_t>(was_open == g_count ? 1 : was_open + 1);
            break;
        case KEY_SHIFT_TAB:
        case KEY_LEFT:
            next = static_cast<int16_t>(was_open == 1 ? g_count : was_open - 1);
            break;
        default:
            return 0;
    }
    open_menu(g_menus[next - 1]);
    return next;
}

int16_t menu_event(const Event* e) {
    MENU* m = nullptr;
    for (int16_t i = 0; i < g_count && !m; ++i) {
        if (g_menus[i]->open) m = g_menus[i];
    }
    if (!m || m->count == 0) return 0;
    int16_t r = menu_choice(m, e);
    // Dragging off the items with the button held keeps the highlight; a press or release there
    // leaves r at 0 and closes the menu.
    if (r == 0 && e->type == EV_LEFT_HELD) r = static_cast<int16_t>(-(m->current ? m->current : 1));
    if (r != 0) {
        uint8_t a = static_cast<uint8_t>(r > 0 ? r : -r);
        // Repeated events on the same item do not redraw it.
        if (a != m->current) {
            if (m->current) draw_item(m, m->current, false);
            draw_item(m, a, true);
        }
    }
    if (r > 0) {
        // Closed before the action runs, so the action starts with the covered screen restored and
        // is free to draw or open a menu.
        close_menus();
        if (m->items[r - 1].action) m->items[r - 1].action(m);
    } else if (r == 0) {
        close_menus();
    }
    return r;
}
