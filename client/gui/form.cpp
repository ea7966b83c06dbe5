/*
 * Runs two modal windows that grow up and left from the lower right corner: a form of one-line
 * fields and an editor for several lines. Each opens a frame, draws its panel and buttons, loops
 * on modal_next_event and ends in close_frame, returning 1 for OK, 0 for cancel or a code of its
 * own when the dispatcher reports the window closed. The form changes the caller's texts as they
 * are typed, while the editor works on copies and writes the buffer only after OK.
 */
#include "client/gui/form.h"

#include <cstring>

#include "client/gui/draw.h"
#include "client/gui/modal.h"
#include "client/gui/pointer.h"
#include "pc/api/bgi.h"
#include "pc/api/memory.h"

namespace {

constexpr int16_t kRight = 631;
constexpr int16_t kBottom = 471;
constexpr int16_t kButtonTop = 437;
constexpr int16_t kGap = 16;
constexpr int16_t kMinWidth = 286;
constexpr uint16_t kDotted = 0x3333;
// Above the buttons and below the menu bar: 416 - 28 x 14 = 24.
constexpr int16_t kMaxFields = 14;
constexpr int16_t kNoField = -1;

const char* const kLabels[2] = {"   OK  ", " Annuler"};

int16_t length(const char* s) {
    return static_cast<int16_t>(std::strlen(s));
}

int16_t buttons_width() {
    return static_cast<int16_t>(button_width(kLabels[0]) + button_width(kLabels[1]) + kGap);
}

// Room for the content or for the buttons with 40 pixels to spare, and at least kMinWidth: content
// 200 gives 286, content 358 gives 358.
int16_t window_width(int16_t content) {
    int16_t b = buttons_width();
    int16_t w = static_cast<int16_t>(content > b + 40 ? content : b + 40);
    return w < kMinWidth ? kMinWidth : w;
}

void place_buttons(int16_t left, int16_t w, ButtonRect* rects) {
    rects[0].x1 = static_cast<int16_t>(left + (w - buttons_width()) / 2);
    rects[0].y1 = kButtonTop;
    rects[1].y1 = kButtonTop;
    // layout_buttons draws the first button as focused; pattern 0 keeps that frame off the screen.
    // The dotted pattern then serves later focus changes.
    set_focus_pattern(0);
    layout_buttons(2, kGap, kLabels, rects);
    set_focus_pattern(kDotted);
}

void draw_focus(const ButtonRect* rects, int16_t focus, int16_t focused) {
    PointerHidden hidden;
    draw_button(rects[focus - 1].x1, rects[focus - 1].y1, kLabels[focus - 1], focused);
}

// The patterns belong to the whole program, so the dotted one must not outlive the window; with
// the saved copy at 0, set_button_bar brings back no frame either.
void close_frame(ModalFrame& frame) {
    modal_close(frame);
    set_focus_pattern(0);
    set_saved_focus_pattern(0);
}

struct Form {
    int16_t count;
    FIELD* fields;
    ButtonRect boxes[kMaxFields];

    void draw(int16_t i, bool active) const {
        const FIELD& f = fields[i];
        draw_field(f.text, boxes[i], static_cast<int16_t>(active ? f.cursor + 1 : 0));
    }

    // The first decimal field out of its range, or kNoField.
    int16_t out_of_range() const {
        // type_key checks a range only on Enter, and Tab or a click can leave a field without it,
        // so OK goes through the decimal fields again.
        for (int16_t i = 0; i < count; ++i) {
            const FIELD& f = fields[i];
            if (f.kind != FIELD_DECIMAL) continue;
            int32_t v = field_decimal_value(f.text);
            if (v < f.minimum || v > f.maximum) return i;
        }
        return kNoField;
    }
};

}  // namespace

