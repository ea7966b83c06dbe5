// A 640x480 palette framebuffer behind the terminal's drawing table, for tests
// and the fuzz target. Glyphs are recorded rather than rasterised; every
// primitive is checked against the terminal window.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/terminal/term_draw.h"

namespace termtest {

struct GlyphDraw {
    int x;
    int y;
    uint8_t code;
    uint8_t colour;
    int magnification;
};

struct Framebuffer {
    static constexpr int width = 640;
    static constexpr int height = 480;
    // Marks pixels that no primitive has written since reset. A new Framebuffer does not hold it
    // until reset has run.
    static constexpr uint8_t untouched = 0xEE;

    std::array<uint8_t, width * height> pixels;
    std::vector<GlyphDraw> glyphs;
    int outside = 0;  // primitives that reached outside the terminal window
    // Counts nested hides, so drawing is allowed while it is above zero and the pointer shows
    // again only when each hide has its show.
    int pointer_depth = 0;
    int unhidden_draws = 0;  // primitives drawn with the pointer showing

    void reset() {
        pixels.fill(untouched);
        glyphs.clear();
        outside = 0;
        pointer_depth = 0;
        unhidden_draws = 0;
    }
    // Does no range check: x must be within 0 to 639 and y within 0 to 479.
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

inline Framebuffer& fb() {
    static Framebuffer f;
    return f;
}

// The window is two bands, status and page, with inclusive limits. A point between or beside them
// is outside.
inline bool in_window(int x, int y) {
    if (x < term::window_left || x > term::window_right) return false;
    return (y >= term::status_top && y <= term::status_bottom) ||
           (y >= term::page_top && y <= term::page_bottom);
}

// Expects ordered corners, both inclusive. A call adds at most one to each counter, however far
// the rectangle strays.
inline void check_rect(int x1, int y1, int x2, int y2) {
    Framebuffer& f = fb();
    if (f.pointer_depth == 0) ++f.unhidden_draws;
    // Both corners inside and the rectangle within one band of the window.
    const bool status = y1 >= term::status_top && y2 <= term::status_bottom;
    const bool page = y1 >= term::page_top && y2 <= term::page_bottom;
    // Testing the corners alone would pass a rectangle that starts in the status band and ends in
    // the page band, so it must also fit one band.
    if (!in_window(x1, y1) || !in_window(x2, y2) || !(status || page)) ++f.outside;
}

// Drops points beyond the buffer silently; the callers have already counted them through
// check_rect.
inline void set(int x, int y, uint8_t colour) {
    if (x >= 0 && x < Framebuffer::width && y >= 0 && y < Framebuffer::height)
        fb().pixels[static_cast<size_t>(y * Framebuffer::width + x)] = colour;
}

// The check sees the coordinates as given, and only then are they clipped to the buffer. A row
// with x1 beyond x2 is skipped, as its negative length would become a huge size_t.
inline void bar(int x1, int y1, int x2, int y2, uint8_t colour) {
    check_rect(x1, y1, x2, y2);
    x1 = std::max(x1, 0);
    x2 = std::min(x2, Framebuffer::width - 1);
    Framebuffer& f = fb();
    for (int y = std::max(y1, 0); y <= std::min(y2, Framebuffer::height - 1); ++y)
        if (x1 <= x2)
            std::memset(&f.pixels[static_cast<size_t>(y * Framebuffer::width + x1)], colour,
                        static_cast<size_t>(x2 - x1 + 1));
}

inline void line(int x1, int y1, int x2, int y2, uint8_t colour) {
    // A line may be given from either end, while check_rect needs the smaller corner first.
    check_rect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    // The terminal draws only horizontal and vertical lines.
    if (x1 != x2 && y1 != y2) ++fb().outside;
    for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
        for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x) set(x, y, colour);
}

inline void pixel(int x, int y, uint8_t colour) {
    check_rect(x, y, x, y);
    set(x, y, colour);
}

inline void glyph(int x, int y, uint8_t code, uint8_t colour, int magnification) {
    // Corners are inclusive, so an 8 pixel glyph reaches 7 further, and 15 at magnification 2.
    const int extent = 8 * magnification - 1;
    check_rect(x, y, x + extent, y + extent);
    if (magnification != 1 && magnification != 2) ++fb().outside;
    fb().glyphs.push_back({x, y, code, colour, magnification});
}

// Source and destination are each checked, so one bad copy can count twice. A source beyond the
// buffer copies nothing, while a destination beyond it is clipped pixel by pixel in set.
inline void copy(int x1, int y1, int x2, int y2, int to_x, int to_y) {
    check_rect(x1, y1, x2, y2);
    check_rect(to_x, to_y, to_x + (x2 - x1), to_y + (y2 - y1));
    Framebuffer& f = fb();
    if (x1 < 0 || y1 < 0 || x2 >= Framebuffer::width || y2 >= Framebuffer::height) return;
    const int w = x2 - x1 + 1;
    // The whole source is saved first because the areas may overlap: moving rows down by one
    // directly, top row first, would repeat the first row all the way down.
    std::vector<uint8_t> image(static_cast<size_t>(w * (y2 - y1 + 1)));
    for (int y = y1; y <= y2; ++y)
        std::memcpy(&image[static_cast<size_t>((y - y1) * w)],
                    &f.pixels[static_cast<size_t>(y * Framebuffer::width + x1)],
                    static_cast<size_t>(w));
    for (int y = 0; y <= y2 - y1; ++y)
        for (int x = 0; x < w; ++x) set(to_x + x, to_y + y, image[static_cast<size_t>(y * w + x)]);
}

inline void pointer_hide() {
    ++fb().pointer_depth;
}
inline void pointer_show() {
    --fb().pointer_depth;
}

// The initialisers follow the member order of TermSurface. The table is static, so the pointer
// stays valid after the call.
inline const TermSurface* surface() {
    static const TermSurface s = {bar, line, pixel, glyph, copy, pointer_hide, pointer_show};
    return &s;
}

}  // namespace termtest
