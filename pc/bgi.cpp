/*
 * Draws lines, bars, text and images into the video card's frame, which holds one byte per pixel
 * with a colour from 0 to 15. The setters store colours, patterns, viewport and text style, and
 * the drawing calls read them later. Callers give viewport coordinates; these are held to 16 bits,
 * moved by the viewport's corner and clipped before a pixel is written. Drawing does nothing
 * unless the card is in graphics mode, which initgraph() sets once a driver is registered. Calls
 * that draw tell the card through changed() when they finish, and errors wait in result_ until
 * graphresult() collects them.
 */
#include "pc/bgi.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "lib/le.h"
#include "pc/api/bgi.h"
#include "pc/font.h"

namespace pc {

namespace {

// Indexed by line style; setlinestyle() takes the pattern for USERBIT_LINE from its caller
// instead.
constexpr uint16_t kLinePatterns[4] = {0xFFFF, 0xCCCC, 0xFC78, 0xF8F8};
constexpr int kLastFill = bgi::USER_FILL;

// The fill patterns: 8 rows, bit 7 leftmost, anchored to the screen.
constexpr std::array<uint8_t, 8> fill_rows(int style) {
    std::array<uint8_t, 8> rows{};
    for (int y = 0; y < 8; ++y) {
        uint8_t bits = 0;
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (style) {
                case bgi::SOLID_FILL:
                    on = true;
                    break;
                case bgi::LINE_FILL:
                    on = y < 2;
                    break;
                case bgi::LTSLASH_FILL:
                    // Row 0 lights x = 7 (0x01) and row 1 lights x = 6 (0x02), so the stroke
                    // climbs to the right and joins up from tile to tile.
                    on = (x + y) % 8 == 7;
                    break;
                case bgi::SLASH_FILL:
                    on = (x + y) % 8 >= 6;
                    break;
                case bgi::BKSLASH_FILL:
                    // Adding 8 keeps x - y from going negative, where % would give a negative
                    // remainder.
                    on = (x - y + 8) % 8 >= 6;
                    break;
                case bgi::LTBKSLASH_FILL:
                    on = x == y;
                    break;
                case bgi::HATCH_FILL:
                    on = x == 0 || y == 0;
                    break;
                case bgi::XHATCH_FILL:
                    on = x == y || x + y == 7;
                    break;
                case bgi::INTERLEAVE_FILL:
                    on = (x + y) % 2 == 0 && y % 2 == 0;
                    break;
                case bgi::WIDE_DOT_FILL:
                    on = x % 4 == 0 && y % 4 == 0;
                    break;
                case bgi::CLOSE_DOT_FILL:
                    on = x % 2 == 0 && y % 2 == 0;
                    break;
                // A style without a case, such as EMPTY_FILL, gives eight zero rows.
                default:
                    break;
            }
            if (on) bits |= static_cast<uint8_t>(0x80 >> x);
        }
        rows[static_cast<size_t>(y)] = bits;
    }
    return rows;
}

// Coordinates are 16-bit integers on the PC; larger ones wrap there, and here
// they are held at the ends so that a stray value cannot run a line for ages.
int clamp16(int v) {
    return std::clamp(v, -32768, 32767);
}

// Eight pixels (one byte each, the leftmost lowest) and their four plane
// bytes (bit 7 leftmost), a whole byte of an image row at a time.
constexpr uint64_t kLowBits = 0x0101010101010101ull;
// Eight pixel bytes are read and written with memcpy into one word.
static_assert(std::endian::native == std::endian::little, "pixel i is byte i of the word");

// Gathers one bit from each of eight pixels with a single multiplication. The mask leaves pixel
// i's bit at position 8 * i, and the multiplier has a bit at every multiple of 9 up to 63, one of
// which moves it to 63 - i. No two partial products land on the same bit, so nothing carries.
// Pixel 0 alone gives 0x80 and pixel 7 alone gives 0x01.
uint8_t plane_byte(uint64_t pixels, int plane) {
    // Bit `plane` of byte i goes to bit 7 - i of the top byte.
    return static_cast<uint8_t>((((pixels >> plane) & kLowBits) * 0x8040201008040201ull) >> 56);
}

// The reverse of plane_byte() for one plane: each bit of b becomes a byte of 0 or 1, leftmost bit
// in the lowest byte. 0x81 becomes 0x0100000000000001.
constexpr std::array<uint64_t, 256> spread_table() {
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        for (int i = 0; i < 8; ++i) {
            if (b & (0x80 >> i)) t[static_cast<size_t>(b)] |= uint64_t{1} << (8 * i);
        }
    }
    return t;
}
constexpr std::array<uint64_t, 256> kSpread = spread_table();

