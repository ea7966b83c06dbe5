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

void clear_focus_patterns() {
    set_focus_pattern(0);
    set_saved_focus_pattern(0);
}

// The form: its fields in a column, the two buttons below them. While a
// field is active the buttons show no focus frame.
class Form : public ModalWindow {
  public:
    Form(int16_t count, FIELD* fields, int16_t left, int16_t top, int16_t w)
        : count_(count), fields_(fields), left_(left), top_(top), w_(w) {}

    void draw() override {
        draw_panel(left_, top_, kRight, kBottom);
        for (int16_t i = 0; i < count_; ++i) {
            FIELD& f = fields_[i];
            if (f.cursor < 0) f.cursor = 0;
            if (f.cursor > f.width - 1) f.cursor = static_cast<int16_t>(f.width - 1);
            int16_t y = static_cast<int16_t>(top_ + 28 * i + 11);
            bgi::setcolor(15);
            bgi::outtextxy(left_ + 11, y, f.label);
            int16_t x1 = static_cast<int16_t>(left_ + 19 + 8 * length(f.label));
            boxes_[i] = ButtonRect{x1, static_cast<int16_t>(x1 + 8 * f.width - 1), y,
                                   static_cast<int16_t>(y + 7)};
            draw_field_box(i, false);
        }
        place_buttons(left_, w_, rects_);
        draw_field_box(active_, true);
        draw_focus(rects_, 1, 0);
    }

    void take_caret() override {
        if (active_ != kNoField) draw_field_box(active_, false);
    }

    void put_caret(const Event& e) override {
        if (active_ != kNoField && !pressing(e)) draw_field_box(active_, true);
    }

    std::optional<int16_t> handle(const Event& e) override {
        if (e.type == EV_KEY && e.key() == KEY_ESCAPE) return 0;
        if (int16_t hit = field_hit(e); hit != kNoField) {
            activate(hit, e.x());
            return std::nullopt;
        }
        if (e.type == EV_KEY && active_ != kNoField) return field_key(e.key());
        return button(e);
    }

    void restore() override { clear_focus_patterns(); }

  private:
    static bool pressing(const Event& e) {
        return e.type == EV_LEFT_PRESS || e.type == EV_LEFT_HELD;
    }

    void draw_field_box(int16_t i, bool active) const {
        const FIELD& f = fields_[i];
        draw_field(f.text, boxes_[i], static_cast<int16_t>(active ? f.cursor + 1 : 0));
    }

    // The field a click lands on (its box and a margin around it), or kNoField.
    int16_t field_hit(const Event& e) const {
        if (e.type != EV_LEFT_RELEASE) return kNoField;
        for (int16_t i = 0; i < count_; ++i) {
            const ButtonRect& b = boxes_[i];
            if (in_rect(e.x(), e.y(), b.x1, static_cast<int16_t>(b.y1 - 5),
                        static_cast<int16_t>(b.x2 + 5), static_cast<int16_t>(b.y2 + 5))) {
                return i;
            }
        }
        return kNoField;
    }

    void activate(int16_t i, int16_t x) {
        if (active_ == kNoField) draw_focus(rects_, focus_, 0);
        active_ = i;
        FIELD& f = fields_[active_];
        int16_t c = static_cast<int16_t>((x - boxes_[active_].x1) / 8);
        if (c > length(f.text)) c = length(f.text);
        if (c > f.width - 1) c = static_cast<int16_t>(f.width - 1);
        f.cursor = c;
    }

    // The keyboard leaves the fields for the buttons.
    void to_buttons() {
        active_ = kNoField;
        focus_ = 1;
        draw_focus(rects_, focus_, 1);
    }

    std::optional<int16_t> field_key(uint16_t key) {
        FIELD& f = fields_[active_];
        if (key == KEY_TAB) {
            if (active_ + 1 < count_) {
                ++active_;
            } else {
                to_buttons();
            }
        } else if (key == KEY_DOWN) {
            active_ = static_cast<int16_t>(active_ + 1 < count_ ? active_ + 1 : 0);
        } else if (key == KEY_SHIFT_TAB || key == KEY_UP) {
            active_ = static_cast<int16_t>(active_ > 0 ? active_ - 1 : count_ - 1);
        } else if (!edit_key(key, f.text, &f.cursor, &f.insert, f.width) &&
                   !type_key(key, f.text, &f.cursor, f.insert, f.width, f.kind, f.minimum,
                             f.maximum)) {
            if (count_ == 1) return 1;
            to_buttons();
        }
        return std::nullopt;
    }

