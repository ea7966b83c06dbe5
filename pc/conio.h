// The console text library's engine: a text window on the 80x25 screen with
// its colours and cursor, writing straight into the text buffer, and keys
// read through the BIOS. pc/api/conio.h is what programs call.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>

#include "pc/cpu.h"
#include "pc/video.h"

namespace pc {

class Console {
  public:
    // How the library reaches the BIOS keyboard (int 16h).
    using KeyboardBios = std::function<void(Regs&)>;

    Console(VideoCard& video, KeyboardBios keyboard);

    void textmode(int mode);
    // Screen coordinates, 1-based; a rectangle off the screen is ignored.
    void window(int left, int top, int right, int bottom);
    void clrscr();
    void clreol();
    // Window coordinates, 1-based; a place outside the window is ignored.
    void gotoxy(int x, int y);
    int wherex() const;
    int wherey() const;
    void textcolor(int colour);
    void textbackground(int colour);
    void textattr(int attr) { attr_ = static_cast<uint8_t>(attr); }
    uint8_t attr() const { return attr_; }

    // '\n' moves down only and '\r' back to the window's left edge; text wraps
    // at the right edge and the window scrolls at its bottom.
    int putch(int c);
    int cputs(const char* s);
    int vcprintf(const char* format, va_list args);

    int getch();
    int kbhit();
    void setcursortype(int type);

    // Cells (character, attribute) of a screen rectangle, 1-based; 0 when the
    // rectangle is not on the screen.
    int gettext(int left, int top, int right, int bottom, void* dest) const;
    int puttext(int left, int top, int right, int bottom, const void* source);

  private:
    void advance_line(int& row);

    VideoCard& video_;
    KeyboardBios keyboard_;
    int left_ = 0, top_ = 0, right_ = VideoCard::kColumns - 1, bottom_ = VideoCard::kRows - 1;
    uint8_t attr_ = 0x07;
    int pending_scan_ = -1;
};

}  // namespace pc
