#include "client/lobby/page_buttons.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "client/gui/buttons.h"
#include "client/gui/pointer.h"
#include "client/lobby/frames.h"
#include "client/lobby/main_bar.h"
#include "client/terminal/term_keys.h"
#include "pc/api/bgi.h"
#include "pc/api/memory.h"

namespace {

struct PageButton {
    char* label;
    char* text;   // what a click sends, or null for a videotex key
    char letter;  // the videotex key, when text is null
    int16_t handle;
    int16_t x, y;  // the top left corner of what it covers
    void* under;   // the screen the button covers, or null
};

PageButton g_entries[MAX_PAGE_BUTTONS] = {};
int16_t g_count = 0;

void click(int16_t k) {
    const PageButton& e = g_entries[k];
    if (e.text) {
        send_text_command(e.text);
    } else if (e.letter) {
        send_videotex_key(e.letter);
    }
}

// Entry k is always bound to the k-th of these.
template <int16_t K>
void click_entry() {
    click(K);
}

template <int16_t... K>
constexpr auto make_actions(std::integer_sequence<int16_t, K...>) {
    return std::array<void (*)(), sizeof...(K)>{click_entry<K>...};
}
constexpr auto kActions = make_actions(std::make_integer_sequence<int16_t, MAX_PAGE_BUTTONS>{});

struct KeyWord {
    const char* word;
    char letter;
};
constexpr KeyWord kKeyWords[] = {
    {"ENVOI", videotex_key::envoi},       {"SUITE", videotex_key::suite},
    {"RETOUR", videotex_key::retour},     {"GUIDE", videotex_key::guide},
    {"SOMMAIRE", videotex_key::sommaire}, {"ANNULATION", videotex_key::annulation},
};

char* heap_copy(const char* from, size_t n) {
    auto* s = static_cast<char*>(dos::farmalloc(static_cast<uint32_t>(n + 1)));
    if (!s) return nullptr;
    std::memcpy(s, from, n);
    s[n] = 0;
    return s;
}

// The page area's last column of pixels, and a button's size.
constexpr int kPageRight = 625;
constexpr int kButtonHeight = 22;
constexpr int kButtonPadding = 14;
constexpr size_t kLabelMax = (kPageRight - 338 + 1 - kButtonPadding) / 8;

int16_t clamp(int v, int lo, int hi) {
    return static_cast<int16_t>(v < lo ? lo : v > hi ? hi : v);
}

// A button low on the page reaches over the frame below it, which the page's
// clear does not paint: what it covers is kept to be put back.
void* save_under(int x1, int y1, int x2, int y2) {
    void* image = dos::farmalloc(bgi::imagesize(x1, y1, x2, y2));
    if (!image) return nullptr;
    PointerHidden hidden;
    bgi::getimage(x1, y1, x2, y2, image);
    return image;
}

void put_back(PageButton& e) {
    if (!e.under) return;
    {
        PointerHidden hidden;
        bgi::putimage(e.x, e.y, e.under, bgi::COPY_PUT);
    }
    dos::farfree(e.under);
    e.under = nullptr;
}

}  // namespace

void page_button_define(const char* line) {
    constexpr uint8_t kPosition = 0x1F;
    constexpr int kRowZero = 0x40;
    constexpr int kColumnOne = 0x41;
    size_t length = std::strlen(line);
    if (length < 8 || static_cast<uint8_t>(line[1]) != kPosition) return;
    // The table has 20 fixed actions: a 21st definition is refused.
    if (g_count >= MAX_PAGE_BUTTONS) return;

    const char* label_start = line + 4;
    const char* colon = std::strchr(label_start, ':');
    if (!colon) return;
    // The button never leaves the page on the right, where the screen ends
    // soon after: a label too long for the page is cut, and a button that
    // would cross the edge is moved back in.
    const size_t label_length = std::min(static_cast<size_t>(colon - label_start), kLabelMax);
    const int width = 8 * static_cast<int>(label_length) + kButtonPadding;

    int row = static_cast<uint8_t>(line[2]);
    int column = static_cast<uint8_t>(line[3]);
    const int16_t x = clamp(338 + 8 * (column - kColumnOne), 338, kPageRight + 1 - width);
    int y = 59 + 10 * (row - kRowZero);
    if (row == kRowZero) y -= 9;
    const int16_t y16 = clamp(y, 57, 305);

    const char* action = colon + 1;
    const char* end = std::strchr(action, '\r');
    size_t action_length = end ? static_cast<size_t>(end - action) : std::strlen(action);
    if (action_length == 0) return;

    PageButton e{};
    e.label = heap_copy(label_start, label_length);
    if (!e.label) return;
    for (const KeyWord& k : kKeyWords) {
        if (std::strlen(k.word) == action_length &&
            std::memcmp(k.word, action, action_length) == 0) {
            e.letter = k.letter;
        }
    }
    if (!e.letter) {
        // The action followed by a line feed.
        e.text = static_cast<char*>(dos::farmalloc(static_cast<uint32_t>(action_length + 2)));
        if (!e.text) {
            dos::farfree(e.label);
            return;
        }
        std::memcpy(e.text, action, action_length);
        e.text[action_length] = '\n';
        e.text[action_length + 1] = 0;
    }

    BUTTON entry{x, 0, y16, 0, 1, e.label, kActions[static_cast<size_t>(g_count)]};
    // The focus frame goes one pixel round the button.
    e.x = static_cast<int16_t>(x - 1);
    e.y = static_cast<int16_t>(y16 - 1);
    e.under = save_under(e.x, e.y, x + width, y16 + kButtonHeight);
    int16_t handle = add_button(&entry);
    if (handle == 0) {
        dos::farfree(e.label);
        if (e.text) dos::farfree(e.text);
        if (e.under) dos::farfree(e.under);
        return;
    }
    e.handle = handle;
    g_entries[g_count++] = e;
}

void page_buttons_clear() {
    // Nothing added, nothing to redraw (the terminal clears its page before
    // the bar is first installed).
    if (g_count == 0) return;
    // Last first, so that where buttons overlap each one gives back what it
    // found, and the first what was there before any.
    while (g_count > 0) {
        PageButton& e = g_entries[--g_count];
        put_back(e);
        if (e.text) dos::farfree(e.text);
        dos::farfree(e.label);
        remove_button(e.handle);
        e = PageButton{};
    }
    set_button_bar(main_button_table(), 0);
}

int16_t page_button_count() {
    return g_count;
}

const char* page_button_label(int16_t k) {
    return k >= 0 && k < g_count ? g_entries[k].label : nullptr;
}

int16_t page_button_handle(int16_t k) {
    return k >= 0 && k < g_count ? g_entries[k].handle : 0;
}

void page_buttons_reset() {
    for (PageButton& e : g_entries) e = PageButton{};
    g_count = 0;
}
