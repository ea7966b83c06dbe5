// The graphics library's engine: its state (colours, styles, viewport, current
// position) and its drawing into one video card. pc/api/bgi.h is the face
// that programs see; tests drive an engine of their own.
#pragma once

#include <cstdint>
#include <string>

#include "pc/video.h"

namespace pc {

// Setters may be called in any mode, while drawing calls check active() first. Public coordinates
// are relative to the viewport, except those of setviewport() and getviewport(), which are screen
// positions.
class Bgi {
  public:
    // Keeps a reference, so the card must outlive the engine.
    explicit Bgi(VideoCard& video) : video_(video) {}

    VideoCard& video() { return video_; }

    int register_driver(const void* driver);
    void initgraph(int* driver, int* mode, const char* path);
    void closegraph();
    int graphresult();
    void graphdefaults();

    int getmaxx() const { return VideoCard::kWidth - 1; }
    int getmaxy() const { return VideoCard::kHeight - 1; }
    void setcolor(int c) { colour_ = static_cast<uint8_t>(c & 15); }
    int getcolor() const { return colour_; }
    void setbkcolor(int c);
    int getbkcolor() const { return bkcolour_; }
    // Only mode 1 means XOR, and it affects lines and rectangles; bars, text and single pixels
    // ignore it.
    void setwritemode(int mode) { xor_lines_ = (mode == 1); }
    void setlinestyle(int style, unsigned pattern, int thickness);
    void setfillstyle(int pattern, int colour);
    void setfillpattern(const char* pattern, int colour);
    void settextstyle(int font, int direction, int size);
    void settextjustify(int horiz, int vert);
    void setviewport(int left, int top, int right, int bottom, int clip);
    void getviewport(int& left, int& top, int& right, int& bottom, int& clip) const;

    void cleardevice();
    void clearviewport();
    void putpixel(int x, int y, int colour);
    int getpixel(int x, int y) const;
    void moveto(int x, int y);
    void moverel(int dx, int dy);
    int getx() const { return cp_x_; }
    int gety() const { return cp_y_; }
    void line(int x1, int y1, int x2, int y2);
    void lineto(int x, int y);
    void linerel(int dx, int dy);
    void rectangle(int left, int top, int right, int bottom);
    void bar(int left, int top, int right, int bottom);
    void outtextxy(int x, int y, const char* text);
    void outtext(const char* text);
    int textwidth(const char* text) const;
    int textheight(const char* text) const;

    unsigned imagesize(int left, int top, int right, int bottom) const;
    void getimage(int left, int top, int right, int bottom, void* bitmap);
    void putimage(int left, int top, const void* bitmap, int op);

  private:
    // Asks the card each time instead of keeping a flag, so a mode change made elsewhere takes
    // effect at once.
    bool active() const { return video_.graphics(); }
    // Plots one pixel in viewport coordinates, clipped, in the line write mode.
    void plot(int x, int y, uint8_t c, bool xor_mode);
    void plot_line(int x1, int y1, int x2, int y2);
    void fill_rect(int left, int top, int right, int bottom);
    bool in_clip(int sx, int sy) const;
    bool fits_in_memory(const void* p, uint32_t size) const;

    VideoCard& video_;
    bool registered_ = false;
    // The last error stays here until graphresult() reads it or initgraph() succeeds; drawing that
    // works does not clear it.
    int result_ = 0;
    uint8_t saved_mode_ = VideoCard::kTextMode;
    uint8_t colour_ = 15;
    uint8_t bkcolour_ = 0;
    bool xor_lines_ = false;
    uint16_t line_pattern_ = 0xFFFF;
    uint16_t user_pattern_ = 0xFFFF;
    int line_style_ = 0;
    int thickness_ = 1;
    int fill_style_ = 1;
    uint8_t fill_colour_ = 15;
    // The rows fill_rect() uses now, copied from a built-in style or from user_fill_. They are
    // zero until graphdefaults() or a fill setter runs.
    uint8_t fill_pattern_[8] = {};
    uint8_t user_fill_[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int text_size_ = 1;
    int text_horiz_ = 0;
    int text_vert_ = 2;
    // Inclusive screen coordinates, with 0 <= left <= right <= getmaxx() and the same for top and
    // bottom.
    int vp_left_ = 0, vp_top_ = 0, vp_right_ = VideoCard::kWidth - 1,
        vp_bottom_ = VideoCard::kHeight - 1;
    bool vp_clip_ = true;
    // The current position in viewport coordinates, kept within 16 bits; it may lie outside the
    // viewport.
    int cp_x_ = 0, cp_y_ = 0;
};

}  // namespace pc