int16_t form_dialog(int16_t count, FIELD* fields) {
    if (count < 1) return 0;
    if (count > kMaxFields) count = kMaxFields;
    int16_t l = 0;
    for (int16_t i = 0; i < count; ++i) {
        // The 2 extra characters and the 22 pixels are margins: a label of 10 and a field of 30
        // give k = 42 and a width of 358, with the text area from left + 99 to left + 338.
        int16_t k = static_cast<int16_t>(length(fields[i].label) + fields[i].width + 2);
        if (k > l) l = k;
    }
    int16_t w = window_width(static_cast<int16_t>(8 * l + 22));
    int16_t left = static_cast<int16_t>(kRight - w);
    int16_t top = static_cast<int16_t>(416 - 28 * count);

    Form form{count, fields, {}};
    ModalFrame frame;
    modal_open(frame, left, top, kRight, kBottom);
    draw_panel(left, top, kRight, kBottom);
    for (int16_t i = 0; i < count; ++i) {
        FIELD& f = fields[i];
        if (f.cursor < 0) f.cursor = 0;
        // Keeps the cursor in the field, though it may still lie behind the text; type_key pulls
        // it back.
        if (f.cursor > f.width - 1) f.cursor = static_cast<int16_t>(f.width - 1);
        int16_t y = static_cast<int16_t>(top + 28 * i + 11);
        bgi::setcolor(15);
        bgi::outtextxy(left + 11, y, f.label);
        int16_t x1 = static_cast<int16_t>(left + 19 + 8 * length(f.label));
        form.boxes[i] = ButtonRect{x1, static_cast<int16_t>(x1 + 8 * f.width - 1), y,
                                   static_cast<int16_t>(y + 7)};
        form.draw(i, false);
    }
    ButtonRect rects[2] = {};
    place_buttons(left, w, rects);
    int16_t active = 0;
    form.draw(active, true);
    // While a field is active the buttons show no focus frame.
    draw_focus(rects, 1, 0);
    mouse_show();

    int16_t focus = 1, pressed = 0, result = 0;
    for (bool done = false; !done;) {
        Event e;
        const ModalStep step = modal_next_event(&e);
        // Takes the mark off before anything changes active or the cursor; the end of the loop
        // draws it again, so the branches only set values.
        if (active != kNoField) form.draw(active, false);
        bool pressing = e.type == EV_LEFT_PRESS || e.type == EV_LEFT_HELD;
        int16_t hit = kNoField;
        if (e.type == EV_LEFT_RELEASE) {
            for (int16_t i = 0; i < count && hit == kNoField; ++i) {
                const ButtonRect& b = form.boxes[i];
                // The border counts as part of the field except on the left, so that x minus x1
                // below is never negative.
                if (in_rect(e.x(), e.y(), b.x1, static_cast<int16_t>(b.y1 - 5),
                            static_cast<int16_t>(b.x2 + 5), static_cast<int16_t>(b.y2 + 5))) {
                    hit = i;
                }
            }
        }
        if (step == ModalStep::closed) {
            result = FORM_CLOSED;
            done = true;
        } else if (step == ModalStep::handled) {
            // The dispatcher had it; nothing for the window.
        } else if (e.type == EV_KEY && e.key() == KEY_ESCAPE) {
            result = 0;
            done = true;
        } else if (hit != kNoField) {
            if (active == kNoField) draw_focus(rects, focus, 0);
            active = hit;
            FIELD& f = fields[active];
            // 8 pixels a cell: 23 pixels from the left edge is cell 2. A click behind the text
            // goes to its end.
            int16_t c = static_cast<int16_t>((e.x() - form.boxes[active].x1) / 8);
            if (c > length(f.text)) c = length(f.text);
            if (c > f.width - 1) c = static_cast<int16_t>(f.width - 1);
            f.cursor = c;
        } else if (e.type == EV_KEY && active != kNoField) {
            FIELD& f = fields[active];
            uint16_t key = e.key();
            if (key == KEY_TAB) {
                if (active + 1 < count) {
                    ++active;
                } else {
                    active = kNoField;
                    focus = 1;
                    draw_focus(rects, focus, 1);
                }
            } else if (key == KEY_DOWN) {
                active = static_cast<int16_t>(active + 1 < count ? active + 1 : 0);
            } else if (key == KEY_SHIFT_TAB || key == KEY_UP) {
                active = static_cast<int16_t>(active > 0 ? active - 1 : count - 1);
            } else if (!edit_key(key, f.text, &f.cursor, &f.insert, f.width) &&
                       !type_key(key, f.text, &f.cursor, f.insert, f.width, f.kind, f.minimum,
                                 f.maximum)) {
                // Reached only when type_key returns 0, that is, on an accepted Enter. A single
                // field ends the form at once; otherwise OK gets the focus and a second Enter
                // confirms.
                if (count == 1) {
                    result = 1;
                    done = true;
                } else {
                    active = kNoField;
                    focus = 1;
                    draw_focus(rects, focus, 1);
                }
            }
        } else {
            switch (button_event(&e, 2, kLabels, rects, &focus, &pressed)) {
                case 1: {
                    int16_t bad = form.out_of_range();
                    if (bad == kNoField) {
                        result = 1;
                        done = true;
                    } else {
                        beep();
                        draw_focus(rects, focus, 0);
                        active = bad;
                    }
                    break;
                }
                case 2:
                    result = 0;
                    done = true;
                    break;
                default:
                    // button_event has already moved the focus: Tab on OK gives 2 and stays with
                    // the buttons, Tab on Annuler wraps to 1 and is sent on to the first field.
                    if (active == kNoField && e.type == EV_KEY && e.key() == KEY_TAB &&
                        focus == 1) {
                        draw_focus(rects, focus, 0);
                        active = 0;
                    }
                    break;
            }
            // button_event may have drawn the frame again on raising a button. During a press this
            // would paint the raised button over the pressed one, so it waits for the release.
            if (active != kNoField && !done && !pressing) draw_focus(rects, focus, 0);
        }
        if (!done && active != kNoField && !pressing) form.draw(active, true);
    }

    close_frame(frame);
    return result;
}

