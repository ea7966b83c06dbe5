// The console text library as a DOS C program sees it: a text window with
// colours and a cursor on the 80x25 screen, and the keyboard. Texts are CP437.
#pragma once

namespace conio {

inline constexpr int BLACK = 0, BLUE = 1, GREEN = 2, CYAN = 3, RED = 4, MAGENTA = 5, BROWN = 6,
                     LIGHTGRAY = 7, DARKGRAY = 8, LIGHTBLUE = 9, LIGHTGREEN = 10, LIGHTCYAN = 11,
                     LIGHTRED = 12, LIGHTMAGENTA = 13, YELLOW = 14, WHITE = 15;
inline constexpr int BLINK = 128;
inline constexpr int C80 = 3;

inline constexpr int _NOCURSOR = 0;
inline constexpr int _SOLIDCURSOR = 1;
inline constexpr int _NORMALCURSOR = 2;

void textmode(int mode);
void window(int left, int top, int right, int bottom);
void clrscr();
void clreol();
void gotoxy(int x, int y);
int wherex();
int wherey();
void textcolor(int colour);
void textbackground(int colour);
void textattr(int attr);
// '\n' moves the cursor down only; '\r' takes it back to the left edge.
int putch(int c);
int cputs(const char* s);
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A key's character; for a key without one, 0 and then its scan code.
int getch();
int kbhit();
void _setcursortype(int type);
int gettext(int left, int top, int right, int bottom, void* dest);
int puttext(int left, int top, int right, int bottom, const void* source);

}  // namespace conio
