/*
 * Runs a scrolling list in a modal window: a picker when it starts with a selection, a viewer when
 * it does not. PickList holds the scroll position and the highlighted line and moves them;
 * PickListWindow draws the frame and turns keys, clicks and held arrows into moves or into an
 * answer. Lines count from 1 and their text comes from the caller's LineFn. The rectangle
 * pick_list works out is both what modal_run saves and what the window paints, so nothing may be
 * drawn outside it.
 */
#include "client/gui/pick_list.h"

#include "client/gui/buttons.h"
#include "client/gui/draw.h"
#include "client/gui/modal.h"
#include "client/gui/pointer.h"
#include "client/gui/repeat.h"
#include "pc/api/bgi.h"
#include "pc/api/sound.h"
#include "pc/cp437.h"

namespace {

constexpr uint16_t KEY_PAGE_UP = 256 + 0x49;
constexpr uint16_t KEY_PAGE_DOWN = 256 + 0x51;

// Numbered from 1 like the results of button_event, where 0 means no button. Labels and rectangles
// sit at the number minus 1.
enum Button : int16_t { kEnd = 1, kPrevious, kNext, kUp, kDown, kButtons = kDown };

struct PickList {
    int16_t tx, ty;  // text area's top left corner
    int16_t visible, width, total;
    int16_t top = 1;
    int16_t selected;
    // Set once by pick_list. When false, selected is neither shown nor returned.
    bool selecting;
    LineFn line;

    bool in_view(int16_t k) const { return k >= top && k < top + visible; }

    void draw_lines() const {
        draw_list_lines(tx, ty, top, selecting ? selected : 0, visible, width, line);
    }

    // Repaints just the two lines concerned. The new line is drawn without a check, so k must be
    // in view; the old one may have been scrolled out.
    void highlight(int16_t k) {
        if (k == selected) return;
        PointerHidden hidden;
        if (in_view(selected)) draw_list_line(tx, ty, top, selected, 0, width, line);
        selected = k;
        draw_list_line(tx, ty, top, selected, 1, width, line);
    }

    void move_view(int16_t d) {
        int16_t last_top = static_cast<int16_t>(total - visible + 1 > 1 ? total - visible + 1 : 1);
        if (top + d < 1) {
            // This beep is for the viewer; with a selection, move beeps when the highlight cannot
            // go further.
            if (!selecting && top == 1) {
                beep();
                return;
            }
            top = 1;
        } else if (top + d > last_top) {
            if (!selecting && top == last_top) {
                beep();
                return;
            }
            top = last_top;
        } else {
            top = static_cast<int16_t>(top + d);
        }
        draw_lines();
    }

    void move(int16_t d) {
        if (selecting && in_view(selected)) {
            int32_t k = selected + d;
            if (k < 1) k = 1;
            if (k > total) k = total;
            if (in_view(static_cast<int16_t>(k))) {
                if (k == selected) {
                    beep();
                } else {
                    highlight(static_cast<int16_t>(k));
                }
                return;
            }
            // Set directly, without highlight, because move_view redraws all the visible lines.
            selected = static_cast<int16_t>(k);
        }
        move_view(d);
    }

    // The line under the pointer, 0 when none is there.
    int16_t line_under(int16_t px, int16_t py) const {
        // Counts only rows that hold a line, so a click in the blank space under a short list hits
        // nothing.
        int16_t present =
            static_cast<int16_t>(total - top + 1 < visible ? total - top + 1 : visible);
        if (present <= 0) return 0;
        if (!in_rect(px, py, tx, ty, static_cast<int16_t>(tx + 8 * width - 1),
                     static_cast<int16_t>(ty + 10 * present - 1))) {
            return 0;
        }
        return static_cast<int16_t>(top + (py - ty) / 10);
    }
};

void fill(int colour, int x1, int y1, int x2, int y2) {
    bgi::setfillstyle(bgi::SOLID_FILL, colour);
    bgi::bar(x1, y1, x2, y2);
}

// In the order of Button. The last two are the up and down triangles of code page 437.
const char* const kLabels[kButtons] = {"Fin", "Page précédente"_cp, "Page suivante"_cp, "\x1E",
                                       "\x1F"};

// The window around the list: its frame, the buttons, and what the keys and
// the pointer do to the list.
class PickListWindow : public ModalWindow {
  public:
    PickListWindow(const PickList& list, int16_t x, int16_t y, int16_t x2, int16_t y2)
        : p_(list), x_(x), y_(y), x2_(x2), y2_(y2) {}

