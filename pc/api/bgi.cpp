/*
 * Gives a DOS-style program plain graphics functions and passes each call, arguments unchanged, to
 * one pc::Bgi object. engine() finds that object through the current machine's video card and
 * creates it on first use. Settings made by one call therefore hold for the later ones as long as
 * the same card stays current.
 */
#include "pc/api/bgi.h"

#include <memory>

#include "pc/bgi.h"
#include "pc/machine.h"

namespace bgi {

namespace {

// The library's state belongs to the program, and there is one program and
// one video card per machine.
pc::Bgi& engine() {
    // Tells which card the object was built for; it is compared, never dereferenced.
    static pc::VideoCard* bound = nullptr;
    static std::unique_ptr<pc::Bgi> current;
    pc::VideoCard& video = pc::Machine::current().video();
    if (bound != &video || !current) {
        // A different card gets a fresh object and the old one is destroyed, so returning to an
        // earlier machine does not bring its settings back. bound is set after the construction:
        // if that throws, the next call tries again.
        current = std::make_unique<pc::Bgi>(video);
        bound = &video;
    }
    // The reference holds until a later call rebuilds the object, so the functions below ask for
    // it anew each time.
    return *current;
}

}  // namespace

// Programs register a driver ahead of initgraph(), so this may well be the call that creates the
// object.
int registerfarbgidriver(const void* driver) {
    return engine().register_driver(driver);
}
void initgraph(int* driver, int* mode, const char* path) {
    engine().initgraph(driver, mode, path);
}
void closegraph() {
    engine().closegraph();
}
int graphresult() {
    return engine().graphresult();
}
void graphdefaults() {
    engine().graphdefaults();
}
int getmaxx() {
    return engine().getmaxx();
}
int getmaxy() {
    return engine().getmaxy();
}
void setcolor(int colour) {
    engine().setcolor(colour);
}
int getcolor() {
    return engine().getcolor();
}
void setbkcolor(int colour) {
    engine().setbkcolor(colour);
}
int getbkcolor() {
    return engine().getbkcolor();
}
void setwritemode(int mode) {
    engine().setwritemode(mode);
}
void setlinestyle(int style, unsigned pattern, int thickness) {
    engine().setlinestyle(style, pattern, thickness);
}
void setfillstyle(int pattern, int colour) {
    engine().setfillstyle(pattern, colour);
}
void setfillpattern(const char* pattern, int colour) {
    engine().setfillpattern(pattern, colour);
}
void settextstyle(int font, int direction, int size) {
    engine().settextstyle(font, direction, size);
}
void settextjustify(int horiz, int vert) {
    engine().settextjustify(horiz, vert);
}
void setviewport(int left, int top, int right, int bottom, int clip) {
    engine().setviewport(left, top, right, bottom, clip);
}
void clearviewport() {
    engine().clearviewport();
}
void cleardevice() {
    engine().cleardevice();
}
void putpixel(int x, int y, int colour) {
    engine().putpixel(x, y, colour);
}
int getpixel(int x, int y) {
    return engine().getpixel(x, y);
}
void moveto(int x, int y) {
    engine().moveto(x, y);
}
void moverel(int dx, int dy) {
    engine().moverel(dx, dy);
}
int getx() {
    return engine().getx();
}
int gety() {
    return engine().gety();
}
void line(int x1, int y1, int x2, int y2) {
    engine().line(x1, y1, x2, y2);
}
void lineto(int x, int y) {
    engine().lineto(x, y);
}
void linerel(int dx, int dy) {
    engine().linerel(dx, dy);
}
void rectangle(int left, int top, int right, int bottom) {
    engine().rectangle(left, top, right, bottom);
}
void bar(int left, int top, int right, int bottom) {
    engine().bar(left, top, right, bottom);
}
void outtextxy(int x, int y, const char* text) {
    engine().outtextxy(x, y, text);
}
void outtext(const char* text) {
    engine().outtext(text);
}
int textwidth(const char* text) {
    return engine().textwidth(text);
}
int textheight(const char* text) {
    return engine().textheight(text);
}
unsigned imagesize(int left, int top, int right, int bottom) {
    return engine().imagesize(left, top, right, bottom);
}
// No buffer size is passed, so bitmap must have room for the bytes that imagesize() gives for the
// same rectangle.
void getimage(int left, int top, int right, int bottom, void* bitmap) {
    engine().getimage(left, top, right, bottom, bitmap);
}
// Width and height are not arguments; they have to come from the bitmap, so it should be one
// filled by getimage().
void putimage(int left, int top, const void* bitmap, int op) {
    engine().putimage(left, top, bitmap, op);
}

}  // namespace bgi
