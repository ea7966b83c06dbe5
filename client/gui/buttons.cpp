/*
 * Turns mouse and key events into button presses, both for windows that keep their own labels,
 * rectangles and focus and for the one main bar kept in g_bar. button_event is the common core: it
 * redraws the pressed look and the focus frame and reports a 1-based number. The bar needs
 * set_button_bar first, which fills g_bar from the caller's table; button_bar_event then feeds
 * g_bar to button_event and runs the chosen entry's action.
 */
#include "client/gui/buttons.h"

#include "client/gui/draw.h"
#include "client/gui/pointer.h"

namespace {

// labels and rects are copies of the table in the form button_event takes, so an entry must have
// the same index in all three. focus counts from 1, and pressed is 0 when no button is held.
struct ButtonGroup {
    int16_t count = 0;
    const char* labels[MAX_BUTTONS] = {};
    ButtonRect rects[MAX_BUTTONS] = {};
    int16_t focus = 1;
    int16_t pressed = 0;
    BUTTON* table = nullptr;
};

ButtonGroup g_bar;

void redraw(const char* const* labels, const ButtonRect* rects, int16_t k, int16_t focused) {
    draw_button(rects[k - 1].x1, rects[k - 1].y1, labels[k - 1], focused);
}

int16_t button_under(int16_t n, const ButtonRect* rects, int16_t x, int16_t y) {
    for (int16_t i = 0; i < n; ++i) {
        if (in_rect(x, y, rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2)) return i + 1;
    }
    return 0;
}

// The old button goes first: its frame is drawn over in the panel colour. When to equals *focus,
// as with a single button, the second redraw puts the frame back.
void move_focus(const char* const* labels, const ButtonRect* rects, int16_t* focus, int16_t to) {
    PointerHidden hidden;
    redraw(labels, rects, *focus, 0);
    *focus = to;
    redraw(labels, rects, *focus, 1);
}

int16_t table_count(const BUTTON* table) {
    int16_t n = 0;
    while (table[n].kind != 0) ++n;
    return n;
}

}  // namespace

int16_t button_event(const Event* e, int16_t n, const char* const* labels, const ButtonRect* rects,
                     int16_t* focus, int16_t* pressed) {
    if (n == 0) return 0;
    switch (e->type) {
        case EV_LEFT_PRESS:
        case EV_LEFT_HELD: {
            int16_t k = button_under(n, rects, e->x(), e->y());
            // Only a change of button redraws; sliding from one to another raises the first before
            // the second goes down.
            if (k != 0 && k != *pressed) {
                PointerHidden hidden;
                if (*pressed) redraw(labels, rects, *pressed, *pressed == *focus);
                draw_button_down(rects[k - 1].x1, rects[k - 1].y1, labels[k - 1]);
                *pressed = k;
            } else if (k == 0 && *pressed) {
                PointerHidden hidden;
                redraw(labels, rects, *pressed, *pressed == *focus);
                *pressed = 0;
            }
            return 0;
        }
        case EV_LEFT_RELEASE: {
            if (*pressed) {
                PointerHidden hidden;
                redraw(labels, rects, *pressed, *pressed == *focus);
                *pressed = 0;
            }
            // Where the pointer is let go decides; off the buttons, nothing is activated.
            int16_t k = button_under(n, rects, e->x(), e->y());
            if (k == 0) return 0;
            if (k != *focus) move_focus(labels, rects, focus, k);
            return k;
        }
        case EV_KEY:
            switch (e->key()) {
                case KEY_TAB:
                case KEY_RIGHT:
                case KEY_DOWN:
                    // Wraps round: with n = 3, focus 3 goes to 1.
                    move_focus(labels, rects, focus,
                               static_cast<int16_t>(*focus >= n ? 1 : *focus + 1));
                    return 0;
                case KEY_SHIFT_TAB:
                case KEY_LEFT:
                case KEY_UP:
                    move_focus(labels, rects, focus,
                               static_cast<int16_t>(*focus <= 1 ? n : *focus - 1));
                    return 0;
                case KEY_ENTER:
                    return *focus;
                default:
                    return 0;
            }
        default:
            return 0;
    }
}

void layout_buttons(int16_t n, int16_t gap, const char* const* labels, ButtonRect* rects) {
    for (int16_t i = 0; i < n; ++i) {
        // x2 is inclusive, hence the + 1: a button from 100 to 177 with gap 16 puts the next at
        // 194.
        if (i > 0) rects[i].x1 = static_cast<int16_t>(rects[i - 1].x2 + 1 + gap);
        rects[i].x2 = static_cast<int16_t>(rects[i].x1 + button_width(labels[i]) - 1);
        rects[i].y2 = static_cast<int16_t>(rects[i].y1 + 21);
        draw_button(rects[i].x1, rects[i].y1, labels[i], i == 0);
    }
}

// The bar keeps the table pointer, so the table must outlive it. With focus 0 the first button
// still has the focus for Enter, but pattern 0 draws no frame.
void set_button_bar(BUTTON* table, int16_t focus) {
    int16_t n = 0;
    for (; table[n].kind != 0 && n < MAX_BUTTONS; ++n) {
        BUTTON& b = table[n];
        b.x2 = static_cast<int16_t>(b.x + button_width(b.label) - 1);
        b.y2 = static_cast<int16_t>(b.y + 21);
    }
    g_bar.table = table;
    g_bar.count = n;
    if (focus != 0) {
        g_bar.focus = focus;
        set_focus_pattern(get_saved_focus_pattern());
    } else {
        g_bar.focus = 1;
        set_focus_pattern(0);
        set_saved_focus_pattern(0);
    }
    g_bar.pressed = 0;
    PointerHidden hidden;
    for (int16_t i = 0; i < n; ++i) {
        const BUTTON& b = table[i];
        g_bar.labels[i] = b.label;
        g_bar.rects[i] = ButtonRect{b.x, b.x2, b.y, b.y2};
        draw_button(b.x, b.y, b.label, i + 1 == g_bar.focus);
    }
}

int16_t add_button(const BUTTON* entry) {
    if (!g_bar.table) return 0;
    int16_t n = table_count(g_bar.table);
    if (n >= MAX_BUTTONS) return 0;
    g_bar.table[n] = *entry;
    // A kind of 0 would end the table at the new entry.
    g_bar.table[n].kind = 1;
    g_bar.table[n + 1] = BUTTON{0, 0, 0, 0, 0, nullptr, nullptr};
    set_button_bar(g_bar.table, 0);
    return static_cast<int16_t>(n + 1);
}

void remove_button(int16_t k) {
    if (!g_bar.table || k < 1 || k > g_bar.count) return;
    // Runs to count inclusive to bring the end entry along: with 3 buttons and k = 2, table[2] and
    // table[3] each move down one place.
    for (int16_t i = k; i <= g_bar.count; ++i) g_bar.table[i - 1] = g_bar.table[i];
    for (int16_t i = k; i < g_bar.count; ++i) {
        g_bar.labels[i - 1] = g_bar.labels[i];
        g_bar.rects[i - 1] = g_bar.rects[i];
    }
    --g_bar.count;
}

int16_t button_bar_event(const Event* e) {
    if (!g_bar.table) return 0;
    int16_t k =
        button_event(e, g_bar.count, g_bar.labels, g_bar.rects, &g_bar.focus, &g_bar.pressed);
    if (k == 0) return 0;
    if (g_bar.table[k - 1].action) g_bar.table[k - 1].action();
    // Read after the action, which may itself have set up another bar.
    return g_bar.focus;
}

int16_t button_bar_count() {
    return g_bar.count;
}