    std::optional<int16_t> button(const Event& e) {
        switch (button_event(&e, 2, kLabels, rects_, &focus_, &pressed_)) {
            case 1: {
                int16_t bad = out_of_range();
                if (bad == kNoField) return 1;
                beep();
                draw_focus(rects_, focus_, 0);
                active_ = bad;
                break;
            }
            case 2:
                return 0;
            default:
                if (active_ == kNoField && e.type == EV_KEY && e.key() == KEY_TAB && focus_ == 1) {
                    draw_focus(rects_, focus_, 0);
                    active_ = 0;
                }
                break;
        }
        if (active_ != kNoField && !pressing(e)) draw_focus(rects_, focus_, 0);
        return std::nullopt;
    }

    // The first decimal field out of its range, or kNoField.
    int16_t out_of_range() const {
        for (int16_t i = 0; i < count_; ++i) {
            const FIELD& f = fields_[i];
            if (f.kind != FIELD_DECIMAL) continue;
            int32_t v = field_decimal_value(f.text);
            if (v < f.minimum || v > f.maximum) return i;
        }
        return kNoField;
    }

    int16_t count_;
    FIELD* fields_;
    int16_t left_, top_, w_;
    ButtonRect boxes_[kMaxFields] = {};
    ButtonRect rects_[2] = {};
    int16_t active_ = 0;
    int16_t focus_ = 1, pressed_ = 0;
};

}  // namespace

int16_t form_dialog(int16_t count, FIELD* fields) {
    if (count < 1) return 0;
    if (count > kMaxFields) count = kMaxFields;
    int16_t l = 0;
    for (int16_t i = 0; i < count; ++i) {
        int16_t k = static_cast<int16_t>(length(fields[i].label) + fields[i].width + 2);
        if (k > l) l = k;
    }
    int16_t w = window_width(static_cast<int16_t>(8 * l + 22));
    int16_t left = static_cast<int16_t>(kRight - w);
    int16_t top = static_cast<int16_t>(416 - 28 * count);
    Form form(count, fields, left, top, w);
    return modal_run(form, ModalRect{left, top, kRight, kBottom}, FORM_CLOSED);
}

// --- the text editor -------------------------------------------------------

namespace {

// The editor: a title, a column of lines in a sunken box, the two buttons.
// The keyboard has no way to the buttons here.
class Editor : public ModalWindow {
  public:
    Editor(const char* title, int16_t n, int16_t width, char** lines, int16_t left, int16_t top,
           int16_t w)
        : title_(title),
          n_(n),
          width_(width),
          lines_(lines),
          left_(left),
          top_(top),
          w_(w),
          tx_(static_cast<int16_t>(left + (w - 8 * width) / 2)),
          ty_(static_cast<int16_t>(416 - 10 * n)) {}

    void draw() override {
        draw_panel(left_, top_, kRight, kBottom);
        bgi::setcolor(15);
        bgi::outtextxy(kRight - w_ / 2 - 4 * length(title_), top_ + 9, title_);
        bgi::setfillstyle(bgi::SOLID_FILL, 15);
        bgi::bar(tx_ - 1, ty_ - 2, tx_ + 8 * width_, ty_ + 10 * n_);
        draw_bevel(static_cast<int16_t>(tx_ - 2), static_cast<int16_t>(ty_ - 3),
                   static_cast<int16_t>(tx_ + 8 * width_ + 1),
                   static_cast<int16_t>(ty_ + 10 * n_ + 1), 7, 0, 1);
        bgi::setcolor(0);
        for (int16_t i = 0; i < n_; ++i) bgi::outtextxy(tx_, ty_ + 10 * i, lines_[i]);
        place_buttons(left_, w_, rects_);
        cursor(0);
    }

    void take_caret() override { cursor(15); }
    void put_caret(const Event&) override { cursor(0); }