// A putimage operation on up to eight pixels at once (one per byte).
uint64_t put_pixels(int op, uint64_t source, uint64_t screen) {
    switch (op) {
        case bgi::XOR_PUT:
            return source ^ screen;
        case bgi::OR_PUT:
            return source | screen;
        case bgi::AND_PUT:
            return source & screen;
        case bgi::NOT_PUT:
            // Inverting also sets the upper half of each byte; the mask keeps every pixel within 0
            // to 15.
            return ~source & (kLowBits * 0x0F);
        // COPY_PUT and unknown operations both end here and replace the screen's pixels.
        default:
            return source;
    }
}

}  // namespace

bool Bgi::fits_in_memory(const void* p, uint32_t size) const {
    // An image in the machine's memory never runs past its end.
    int64_t lin = video_.memory().linear_of(p);
    // A negative linear address marks a pointer outside the machine's memory, for which no limit
    // is applied here. The sum is done in 64 bits, so a large size cannot wrap.
    return lin < 0 || lin + size <= Memory::kSize;
}

int Bgi::register_driver(const void* driver) {
    // Only the address is compared; nothing is read through the pointer.
    if (driver != &bgi::egavga_driver) {
        result_ = bgi::grInvalidDriver;
        return bgi::grInvalidDriver;
    }
    registered_ = true;
    return bgi::VGA;
}

void Bgi::initgraph(int* driver, int* mode, const char* /*path*/) {
    // A failure is reported twice, in result_ and in the caller's *driver, while *mode keeps its
    // value.
    auto fail = [&](int code) {
        result_ = code;
        if (driver) *driver = code;
    };
    if (!driver || !mode) {
        result_ = bgi::grError;
        return;
    }
    int d = *driver;
    int m = *mode;
    // DETECT picks driver and mode here, and both are written back to the caller at the end. The
    // checks below still apply to the choice, so an unregistered driver fails here too.
    if (d == bgi::DETECT) {
        if (!video_.is_vga()) return fail(bgi::grNotDetected);
        d = bgi::VGA;
        m = bgi::VGAHI;
    }
    if (d != bgi::VGA) return fail(bgi::grInvalidDriver);
    // Only the linked-in driver exists: there is no driver file to load.
    if (!registered_) return fail(bgi::grFileNotFound);
    if (!video_.is_vga()) return fail(bgi::grNotDetected);
    if (m != bgi::VGAHI) return fail(bgi::grInvalidMode);
    // A second initgraph() while already in graphics must not overwrite the mode that closegraph()
    // goes back to.
    if (!active()) saved_mode_ = video_.mode();
    video_.set_mode(VideoCard::kGraphicsMode);
    // This has to follow set_mode(), because graphdefaults() resets the palette only when graphics
    // is active.
    graphdefaults();
    *driver = d;
    *mode = m;
    result_ = bgi::grOk;
}

void Bgi::closegraph() {
    if (!active()) return;
    video_.set_mode(saved_mode_);
}

int Bgi::graphresult() {
    // Reading the result clears it, so a second call in a row returns grOk.
    return std::exchange(result_, bgi::grOk);
}