// --- the text editor -------------------------------------------------------

namespace {

// Text rows are 10 pixels high and cells 8 wide, from (tx, ty). column may be past the end of a
// short line; line stays within 0 to n - 1.
struct Editor {
    int16_t n, width;
    char** lines;
    int16_t tx, ty;
    int16_t line = 0, column = 0;
    int16_t insert = 1;

    // Up and Down keep column as it is: 20 shows at 5 on a line of 5 characters and at 20 again on
    // one of 30.
    int16_t shown_column() const {
        int16_t len = length(lines[line]);
        return column < len ? column : len;
    }

    // Colour 0 draws the cursor and 15, the background, erases it, so line and column must not
    // change between the two.
    void cursor(int colour) const {
        PointerHidden hidden;
        int16_t x = static_cast<int16_t>(tx + 8 * shown_column());
        bgi::setcolor(colour);
        bgi::line(x, ty + 10 * line - 2, x, ty + 10 * line + 9);
    }

    void draw_line(int16_t i) const {
        PointerHidden hidden;
        bgi::setfillstyle(bgi::SOLID_FILL, 15);
        bgi::bar(tx, ty + 10 * i - 1, tx + 8 * width - 1, ty + 10 * i + 8);
        bgi::setcolor(0);
        bgi::outtextxy(tx, ty + 10 * i, lines[i]);
    }
};

void free_lines(char** lines, int16_t n) {
    for (int16_t i = 0; i < n; ++i) {
        if (lines[i]) dos::farfree(lines[i]);
    }
    dos::farfree(lines);
}

}  // namespace

