// A page made outside this project (a mosaic portrait of 40 x 24 cells, see
// tests/client/vdt/README.md) shown by the terminal the way the service shows
// its pages: in page mode, 36 columns, wrapping from row 23 back to row 1.
// Set KORV_UPDATE_GOLDEN=1 to write the picture again (then look at it).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/terminal/terminal.h"
#include "client/terminal/viewer/vdt_view.h"
#include "pc/api/bgi.h"
#include "pc/machine.h"
#include "pc/screenshot.h"
#include "pc/settings.h"
#include "pc/video.h"
#include "tests/client/support/test_machine.h"
#include "tests/support/dirs.h"
#include "tests/support/golden.h"
#include "tests/support/host_files.h"

namespace {

using test_dirs::build_dir;
using test_dirs::source_dir;

std::vector<uint8_t> read_page(const std::string& name) {
    const std::string bytes = host_files::read(source_dir() + "/tests/client/vdt/" + name);
    return {bytes.begin(), bytes.end()};
}

class PublicPage : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        pc::Settings s = headless_settings({});  // no drive C
        s.mouse = false;
        machine_ = std::make_unique<pc::Machine>(s);
        int driver = bgi::VGA, mode = bgi::VGAHI;
        bgi::registerfarbgidriver(&bgi::egavga_driver);
        bgi::initgraph(&driver, &mode, "");
        ASSERT_EQ(bgi::graphresult(), bgi::grOk);
    }
    static void TearDownTestSuite() { machine_.reset(); }

    void SetUp() override {
        page_ = read_page("public_portrait.vdt");
        // The source declares 4802 bytes: a form feed, SO, then 960 cells of
        // ESC fg ESC bg mosaic. A file cut short or changed would not be it.
        ASSERT_EQ(page_.size(), 4802u);
        ASSERT_EQ(page_[0], 0x0C);
        ASSERT_EQ(page_[1], 0x0E);
        vdt_open_window();
        scroll_mode = 0;
        vdt_feed(page_.data(), page_.size());
        machine_->video().render_indices(pixels_, w_, h_);
    }

    uint8_t px(int row, int col, int dx, int dy) const {
        const int x = term::cell_x(col) + dx, y = term::cell_y(row) + dy;
        return pixels_[static_cast<size_t>(y * w_ + x)];
    }

    std::vector<uint8_t> page_;
    std::vector<uint8_t> pixels_;
    int w_ = 0;
    int h_ = 0;
    static inline std::unique_ptr<pc::Machine> machine_;
};

// The page never positions the cursor: it relies on the wrap at the end of
// each row. Cell n of the page lands at row 1 + (n / 36) % 23, column
// 1 + n % 36, and the last 132 cells come round again over rows 1 to 4.
TEST_F(PublicPage, EveryCellLandsWhereTheWrapPutsIt) {
    struct Case {
        int row, col;
        int n;  // the cell of the page, counted from 0
        uint8_t mosaic, fg, bg;
    };
    const Case cases[] = {
        {5, 1, 144, 0x28, 10, 10},   // green on green: first pass, never overwritten
        {12, 18, 413, 0x28, 3, 14},  // cyan on yellow
        {23, 36, 827, 0x27, 9, 9},   // the last cell of the first pass
        {1, 1, 828, 0x3F, 9, 9},     // the second pass covers the first pass's green on cyan
        {4, 24, 959, 0x30, 5, 5},    // the last cell of the page
        {4, 25, 132, 0x68, 14, 14},  // just after it, the first pass shows through
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + ", column " + std::to_string(c.col));
        // The expectations come from the page's own bytes, read by hand.
        const size_t at = 2 + 5 * static_cast<size_t>(c.n);
        ASSERT_EQ(page_[at + 4], c.mosaic);
        const TermCell& cell = term_cell(c.row, c.col);
        EXPECT_EQ(cell.mosaic, 1);
        EXPECT_EQ(cell.character, c.mosaic);
        EXPECT_EQ(cell.foreground, c.fg);
        EXPECT_EQ(cell.background, c.bg);
    }
    const TermCursor cursor = term_cursor();
    EXPECT_EQ(cursor.row, 4);
    EXPECT_EQ(cursor.col, 25);
    EXPECT_TRUE(cursor.graphics);
}

// 28h lights only the middle right block: cyan there, yellow elsewhere.
TEST_F(PublicPage, AMosaicCellLightsItsBlocksInItsColours) {
    EXPECT_EQ(px(12, 18, 5, 4), 3) << "middle right block lit";
    EXPECT_EQ(px(12, 18, 1, 1), 14) << "top left block dark";
    EXPECT_EQ(px(12, 18, 1, 8), 14) << "bottom left block dark";
    EXPECT_EQ(px(12, 18, 6, 8), 14) << "bottom right block dark";
}

TEST_F(PublicPage, LooksAsItsPicture) {
    const std::string path = source_dir() + "/tests/client/golden/vdt_public_portrait.png";
    golden::Image loaded;
    ASSERT_TRUE(golden::load(path, pixels_, w_, h_, &loaded));
    const std::vector<uint8_t>& want = loaded.pixels;
    ASSERT_EQ(loaded.w, w_);
    ASSERT_EQ(loaded.h, h_);
    const int w = w_;
    std::string error;
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] == pixels_[i]) continue;
        if (differ++ == 0) first = i;
    }
    if (differ == 0) return;
    const std::string actual = build_dir() + "/vdt_public_portrait.actual.png";
    pc::write_png_indices(actual, pixels_, w_, h_, error);
    ADD_FAILURE() << differ << " pixels differ, the first at (" << first % static_cast<size_t>(w)
                  << ", " << first / static_cast<size_t>(w) << ") (picture drawn: " << actual
                  << ")";
}

}  // namespace