// Resets the drawing state but not user_fill_, the driver registration or the saved text mode. A
// pattern given to setfillpattern() can therefore be chosen again afterwards with USER_FILL.
void Bgi::graphdefaults() {
    colour_ = 15;
    bkcolour_ = 0;
    if (active()) video_.set_palette(0, 0);
    xor_lines_ = false;
    line_style_ = bgi::SOLID_LINE;
    line_pattern_ = 0xFFFF;
    user_pattern_ = 0xFFFF;
    thickness_ = 1;
    fill_style_ = bgi::SOLID_FILL;
    fill_colour_ = 15;
    auto solid = fill_rows(bgi::SOLID_FILL);
    std::copy(solid.begin(), solid.end(), fill_pattern_);
    text_size_ = 1;
    text_horiz_ = bgi::LEFT_TEXT;
    text_vert_ = bgi::TOP_TEXT;
    vp_left_ = 0;
    vp_top_ = 0;
    vp_right_ = getmaxx();
    vp_bottom_ = getmaxy();
    vp_clip_ = true;
    cp_x_ = 0;
    cp_y_ = 0;
}

void Bgi::setbkcolor(int c) {
    // The background is palette entry 0, as on the EGA/VGA.
    bkcolour_ = static_cast<uint8_t>(c & 15);
    if (active()) video_.set_palette(0, bkcolour_);
}

void Bgi::setlinestyle(int style, unsigned pattern, int thickness) {
    // A bad style or thickness leaves the earlier line settings in force. The pattern argument
    // counts only for USERBIT_LINE.
    if (style < bgi::SOLID_LINE || style > bgi::USERBIT_LINE ||
        (thickness != bgi::NORM_WIDTH && thickness != bgi::THICK_WIDTH)) {
        result_ = bgi::grError;
        return;
    }
    line_style_ = style;
    thickness_ = thickness;
    if (style == bgi::USERBIT_LINE) {
        user_pattern_ = static_cast<uint16_t>(pattern);
        line_pattern_ = user_pattern_;
    } else {
        line_pattern_ = kLinePatterns[style];
    }
}

void Bgi::setfillstyle(int pattern, int colour) {
    if (pattern < bgi::EMPTY_FILL || pattern > kLastFill) {
        result_ = bgi::grError;
        return;
    }
    fill_style_ = pattern;
    fill_colour_ = static_cast<uint8_t>(colour & 15);
    if (pattern == bgi::USER_FILL) {
        std::copy(user_fill_, user_fill_ + 8, fill_pattern_);
    } else {
        auto rows = fill_rows(pattern);
        std::copy(rows.begin(), rows.end(), fill_pattern_);
    }
}

void Bgi::setfillpattern(const char* pattern, int colour) {
    if (!pattern) return;
    // The pattern is kept apart from fill_pattern_, so setfillstyle(USER_FILL) can bring it back
    // after another style has been in use.
    for (int i = 0; i < 8; ++i) user_fill_[i] = static_cast<uint8_t>(pattern[i]);
    setfillstyle(bgi::USER_FILL, colour);
}

void Bgi::settextstyle(int font, int /*direction*/, int size) {
    // Stroked fonts live in files that this machine does not have.
    if (font != bgi::DEFAULT_FONT) {
        result_ = bgi::grFontNotFound;
        return;
    }
    text_size_ = std::clamp(size, 1, 10);
}

void Bgi::settextjustify(int horiz, int vert) {
    if (horiz < 0 || horiz > 2 || vert < 0 || vert > 2) {
        result_ = bgi::grError;
        return;
    }
    text_horiz_ = horiz;
    text_vert_ = vert;
}

void Bgi::setviewport(int left, int top, int right, int bottom, int clip) {
    // The corners are screen coordinates and both belong to the viewport. Refusing bad ones here
    // is what lets clearviewport() write whole rows without clipping.
    if (left < 0 || top < 0 || right > getmaxx() || bottom > getmaxy() || left > right ||
        top > bottom) {
        result_ = bgi::grError;
        return;
    }
    vp_left_ = left;
    vp_top_ = top;
    vp_right_ = right;
    vp_bottom_ = bottom;
    vp_clip_ = clip != 0;
    // The current position is relative to the viewport, so it goes back to the new top left
    // corner.
    cp_x_ = 0;
    cp_y_ = 0;
}

