/*
 * Fits the picture into a window in whole numbers, widening products to 64 bits before dividing.
 * The rectangle from fit_picture is what window_to_space needs to turn window points back into
 * picture coordinates, each axis separately.
 */
#include "pc/window_fit.h"

#include <algorithm>
#include <cstdint>

#include "pc/video.h"

namespace pc {

namespace {
constexpr int kMaxScale = 4;

// Needs space of at least 1. With length 1280 and space 640, offset 3 gives 7 * 640 / 2560 = 1.
int to_space(int at, int origin, int length, int space) {
    if (length <= 0) return 0;
    // From the centre of the window's pixel.
    int64_t v = (2 * int64_t{at - origin} + 1) * space / (2 * int64_t{length});
    return static_cast<int>(std::clamp<int64_t>(v, 0, space - 1));
}
}  // namespace

int window_scale(int usable_w, int usable_h) {
    int scale = kMaxScale;
    while (scale > 1 &&
           (VideoCard::kWidth * scale > usable_w || VideoCard::kHeight * scale > usable_h))
        --scale;
    return scale;
}

PictureRect fit_picture(int out_w, int out_h, int pic_w, int pic_h) {
    if (out_w <= 0 || out_h <= 0 || pic_w <= 0 || pic_h <= 0) return {};
    PictureRect r;
    // Cross-multiplied: the wider of the two ratios decides which side fills.
    if (int64_t{out_w} * pic_h > int64_t{out_h} * pic_w) {
        // A 1920x1080 area with a 640x480 picture gives h = 1080, w = 1440 and x = 240.
        r.h = out_h;
        r.w = static_cast<int>(int64_t{out_h} * pic_w / pic_h);
    } else {
        r.w = out_w;
        r.h = static_cast<int>(int64_t{out_w} * pic_h / pic_w);
    }
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

void window_to_space(const PictureRect& r, int x, int y, int space_w, int space_h, int& sx,
                     int& sy) {
    sx = to_space(x, r.x, r.w, space_w);
    sy = to_space(y, r.y, r.h, space_h);
}

}  // namespace pc