    void draw() override {
        int16_t text_right = static_cast<int16_t>(p_.tx + 8 * p_.width);
        int16_t text_bottom = static_cast<int16_t>(p_.ty + 10 * p_.visible);
        set_panel_colour(11);
        set_focus_pattern(0);
        fill(11, x_, y_, x2_, y2_);
        fill(7, text_right + 1, p_.ty, x2_ - 5, text_bottom);
        fill(15, p_.tx, p_.ty, text_right, text_bottom);
        bgi::setcolor(0);
        bgi::rectangle(x_, y_, x2_, y2_);
        bgi::rectangle(p_.tx - 1, p_.ty - 1, text_right + 1, text_bottom + 1);
        bgi::line(x2_ - 4, p_.ty, x2_ - 4, text_bottom - 1);
        // Puts the button's last pixel at x2_ - 4 whatever its label, so the four buttons on the
        // right line up.
        auto right_x = [&](int16_t i) {
            return static_cast<int16_t>(x2_ - button_width(kLabels[i]) - 3);
        };
        const int16_t xs[kButtons] = {static_cast<int16_t>(x_ + 4), right_x(1), right_x(2),
                                      right_x(3), right_x(4)};
        const int16_t ys[kButtons] = {static_cast<int16_t>(y_ + 4), static_cast<int16_t>(y_ + 4),
                                      static_cast<int16_t>(text_bottom + 4),
                                      static_cast<int16_t>(y_ + 29),
                                      static_cast<int16_t>(text_bottom - 21)};
        for (int16_t i = 0; i < kButtons; ++i) {
            rects_[i] =
                ButtonRect{xs[i], static_cast<int16_t>(xs[i] + button_width(kLabels[i]) - 1), ys[i],
                           static_cast<int16_t>(ys[i] + 21)};
            draw_button_face(xs[i], ys[i], kLabels[i]);
        }
        p_.draw_lines();
    }

    std::optional<int16_t> handle(const Event& e) override {
        if (e.type == EV_KEY) return key(e.key());
        bool left = e.type == EV_LEFT_PRESS || e.type == EV_LEFT_HELD || e.type == EV_LEFT_RELEASE;
        // Lines come before buttons. Press and drag only move the highlight; the release picks the
        // line, so the player can still slide to another one. A viewer skips this and its clicks
        // go to the buttons.
        if (p_.selecting && left) {
            int16_t k = p_.line_under(e.x(), e.y());
            if (k != 0) {
                p_.highlight(k);
                if (e.type == EV_LEFT_RELEASE) return k;
                return std::nullopt;
            }
        }
        const int16_t b = button_event(&e, kButtons, kLabels, rects_, &focus_, &pressed_);
        if (b == kEnd) return 0;
        // The page buttons do what the page keys do.
        if (b == kPrevious || b == kNext) key(b == kPrevious ? KEY_PAGE_UP : KEY_PAGE_DOWN);
        // Held, the arrows step at the pace of a held key: the loop itself
        // turns as fast as the machine goes.
        const int16_t arrow = pressed_ == kUp || pressed_ == kDown ? pressed_ : 0;
        // Called with 0 as well when no arrow is held: that resets the repeat, so the next press
        // acts at once. A held arrow steps at ticks 0, 9, 11 and 13, and so on.
        if (repeat_due(&repeat_, arrow, dos::bios_ticks())) p_.move(arrow == kUp ? -1 : 1);
        return std::nullopt;
    }

    void restore() override {
        set_focus_pattern(previous_focus_);
        set_panel_colour(previous_panel_);
    }

  private:
    std::optional<int16_t> key(uint16_t k) {
        switch (k) {
            // In a viewer Enter does nothing; only Fin, its letter or Escape closes it from the
            // keyboard or the mouse.
            case KEY_ENTER:
                if (p_.selecting) return p_.selected;
                break;
            case KEY_ESCAPE:
            case 'F':
            case 'f':
                return 0;
            case KEY_UP:
                p_.move(-1);
                break;
            case KEY_DOWN:
                p_.move(1);
                break;
            case KEY_PAGE_UP:
                p_.move(static_cast<int16_t>(-p_.visible));
                break;
            case KEY_PAGE_DOWN:
                p_.move(p_.visible);
                break;
            default:
                break;
        }
        return std::nullopt;
    }

    // The window's own copy: scrolling and highlighting reach the caller only through the returned
    // number.
    PickList p_;
    int16_t x_, y_, x2_, y2_;
    ButtonRect rects_[kButtons] = {};
    int16_t focus_ = 1, pressed_ = 0;
    Repeat repeat_;
    // Both settings are read at construction, before draw changes them.
    uint16_t previous_panel_ = get_panel_colour();
    uint16_t previous_focus_ = get_focus_pattern();
};

}  // namespace

int16_t pick_list(int16_t x, int16_t y, int16_t visible, int16_t width, int16_t selected,
                  int16_t total, LineFn line) {
    if (visible < 1) visible = 1;
    if (width < 1) width = 1;
    if (total < 0) total = 0;
    PickList p{static_cast<int16_t>(x + 5),
               static_cast<int16_t>(y + 30),
               visible,
               width,
               total,
               1,
               selected,
               selected != 0,
               line};
    // Left to right: 5 pixels of border, the text, then 25 for the arrows. Downwards: 30 above the
    // text and 29 below it for the lower button and its margins. A list of 30 columns and 7 lines
    // ends at x + 270, y + 129.
    int16_t x2 = static_cast<int16_t>(x + 8 * width + 30);
    int16_t y2 = static_cast<int16_t>(y + 10 * visible + 59);
    PickListWindow window(p, x, y, x2, y2);
    return modal_run(window, ModalRect{x, y, x2, y2}, PICK_LIST_CLOSED);
}