    std::optional<int16_t> handle(const Event& e) override {
        if (e.type == EV_KEY) {
            if (e.key() == KEY_ESCAPE) return 0;
            key(e.key());
        } else if (e.type == EV_LEFT_RELEASE &&
                   in_rect(e.x(), e.y(), tx_, ty_, static_cast<int16_t>(tx_ + 8 * width_ - 1),
                           static_cast<int16_t>(ty_ + 10 * n_ - 1))) {
            line_ = static_cast<int16_t>((e.y() - ty_) / 10);
            column_ = static_cast<int16_t>((e.x() - tx_) / 8);
        } else {
            switch (button_event(&e, 2, kLabels, rects_, &focus_, &pressed_)) {
                case 1:
                    return 1;
                case 2:
                    return 0;
                default:
                    break;
            }
        }
        return std::nullopt;
    }

    void restore() override { clear_focus_patterns(); }

  private:
    int16_t shown_column() const {
        int16_t len = length(lines_[line_]);
        return column_ < len ? column_ : len;
    }

    void cursor(int colour) const {
        PointerHidden hidden;
        int16_t x = static_cast<int16_t>(tx_ + 8 * shown_column());
        bgi::setcolor(colour);
        bgi::line(x, ty_ + 10 * line_ - 2, x, ty_ + 10 * line_ + 9);
    }

    void draw_line(int16_t i) const {
        PointerHidden hidden;
        bgi::setfillstyle(bgi::SOLID_FILL, 15);
        bgi::bar(tx_, ty_ + 10 * i - 1, tx_ + 8 * width_ - 1, ty_ + 10 * i + 8);
        bgi::setcolor(0);
        bgi::outtextxy(tx_, ty_ + 10 * i, lines_[i]);
    }

    void key(uint16_t key) {
        if (key == KEY_ENTER) {
            if (line_ + 1 < n_) {
                ++line_;
                column_ = 0;
            }
        } else if (key == KEY_UP) {
            if (line_ > 0) --line_;
        } else if (key == KEY_DOWN) {
            if (line_ + 1 < n_) ++line_;
        } else if (key != KEY_TAB && key != KEY_SHIFT_TAB) {
            type(key);
        }
    }

    // A full last column moves on to the next line when the key stored a character.
    void type(uint16_t key) {
        char* text = lines_[line_];
        column_ = shown_column();
        int16_t edited = line_;
        bool was_last = column_ == width_ - 1;
        bool stores = key >= 0x20 && key < 256 && !(insert_ && length(text) >= width_);
        if (!edit_key(key, text, &column_, &insert_, width_)) {
            type_key(key, text, &column_, insert_, width_, FIELD_PRINTABLE, 0, 0);
            if (stores && was_last && length(text) == width_ && line_ + 1 < n_) {
                ++line_;
                column_ = 0;
            }
        }
        draw_line(edited);
    }

    const char* title_;
    int16_t n_, width_;
    char** lines_;
    int16_t left_, top_, w_;
    int16_t tx_, ty_;
    int16_t line_ = 0, column_ = 0;
    int16_t insert_ = 1;
    ButtonRect rects_[2] = {};
    int16_t focus_ = 1, pressed_ = 0;
};

void free_lines(char** lines, int16_t n) {
    for (int16_t i = 0; i < n; ++i) {
        if (lines[i]) dos::farfree(lines[i]);
    }
    dos::farfree(lines);
}

}  // namespace

int16_t text_editor(const char* title, int16_t n, int16_t width, char* buffer) {
    if (n < 1 || width < 1) return 0;
    char** lines = static_cast<char**>(dos::farmalloc(sizeof(char*) * static_cast<uint32_t>(n)));
    if (!lines) return 0;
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
        if (*p == '\n') ++p;
    }

    int16_t d = length(title) > width ? length(title) : width;
    int16_t w = window_width(static_cast<int16_t>(8 * d + 22));
    int16_t left = static_cast<int16_t>(kRight - w);
    int16_t top = static_cast<int16_t>(394 - 10 * n);
    Editor editor(title, n, width, lines, left, top, w);
    const int16_t result =
        modal_run(editor, ModalRect{left, top, kRight, kBottom}, TEXT_EDITOR_CLOSED);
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
