#include "pc/window_fit.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

struct ScaleCase {
    const char* screen;
    int w, h, scale;
};

// The usable area of common screens (less a panel) and the scale a window gets.
TEST(WindowScale, LargestWholeScaleThatFits) {
    const ScaleCase cases[] = {
        {"1024x768", 1024, 768, 1},
        {"1366x768 with a panel", 1366, 740, 1},
        {"1280x1024", 1280, 1024, 2},
        {"1920x1080 with a panel", 1920, 1040, 2},
        {"2560x1440", 2560, 1400, 2},
        {"3840x2160", 3840, 2120, 4},
        {"smaller than 640x480", 600, 400, 1},
        {"1920 wide but 959 high", 1920, 959, 1},
    };
    for (const ScaleCase& c : cases) EXPECT_EQ(window_scale(c.w, c.h), c.scale) << c.screen;
}

struct FitCase {
    const char* what;
    int out_w, out_h, pic_w, pic_h;
    PictureRect want;
};

TEST(FitPicture, KeepsProportionsAndCentres) {
    const FitCase cases[] = {
        {"exact", 1280, 960, 640, 480, {0, 0, 1280, 960}},
        {"wide window: bars left and right", 1000, 600, 640, 480, {100, 0, 800, 600}},
        {"tall window: bars above and below", 800, 700, 640, 480, {0, 50, 800, 600}},
        {"full screen 1366x768", 1366, 768, 640, 480, {171, 0, 1024, 768}},
        {"text mode in a 4:3 window", 640, 480, 640, 400, {0, 40, 640, 400}},
        {"empty window", 0, 0, 640, 480, {0, 0, 0, 0}},
    };
    for (const FitCase& c : cases) {
        PictureRect r = fit_picture(c.out_w, c.out_h, c.pic_w, c.pic_h);
        EXPECT_EQ(r.x, c.want.x) << c.what;
        EXPECT_EQ(r.y, c.want.y) << c.what;
        EXPECT_EQ(r.w, c.want.w) << c.what;
        EXPECT_EQ(r.h, c.want.h) << c.what;
    }
}

// A click at the centre of a PC pixel, drawn at any size, lands on that pixel;
// a click in the bars lands on the nearest edge.
TEST(WindowToSpace, ClicksLandOnTheirPixel) {
    for (PictureRect r : {PictureRect{0, 0, 640, 480}, PictureRect{100, 0, 800, 600},
                          PictureRect{171, 0, 1024, 768}, PictureRect{0, 50, 933, 700}}) {
        for (int px : {0, 1, 100, 319, 540, 639}) {
            int wx = r.x + (2 * px + 1) * r.w / (2 * 640);
            int wy = r.y + (2 * (px * 3 / 4) + 1) * r.h / (2 * 480);
            int sx = -1, sy = -1;
            window_to_space(r, wx, wy, 640, 480, sx, sy);
            EXPECT_EQ(sx, px) << r.x << "," << r.y << " " << r.w << "x" << r.h;
            EXPECT_EQ(sy, px * 3 / 4) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        }
    }
    PictureRect r{100, 50, 800, 600};
    int sx = -1, sy = -1;
    window_to_space(r, 10, 10, 640, 480, sx, sy);
    EXPECT_EQ(sx, 0);
    EXPECT_EQ(sy, 0);
    window_to_space(r, 990, 690, 640, 480, sx, sy);
    EXPECT_EQ(sx, 639);
    EXPECT_EQ(sy, 479);
}

}  // namespace
}  // namespace pc