void Bgi::getviewport(int& left, int& top, int& right, int& bottom, int& clip) const {
    left = vp_left_;
    top = vp_top_;
    right = vp_right_;
    bottom = vp_bottom_;
    clip = vp_clip_ ? 1 : 0;
}

bool Bgi::in_clip(int sx, int sy) const {
    // The screen's edges hold even with viewport clipping off; without this test, pixels could be
    // written outside the frame.
    if (sx < 0 || sy < 0 || sx >= VideoCard::kWidth || sy >= VideoCard::kHeight) return false;
    if (!vp_clip_) return true;
    return sx >= vp_left_ && sx <= vp_right_ && sy >= vp_top_ && sy <= vp_bottom_;
}

// Clears the whole screen whatever the viewport is, but leaves the viewport as it was.
void Bgi::cleardevice() {
    if (!active()) return;
    std::memset(video_.frame(), 0, static_cast<size_t>(VideoCard::kWidth * VideoCard::kHeight));
    cp_x_ = 0;
    cp_y_ = 0;
    video_.changed();
}

void Bgi::clearviewport() {
    if (!active()) return;
    for (int y = vp_top_; y <= vp_bottom_; ++y) {
        std::memset(video_.frame() + y * VideoCard::kWidth + vp_left_, 0,
                    static_cast<size_t>(vp_right_ - vp_left_ + 1));
    }
    cp_x_ = 0;
    cp_y_ = 0;
    video_.changed();
}

void Bgi::plot(int x, int y, uint8_t c, bool xor_mode) {
    int sx = x + vp_left_, sy = y + vp_top_;
    if (!in_clip(sx, sy)) return;
    if (xor_mode) {
        // Drawing the same colour twice restores the pixel: 6 ^ 15 is 9, and 9 ^ 15 is 6 again.
        video_.set_pixel(sx, sy, video_.pixel(sx, sy) ^ c);
    } else {
        video_.set_pixel(sx, sy, c);
    }
}

void Bgi::putpixel(int x, int y, int colour) {
    if (!active()) return;
    // The write mode set by setwritemode() is not used here: a single pixel always replaces what
    // was there.
    plot(clamp16(x), clamp16(y), static_cast<uint8_t>(colour & 15), false);
    video_.changed();
}

int Bgi::getpixel(int x, int y) const {
    if (!active()) return 0;
    // The arguments are not clamped here, so the sum is done in long. Only the screen's edges
    // count: pixels outside the viewport can be read even when it clips.
    long sx = long{x} + vp_left_, sy = long{y} + vp_top_;
    if (sx < 0 || sy < 0 || sx >= VideoCard::kWidth || sy >= VideoCard::kHeight) return 0;
    return video_.pixel(static_cast<int>(sx), static_cast<int>(sy));
}

void Bgi::moveto(int x, int y) {
    cp_x_ = clamp16(x);
    cp_y_ = clamp16(y);
}

void Bgi::moverel(int dx, int dy) {
    // Both terms are within 16 bits, so the sum cannot overflow an int, and moveto() clamps the
    // result.
    moveto(cp_x_ + clamp16(dx), cp_y_ + clamp16(dy));
}