// The buffer needs n x (width + 1) + 1 bytes, as each line is written back with a newline and a
// NUL ends the whole. Lack of memory returns 0, like a cancel.
int16_t text_editor(const char* title, int16_t n, int16_t width, char* buffer) {
    if (n < 1 || width < 1) return 0;
    char** lines = static_cast<char**>(dos::farmalloc(sizeof(char*) * static_cast<uint32_t>(n)));
    if (!lines) return 0;
    // free_lines looks at all n entries, so they must be null before an allocation can fail.
    for (int16_t i = 0; i < n; ++i) lines[i] = nullptr;
    const char* p = buffer;
    for (int16_t i = 0; i < n; ++i) {
        lines[i] = static_cast<char*>(dos::farmalloc(static_cast<uint32_t>(width + 1)));
        if (!lines[i]) {
            free_lines(lines, n);
            return 0;
        }
        int16_t k = 0;
        while (k < width && *p && *p != '\n') lines[i][k++] = *p++;
        lines[i][k] = '\0';
        // A newline right after a full row is taken here and makes no empty line. With width 4,
        // "abcdef", a newline and "x" fill the rows "abcd", "ef" and "x".
        if (*p == '\n') ++p;
    }

    int16_t d = length(title) > width ? length(title) : width;
    int16_t w = window_width(static_cast<int16_t>(8 * d + 22));
    int16_t left = static_cast<int16_t>(kRight - w);
    // Leaves 22 pixels above the text for the title; for 10 lines, top is 294 and the text starts
    // at 316.
    int16_t top = static_cast<int16_t>(394 - 10 * n);
    Editor ed{n, width, lines, static_cast<int16_t>(left + (w - 8 * width) / 2),
              static_cast<int16_t>(416 - 10 * n)};

    ModalFrame frame;
    modal_open(frame, left, top, kRight, kBottom);
    draw_panel(left, top, kRight, kBottom);
    bgi::setcolor(15);
    bgi::outtextxy(kRight - w / 2 - 4 * length(title), top + 9, title);
    bgi::setfillstyle(bgi::SOLID_FILL, 15);
    bgi::bar(ed.tx - 1, ed.ty - 2, ed.tx + 8 * width, ed.ty + 10 * n);
    draw_bevel(static_cast<int16_t>(ed.tx - 2), static_cast<int16_t>(ed.ty - 3),
               static_cast<int16_t>(ed.tx + 8 * width + 1),
               static_cast<int16_t>(ed.ty + 10 * n + 1), 7, 0, 1);
    bgi::setcolor(0);
    for (int16_t i = 0; i < n; ++i) bgi::outtextxy(ed.tx, ed.ty + 10 * i, lines[i]);
    ButtonRect rects[2] = {};
    place_buttons(left, w, rects);
    ed.cursor(0);
    mouse_show();

    int16_t focus = 1, pressed = 0, result = 0;
    for (bool done = false; !done;) {
        Event e;
        const ModalStep step = modal_next_event(&e);
        ed.cursor(15);
        if (step == ModalStep::closed) {
            result = TEXT_EDITOR_CLOSED;
            done = true;
        } else if (step == ModalStep::handled) {
            // The dispatcher had it; nothing for the window.
        } else if (e.type == EV_KEY) {
            uint16_t key = e.key();
            char* text = lines[ed.line];
            if (key == KEY_ESCAPE) {
                done = true;
            } else if (key == KEY_ENTER) {
                if (ed.line + 1 < n) {
                    ++ed.line;
                    ed.column = 0;
                }
            } else if (key == KEY_UP) {
                if (ed.line > 0) --ed.line;
            } else if (key == KEY_DOWN) {
                if (ed.line + 1 < n) ++ed.line;
            } else if (key == KEY_TAB || key == KEY_SHIFT_TAB) {
                // The keyboard has no way to the buttons here.
            } else {
                // edit_key and type_key index the text by column, so it must first lie within the
                // line.
                ed.column = ed.shown_column();
                int16_t edited = ed.line;
                bool was_last = ed.column == width - 1;
                // Worked out before the key is applied, since type_key leaves the cursor on the
                // last cell whether it stored or refused. With width 10, a character stored at
                // column 9 moves the cursor on to the next line.
                bool stores = key >= 0x20 && key < 256 && !(ed.insert && length(text) >= width);
                if (!edit_key(key, text, &ed.column, &ed.insert, width)) {
                    type_key(key, text, &ed.column, ed.insert, width, FIELD_PRINTABLE, 0, 0);
                    if (stores && was_last && length(text) == width && ed.line + 1 < n) {
                        ++ed.line;
                        ed.column = 0;
                    }
                }
                ed.draw_line(edited);
            }
        } else if (e.type == EV_LEFT_RELEASE &&
                   in_rect(e.x(), e.y(), ed.tx, ed.ty, static_cast<int16_t>(ed.tx + 8 * width - 1),
                           static_cast<int16_t>(ed.ty + 10 * n - 1))) {
            // in_rect has kept the results within 0 to n - 1 and 0 to width - 1.
            ed.line = static_cast<int16_t>((e.y() - ed.ty) / 10);
            ed.column = static_cast<int16_t>((e.x() - ed.tx) / 8);
        } else {
            switch (button_event(&e, 2, kLabels, rects, &focus, &pressed)) {
                case 1:
                    result = 1;
                    done = true;
                    break;
                case 2:
                    done = true;
                    break;
                default:
                    break;
            }
        }
        if (!done) ed.cursor(0);
    }

    close_frame(frame);
    // Empty lines are written too: "ab" and an empty line give "ab" and two newlines.
    if (result == 1) {
        char* out = buffer;
        for (int16_t i = 0; i < n; ++i) {
            size_t len = std::strlen(lines[i]);
            std::memcpy(out, lines[i], len);
            out += len;
            *out++ = '\n';
        }
        *out = '\0';
    }
    free_lines(lines, n);
    return result;
}
