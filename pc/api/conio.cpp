/*
 * Gives a DOS-style program its text console functions by forwarding each call to one pc::Console.
 * console() ties that object to the current machine's video card, creates it on first use and
 * replaces it when the card changes, which starts the console state afresh.
 */
#include "pc/api/conio.h"

#include <cstdarg>
#include <memory>

#include "pc/conio.h"
#include "pc/machine.h"

namespace conio {

namespace {

// The library's state belongs to the program; one per machine.
pc::Console& console() {
    static pc::VideoCard* bound = nullptr;
    static std::unique_ptr<pc::Console> current;
    pc::VideoCard& video = pc::Machine::current().video();
    if (bound != &video || !current) {
        // The console reaches the keyboard through this callback, which raises INT 16h, the BIOS
        // keyboard service. It looks up the machine when called instead of capturing one, so it
        // holds no reference that could go stale.
        current = std::make_unique<pc::Console>(
            video, [](pc::Regs& r) { pc::Machine::current().cpu().interrupt(0x16, r); });
        bound = &video;
    }
    return *current;
}

}  // namespace

void textmode(int mode) {
    console().textmode(mode);
}
void window(int left, int top, int right, int bottom) {
    console().window(left, top, right, bottom);
}
void clrscr() {
    console().clrscr();
}
void clreol() {
    console().clreol();
}
void gotoxy(int x, int y) {
    console().gotoxy(x, y);
}
int wherex() {
    return console().wherex();
}
int wherey() {
    return console().wherey();
}
void textcolor(int colour) {
    console().textcolor(colour);
}
void textbackground(int colour) {
    console().textbackground(colour);
}
void textattr(int attr) {
    console().textattr(attr);
}
int putch(int c) {
    return console().putch(c);
}
int cputs(const char* s) {
    return console().cputs(s);
}

int cprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The result is kept in n because va_end must run in this function before it returns.
    int n = console().vcprintf(format, args);
    va_end(args);
    return n;
}

int getch() {
    return console().getch();
}
int kbhit() {
    return console().kbhit();
}
void _setcursortype(int type) {
    console().setcursortype(type);
}
int gettext(int left, int top, int right, int bottom, void* dest) {
    return console().gettext(left, top, right, bottom, dest);
}
int puttext(int left, int top, int right, int bottom, const void* source) {
    return console().puttext(left, top, right, bottom, source);
}

}  // namespace conio
