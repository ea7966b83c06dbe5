/*
 * Shows a modal box whose bottom right corner is fixed at (631, 471), so that it grows up and to
 * the left with its texts. message_box_texts splits one flat array into lines and labels;
 * message_box_lists clamps the counts, measures the texts, works out the rectangle and hands a
 * MessageBox to modal_run. Drawing fills in the button rectangles that handle later passes to
 * button_event, so draw must run before the first event, as it does in modal_run.
 */
#include "client/gui/message_box.h"

#include <cstring>

#include "client/gui/buttons.h"
#include "client/gui/draw.h"
#include "client/gui/modal.h"
#include "pc/api/bgi.h"

namespace {

constexpr int16_t kRight = 631;
constexpr int16_t kBottom = 471;
constexpr int16_t kButtonTop = 437;
constexpr int16_t kGap = 16;
constexpr uint16_t kDotted = 0x3333;
// The widest line that keeps the box on the screen (8 x 76 + 22 = 630), and
// the most lines that keep its top on it (416 - 14 x 29 = 10).
constexpr int16_t kMaxColumns = 76;
constexpr int16_t kMaxShownLines = 29;

// Clamped before the cast, so even a very long text gives at most 76. A BOXED_LINE marker is
// counted too.
int16_t columns(const char* s) {
    size_t n = std::strlen(s);
    return static_cast<int16_t>(n > static_cast<size_t>(kMaxColumns) ? kMaxColumns : n);
}

// The first n characters of text, drawn at (x, y).
void text_at(int16_t x, int16_t y, const char* text, int16_t n) {
    // Both calls take n from columns, so the cut text and its zero fit.
    char cut[kMaxColumns + 1];
    std::memcpy(cut, text, static_cast<size_t>(n));
    cut[n] = '\0';
    bgi::outtextxy(x, y, cut);
}

// A column is 8 pixels wide, so half of a line of k characters is 4 * k. The marker counts in k
// but is not drawn: with 10 characters after it k is 11, the text starts at xc - 40 and the bar
// runs from xc - 42 to xc + 41, two pixels past the text on either side.
void draw_line(int16_t xc, int16_t top, const char* text) {
    int16_t k = columns(text);
    if (text[0] == BOXED_LINE) {
        bgi::setfillstyle(bgi::SOLID_FILL, 15);
        bgi::bar(xc - 4 * (k - 1) - 2, top - 3, xc + 4 * (k - 1) + 1, top + 10);
        bgi::setcolor(0);
        text_at(static_cast<int16_t>(xc - 4 * (k - 1)), top, text + 1, static_cast<int16_t>(k - 1));
    } else {
        bgi::setcolor(15);
        text_at(static_cast<int16_t>(xc - 4 * k), top, text, k);
    }
}

// The box: its lines centred, its buttons in a row below them.
class MessageBox : public ModalWindow {
  public:
    MessageBox(int16_t left, int16_t top, int16_t buttons_width, int16_t nlines,
               const char* const* lines, int16_t nbuttons, const char* const* labels)
        : left_(left),
          top_(top),
          buttons_width_(buttons_width),
          nlines_(nlines),
          lines_(lines),
          nbuttons_(nbuttons),
          labels_(labels) {}

    void draw() override {
        const int16_t w = static_cast<int16_t>(kRight - left_);
        const int16_t xc = static_cast<int16_t>(kRight - w / 2);
        set_panel_colour(4);
        draw_panel(left_, top_, kRight, kBottom);
        for (int16_t i = 0; i < nlines_; ++i)
            draw_line(xc, static_cast<int16_t>(top_ + 14 * i + 11), lines_[i]);
        set_focus_pattern(kDotted);
        set_saved_focus_pattern(kDotted);
        // buttons_width_ already includes the gaps, so the row is centred as a whole.
        int16_t x = static_cast<int16_t>(left_ + (w - buttons_width_) / 2);
        for (int16_t i = 0; i < nbuttons_; ++i) {
            int16_t bw = button_width(labels_[i]);
            rects_[i] = ButtonRect{x, static_cast<int16_t>(x + bw - 1), kButtonTop,
                                   static_cast<int16_t>(kButtonTop + 21)};
            draw_button(x, kButtonTop, labels_[i], i == 0);
            x = static_cast<int16_t>(x + bw + kGap);
        }
    }

