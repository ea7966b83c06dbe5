/*
 * Adapts the graphics library to the table of primitives the terminal draws with. Each adapter
 * sets the fill, line or text state it needs before drawing, because that state belongs to the
 * whole library and is not kept per caller. term_use_bgi completes the static table with the
 * pointer functions and installs its address.
 */
#include "client/terminal/term_bgi.h"

#include "client/terminal/term_draw.h"
#include "pc/api/bgi.h"
#include "pc/api/memory.h"

namespace {

void bar(int x1, int y1, int x2, int y2, uint8_t colour) {
    bgi::setfillstyle(bgi::SOLID_FILL, colour);
    bgi::bar(x1, y1, x2, y2);
}

void line(int x1, int y1, int x2, int y2, uint8_t colour) {
    bgi::setlinestyle(bgi::SOLID_LINE, 0, bgi::NORM_WIDTH);
    bgi::setcolor(colour);
    bgi::line(x1, y1, x2, y2);
}

void pixel(int x, int y, uint8_t colour) {
    bgi::putpixel(x, y, colour);
}

void glyph(int x, int y, uint8_t code, uint8_t colour, int magnification) {
    const char text[2] = {static_cast<char>(code), '\0'};
    bgi::settextjustify(bgi::LEFT_TEXT, bgi::TOP_TEXT);
    bgi::settextstyle(bgi::DEFAULT_FONT, bgi::HORIZ_DIR, magnification);
    bgi::setcolor(colour);
    bgi::outtextxy(x, y, text);
    // The text style is library-wide, so magnification 1 is put back for whatever text is drawn
    // next.
    if (magnification != 1) bgi::settextstyle(bgi::DEFAULT_FONT, bgi::HORIZ_DIR, 1);
}

void copy(int x1, int y1, int x2, int y2, int to_x, int to_y) {
    const unsigned size = bgi::imagesize(x1, y1, x2, y2);
    // imagesize gives 0xFFFF for an image too large for one block.
    if (size == 0xFFFF) return;
    void* image = dos::farmalloc(size);
    // Without memory the image stays where it is; the model has moved all the same.
    if (!image) return;
    bgi::getimage(x1, y1, x2, y2, image);
    bgi::putimage(to_x, to_y, image, bgi::COPY_PUT);
    dos::farfree(image);
}

TermSurface surface = {bar, line, pixel, glyph, copy, nullptr, nullptr};

}  // namespace

void term_use_bgi(void (*pointer_hide)(), void (*pointer_show)()) {
    surface.pointer_hide = pointer_hide;
    surface.pointer_show = pointer_show;
    term_set_surface(&surface);
}