// Bresenham's algorithm for all directions, with one error term deciding the step in x and in y.
// From (0,0) to (4,2), err starts at 2 and the pixels are (0,0), (1,0), (2,1), (3,1) and (4,2). It
// does not call changed(); the callers do so once per shape.
void Bgi::plot_line(int x1, int y1, int x2, int y2) {
    x1 = clamp16(x1);
    y1 = clamp16(y1);
    x2 = clamp16(x2);
    y2 = clamp16(y2);
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    const bool x_major = dx >= dy;
    int err = dx - dy;
    int x = x1, y = y1;
    // The pattern runs from the line's first pixel, bit 15 first.
    int bit = 15;
    for (;;) {
        if (line_pattern_ & (1u << bit)) {
            plot(x, y, colour_, xor_lines_);
            if (thickness_ == bgi::THICK_WIDTH) {
                // A thick line grows across its main direction, one pixel to each side: up and
                // down when it is mostly horizontal, left and right otherwise.
                if (x_major) {
                    plot(x, y - 1, colour_, xor_lines_);
                    plot(x, y + 1, colour_, xor_lines_);
                } else {
                    plot(x - 1, y, colour_, xor_lines_);
                    plot(x + 1, y, colour_, xor_lines_);
                }
            }
        }
        // Counts 15, 14, down to 0 and then 15 again. It moves on for gaps too, so the pattern
        // keeps pace with the line.
        bit = (bit + 15) % 16;
        // The test comes after plotting and before stepping, so both ends are drawn and a line of
        // one point plots it once.
        if (x == x2 && y == y2) break;
        int e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}

void Bgi::line(int x1, int y1, int x2, int y2) {
    if (!active()) return;
    plot_line(x1, y1, x2, y2);
    video_.changed();
}

void Bgi::lineto(int x, int y) {
    // The line starts from the old position, so moveto() must come second. The position moves even
    // when nothing is drawn.
    line(cp_x_, cp_y_, x, y);
    moveto(x, y);
}

void Bgi::linerel(int dx, int dy) {
    lineto(cp_x_ + clamp16(dx), cp_y_ + clamp16(dy));
}

void Bgi::rectangle(int left, int top, int right, int bottom) {
    if (!active()) return;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // Each pixel of the outline once, so that XOR drawing keeps its corners.
    plot_line(left, top, right, top);
    if (bottom != top) plot_line(left, bottom, right, bottom);
    // The sides leave out the corner rows already drawn. From top 10 to bottom 13 they cover rows
    // 11 and 12; with bottom 11 there are none.
    if (bottom - top > 1) {
        plot_line(left, top + 1, left, bottom - 1);
        if (right != left) plot_line(right, top + 1, right, bottom - 1);
    }
    video_.changed();
}

void Bgi::fill_rect(int left, int top, int right, int bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    int l = clamp16(left) + vp_left_, r = clamp16(right) + vp_left_;
    int t = clamp16(top) + vp_top_, b = clamp16(bottom) + vp_top_;
    // With clipping off, the limits are still the edges of the screen.
    int cl = 0, ct = 0, cr = VideoCard::kWidth - 1, cb = VideoCard::kHeight - 1;
    if (vp_clip_) {
        cl = vp_left_;
        ct = vp_top_;
        cr = vp_right_;
        cb = vp_bottom_;
    }
    // A rectangle wholly outside the limits ends with l > r or t > b, and the loops below do
    // nothing.
    l = std::max(l, cl);
    t = std::max(t, ct);
    r = std::min(r, cr);
    b = std::min(b, cb);
    for (int y = t; y <= b; ++y) {
        // Rows and bits are picked by screen position, so neighbouring bars share one continuous
        // pattern. Clear bits paint colour 0 rather than leaving the screen as it was.
        uint8_t bits = fill_pattern_[y & 7];
        for (int x = l; x <= r; ++x)
            video_.set_pixel(x, y, (bits & (0x80 >> (x & 7))) ? fill_colour_ : 0);
    }
}

void Bgi::bar(int left, int top, int right, int bottom) {
    if (!active()) return;
    fill_rect(left, top, right, bottom);
    video_.changed();
}

int Bgi::textwidth(const char* text) const {
    return text ? static_cast<int>(std::strlen(text)) * 8 * text_size_ : 0;
}

int Bgi::textheight(const char* text) const {
    return text ? 8 * text_size_ : 0;
}

void Bgi::outtextxy(int x, int y, const char* text) {
    if (!active() || !text) return;
    const int m = text_size_;
    const int w = textwidth(text), h = 8 * m;
    x = clamp16(x);
    y = clamp16(y);
    // Justification moves the whole string before any character is placed: a width of 32 with
    // CENTER_TEXT starts 16 pixels further left.
    if (text_horiz_ == bgi::CENTER_TEXT) x -= w / 2;
    if (text_horiz_ == bgi::RIGHT_TEXT) x -= w;
    if (text_vert_ == bgi::CENTER_TEXT) y -= h / 2;
    if (text_vert_ == bgi::BOTTOM_TEXT) y -= h;
    for (const char* p = text; *p; ++p, x += 8 * m) {
        // A character of the bitmap font that would not fit whole in the
        // viewport is left out.
        int sx = x + vp_left_, sy = y + vp_top_;
        // The clip area is a rectangle, so testing two opposite corners covers the whole cell. A
        // skipped character still advances x, and those after it keep their places.
        if (!in_clip(sx, sy) || !in_clip(sx + 8 * m - 1, sy + h - 1)) continue;
        const uint8_t* g = font::glyph8x8(static_cast<uint8_t>(*p));
        for (int gy = 0; gy < h; ++gy) {
            // Each font pixel becomes a block of m by m: at size 2, rows gy 0 and 1 both come from
            // font row 0.
            uint8_t bits = g[gy / m];
            if (!bits) continue;
            for (int gx = 0; gx < 8 * m; ++gx) {
                if (bits & (0x80 >> (gx / m))) video_.set_pixel(sx + gx, sy + gy, colour_);
            }
        }
    }
    video_.changed();
}

void Bgi::outtext(const char* text) {
    if (!active() || !text) return;
    outtextxy(cp_x_, cp_y_, text);
    // Only left-justified text moves the current position, so that the next outtext() carries on
    // after it.
    if (text_horiz_ == bgi::LEFT_TEXT) cp_x_ = clamp16(cp_x_ + textwidth(text));
}

unsigned Bgi::imagesize(int left, int top, int right, int bottom) const {
    // Width-1 and height-1 words, then each row as four bit planes.
    const uint32_t w = static_cast<uint32_t>(std::abs(clamp16(right) - clamp16(left)) + 1);
    const uint32_t h = static_cast<uint32_t>(std::abs(clamp16(bottom) - clamp16(top)) + 1);
    const uint32_t size = 4 + 4 * ((w + 7) / 8) * h;
    return size >= 0xFFFF ? 0xFFFFu : size;
}

void Bgi::getimage(int left, int top, int right, int bottom, void* bitmap) {
    if (!active() || !bitmap) return;
    const unsigned size = imagesize(left, top, right, bottom);
    // An image too large to describe is not taken: its size was reported as
    // 0xFFFF, so no buffer can hold it.
    if (size == 0xFFFF) {
        result_ = bgi::grError;
        return;
    }
    // The image is dropped without setting result_.
    if (!fits_in_memory(bitmap, size)) return;
    left = clamp16(left);
    right = clamp16(right);
    top = clamp16(top);
    bottom = clamp16(bottom);
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const int w = right - left + 1, h = bottom - top + 1;
    const int row_bytes = (w + 7) / 8;
    auto* out = static_cast<uint8_t*>(bitmap);
    le::put16(out, static_cast<uint16_t>(w - 1));
    le::put16(out + 2, static_cast<uint16_t>(h - 1));
    uint8_t* p = out + 4;
    const int sx = left + vp_left_, sy = top + vp_top_;
    if (sx >= 0 && sy >= 0 && sx + w <= VideoCard::kWidth && sy + h <= VideoCard::kHeight) {
        // All on the screen: whole bytes of the image from the frame's rows.
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = video_.frame() + (sy + y) * VideoCard::kWidth + sx;
            for (int x = 0; x < w; x += 8) {
                // Starting from zero pads a last group of fewer than eight pixels with clear bits.
                uint64_t pixels = 0;
                if (w - x >= 8) {
                    std::memcpy(&pixels, row + x, 8);
                } else {
                    std::memcpy(&pixels, row + x, static_cast<size_t>(w - x));
                }
                for (int plane = 0; plane < 4; ++plane)
                    p[plane * row_bytes + x / 8] = plane_byte(pixels, plane);
            }
            p += 4 * row_bytes;
        }
        return;
    }
    // The loop below only sets bits, so the planes must start clear. Pixels off the screen read as
    // 0 through getpixel().
    std::memset(p, 0, size - 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t v = static_cast<uint8_t>(getpixel(left + x, top + y));
            for (int plane = 0; plane < 4; ++plane) {
                if (v & (1 << plane))
                    p[plane * row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        p += 4 * row_bytes;
    }
}

void Bgi::putimage(int left, int top, const void* bitmap, int op) {
    if (!active() || !bitmap) return;
    const auto* in = static_cast<const uint8_t*>(bitmap);
    // The header stores width and height less one, as getimage() writes them, so neither can be 0
    // here.
    const int w = le::get16(in) + 1, h = le::get16(in + 2) + 1;
    const int row_bytes = (w + 7) / 8;
    const uint32_t size = 4 + 4u * static_cast<uint32_t>(row_bytes) * static_cast<uint32_t>(h);
    // An image in the machine's memory is never read past the end of it.
    if (!fits_in_memory(bitmap, size)) return;
    left = clamp16(left);
    top = clamp16(top);
    const uint8_t* p = in + 4;
    const int sx0 = left + vp_left_, sy0 = top + vp_top_;
    if (in_clip(sx0, sy0) && in_clip(sx0 + w - 1, sy0 + h - 1)) {
        // All inside the clip: eight pixels at a time into the frame's rows.
        for (int y = 0; y < h; ++y) {
            uint8_t* row = video_.frame() + (sy0 + y) * VideoCard::kWidth + sx0;
            for (int x = 0; x < w; x += 8) {
                const size_t n = static_cast<size_t>(std::min(8, w - x));
                const int at = x / 8;
                // Each table entry holds 0 or 1 per byte, so shifting by the plane number stays
                // within the pixel. Plane bytes 0x80, 0, 0x80, 0 make the first pixel 1 + 4 = 5.
                uint64_t v = kSpread[p[at]] | kSpread[p[row_bytes + at]] << 1 |
                             kSpread[p[2 * row_bytes + at]] << 2 |
                             kSpread[p[3 * row_bytes + at]] << 3;
                uint64_t d = 0;
                if (n == 8) {
                    std::memcpy(&d, row + x, 8);
                } else {
                    std::memcpy(&d, row + x, n);
                }
                v = put_pixels(op, v, d);
                if (n == 8) {
                    std::memcpy(row + x, &v, 8);
                } else {
                    // Only n bytes go back, so the pixels to the right of a narrow last group stay
                    // untouched.
                    std::memcpy(row + x, &v, n);
                }
            }
            p += 4 * row_bytes;
        }
        video_.changed();
        return;
    }
    // Some of the image may lie outside the clip, so each pixel is put together from its four
    // planes and tested by itself.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t v = 0;
            for (int plane = 0; plane < 4; ++plane) {
                if (p[plane * row_bytes + x / 8] & (0x80 >> (x % 8)))
                    v |= static_cast<uint8_t>(1 << plane);
            }
            int sx = left + x + vp_left_, sy = top + y + vp_top_;
            if (!in_clip(sx, sy)) continue;
            uint8_t d = video_.pixel(sx, sy);
            // NOT_PUT also fills the seven unused bytes of the word; the cast keeps just this
            // pixel's.
            video_.set_pixel(sx, sy, static_cast<uint8_t>(put_pixels(op, v, d)));
        }
        p += 4 * row_bytes;
    }
    video_.changed();
}

}  // namespace pc