    std::optional<int16_t> handle(const Event& e) override {
        // Escape has to answer 0 here: a 0 from button_event means that no button was activated,
        // and keeps the box open.
        if (e.type == EV_KEY && e.key() == KEY_ESCAPE) return 0;
        int16_t k = button_event(&e, nbuttons_, labels_, rects_, &focus_, &pressed_);
        if (k != 0) return k;
        return std::nullopt;
    }

    void restore() override {
        set_focus_pattern(0);
        set_saved_focus_pattern(0);
        set_panel_colour(previous_panel_);
    }

  private:
    int16_t left_, top_, buttons_width_;
    int16_t nlines_;
    const char* const* lines_;
    int16_t nbuttons_;
    const char* const* labels_;
    ButtonRect rects_[MAX_BOX_BUTTONS] = {};
    int16_t focus_ = 1, pressed_ = 0;
    // Read when the box is constructed, before draw sets colour 4, so that restore can put it
    // back.
    uint16_t previous_panel_ = get_panel_colour();
};

}  // namespace

int16_t message_box_lists(int16_t nlines, int16_t nbuttons, const char* const* lines,
                          const char* const* labels) {
    if (nlines < 0) nlines = 0;
    // message_box_texts lets 30 lines through; the 30th would put the top at 416 - 420 = -4.
    if (nlines > kMaxShownLines) nlines = kMaxShownLines;
    if (nbuttons < 0) nbuttons = 0;
    if (nbuttons > MAX_BOX_BUTTONS) nbuttons = MAX_BOX_BUTTONS;
    int16_t longest = 0;
    for (int16_t i = 0; i < nlines; ++i) {
        int16_t k = columns(lines[i]);
        if (k > longest) longest = k;
    }
    // Buttons that would push the box off the screen are left out.
    int16_t b = 0;
    // Stops at the first label that does not fit, so the buttons shown are the first ones and
    // their numbers still match the caller's labels.
    int16_t shown = 0;
    for (; shown < nbuttons; ++shown) {
        int16_t next = static_cast<int16_t>(b + (shown ? kGap : 0) + button_width(labels[shown]));
        if (next + 40 > kRight) break;
        b = next;
    }
    int16_t w = static_cast<int16_t>(8 * longest + 22 > b + 40 ? 8 * longest + 22 : b + 40);
    int16_t left = static_cast<int16_t>(kRight - w);
    // Three lines put the top at 374. Whatever the count, the last line is drawn at y = 413, above
    // the buttons at 437.
    int16_t top = static_cast<int16_t>(416 - 14 * nlines);
    MessageBox box(left, top, b, nlines, lines, shown, labels);
    return modal_run(box, ModalRect{left, top, kRight, kBottom}, MESSAGE_BOX_CLOSED);
}

int16_t message_box_texts(int16_t nlines, int16_t nbuttons, int16_t ntexts,
                          const char* const* texts) {
    const char* lines[MAX_BOX_LINES] = {};
    const char* labels[MAX_BOX_BUTTONS] = {};
    // Every text is taken off the list, so the labels stay labels even when
    // there are more texts than the box shows.
    int16_t next = 0;
    auto take = [&]() -> const char* { return next < ntexts ? texts[next++] : ""; };
    // With 32 lines announced, texts 31 and 32 are taken and dropped, and the first label is text
    // 33.
    for (int16_t i = 0; i < nlines; ++i) {
        const char* t = take();
        if (i < MAX_BOX_LINES) lines[i] = t;
    }
    for (int16_t i = 0; i < nbuttons; ++i) {
        const char* t = take();
        if (i < MAX_BOX_BUTTONS) labels[i] = t;
    }
    return message_box_lists(nlines < MAX_BOX_LINES ? nlines : MAX_BOX_LINES,
                             nbuttons < MAX_BOX_BUTTONS ? nbuttons : MAX_BOX_BUTTONS, lines,
                             labels);
}
