/*
 * Writes text into a window of the video card's screen and reads keys through a BIOS callback. The
 * window's edges are kept 0-based and inclusive, while callers pass 1-based coordinates. The
 * cursor lives in the video card: putch, which cputs and vcprintf use for each character, reads
 * it, works on a local row and column and stores it back. getch and kbhit share pending_scan_, the
 * second half of a key without a character.
 */
#include "pc/conio.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace pc {

namespace {

constexpr uint16_t kCursorShapes[3] = {VideoCard::kHiddenCursor, 0x0007, VideoCard::kNormalCursor};

// Edges are 1-based and inclusive; a rectangle with its edges swapped is refused too.
bool on_screen(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= VideoCard::kColumns && bottom <= VideoCard::kRows &&
           left <= right && top <= bottom;
}

}  // namespace

Console::Console(VideoCard& video, KeyboardBios keyboard)
    : video_(video), keyboard_(std::move(keyboard)) {}

void Console::textmode(int /*mode*/) {
    // Every text mode is shown as the 80x25 colour mode.
    video_.set_mode(VideoCard::kTextMode);
    left_ = 0;
    top_ = 0;
    right_ = VideoCard::kColumns - 1;
    bottom_ = VideoCard::kRows - 1;
    attr_ = 0x07;
}

void Console::window(int left, int top, int right, int bottom) {
    if (!on_screen(left, top, right, bottom)) return;
    // window(10, 5, 70, 20) stores columns 9 to 69 and rows 4 to 19.
    left_ = left - 1;
    top_ = top - 1;
    right_ = right - 1;
    bottom_ = bottom - 1;
    video_.set_cursor(top_, left_);
}

void Console::clrscr() {
    video_.scroll(top_, left_, bottom_, right_, 0, attr_);
    video_.set_cursor(top_, left_);
}

void Console::clreol() {
    int row = video_.cursor_row();
    for (int c = video_.cursor_col(); c <= right_; ++c) video_.put_cell(row, c, ' ', attr_);
}

void Console::gotoxy(int x, int y) {
    if (x < 1 || y < 1 || x > right_ - left_ + 1 || y > bottom_ - top_ + 1) return;
    video_.set_cursor(top_ + y - 1, left_ + x - 1);
}

int Console::wherex() const {
    return video_.cursor_col() - left_ + 1;
}
int Console::wherey() const {
    return video_.cursor_row() - top_ + 1;
}

void Console::textcolor(int colour) {
    // Keeps only the background bits, so blink (bit 7) comes from colour: with attribute 97h,
    // textcolor(4) gives 14h and the blinking ends.
    attr_ = static_cast<uint8_t>((attr_ & 0x70) | (colour & 0x8F));
}

void Console::textbackground(int colour) {
    // Only three bits fit the background; foreground and blink stay, so 07h with colour 1 becomes
    // 17h.
    attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((colour & 0x07) << 4));
}

// Changes only the caller's row; the cursor itself moves when putch stores it.
void Console::advance_line(int& row) {
    if (++row > bottom_) {
        video_.scroll(top_, left_, bottom_, right_, 1, attr_);
        row = bottom_;
    }
}

int Console::putch(int c) {
    auto ch = static_cast<uint8_t>(c);
    // A cursor left outside the window (by the BIOS or a smaller window) is
    // brought back in before writing.
    int row = std::clamp(video_.cursor_row(), top_, bottom_);
    int col = std::clamp(video_.cursor_col(), left_, right_);
    switch (ch) {
        case '\a':
            break;
        case '\b':
            if (col > left_) --col;
            break;
        case '\r':
            col = left_;
            break;
        case '\n':
            advance_line(row);
            break;
        default:
            video_.put_cell(row, col, ch, attr_);
            // The wrap happens as soon as the last column is written, so a character in the bottom
            // right corner scrolls the window at once.
            if (++col > right_) {
                col = left_;
                advance_line(row);
            }
            break;
    }
    video_.set_cursor(row, col);
    if (ch != '\a') video_.echo(std::string_view(reinterpret_cast<const char*>(&ch), 1));
    return ch;
}

int Console::cputs(const char* s) {
    int last = 0;
    if (!s) return 0;
    for (; *s; ++s) last = putch(static_cast<uint8_t>(*s));
    return last;
}

int Console::vcprintf(const char* format, va_list args) {
    if (!format) return 0;
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // second pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return n;
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    for (int i = 0; i < n; ++i) putch(static_cast<uint8_t>(buf[static_cast<size_t>(i)]));
    return n;
}

// F1 arrives as AX = 3B00h: this call returns 0, and the next returns 3Bh without asking the BIOS.
int Console::getch() {
    if (pending_scan_ >= 0) {
        int scan = pending_scan_;
        pending_scan_ = -1;
        return scan;
    }
    Regs r{};
    r.ax = 0x0000;
    keyboard_(r);
    // A key without a character comes as 0, then its scan code.
    if (r.al() == 0) pending_scan_ = r.ah();
    return r.al();
}

// A waiting scan code counts as a key. Otherwise function 01h only peeks, with the zero flag set
// when no key is there.
int Console::kbhit() {
    if (pending_scan_ >= 0) return 1;
    Regs r{};
    r.ax = 0x0100;
    keyboard_(r);
    return r.zero() ? 0 : 1;
}

void Console::setcursortype(int type) {
    if (type < 0 || type > 2) return;
    Regs r{};
    r.ax = 0x0100;
    r.cx = kCursorShapes[type];
    video_.service_int10(r);
}

// dest needs two bytes for each cell: a 10 by 2 rectangle fills 40 bytes, row by row.
int Console::gettext(int left, int top, int right, int bottom, void* dest) const {
    if (!dest || !on_screen(left, top, right, bottom)) return 0;
    auto* out = static_cast<uint8_t*>(dest);
    for (int row = top - 1; row < bottom; ++row) {
        for (int col = left - 1; col < right; ++col) {
            *out++ = video_.char_at(row, col);
            *out++ = video_.attr_at(row, col);
        }
    }
    return 1;
}

// Takes the layout that gettext writes; the window and the cursor position play no part.
int Console::puttext(int left, int top, int right, int bottom, const void* source) {
    if (!source || !on_screen(left, top, right, bottom)) return 0;
    const auto* in = static_cast<const uint8_t*>(source);
    for (int row = top - 1; row < bottom; ++row) {
        for (int col = left - 1; col < right; ++col) {
            video_.put_cell(row, col, in[0], in[1]);
            in += 2;
        }
    }
    return 1;
}

}  // namespace pc
