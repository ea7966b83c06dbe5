// Drawing primitives, saved areas and the graphics start.
#include <gtest/gtest.h>

#include "client/gui/draw.h"
#include "pc/api/bgi.h"
#include "pc/api/dos.h"
#include "pc/api/memory.h"
#include "pc/cp437.h"
#include "tests/client/gui/gui_fixture.h"

namespace guitest {
namespace {

// The width counts characters of the CP437 text, blanks included: "   OK  " has 7, so 7 * 8 + 14 =
// 70. The _cp literal makes an accented letter one byte; counted as UTF-8, "Page précédente" would
// be 17 bytes long and give 150 instead of 134.
TEST(ButtonWidth, IsEightPixelsACharacterPlusFourteen) {
    EXPECT_EQ(button_width("\x1E"), 22);
    EXPECT_EQ(button_width("   OK  "), 70);
    EXPECT_EQ(button_width(" Annuler"), 78);
    EXPECT_EQ(button_width("Page précédente"_cp), 134);
}

// The point comes first, then left, top, right and bottom. A rectangle that ends at 20 still holds
// x = 20, and x = 21 is the first column outside.
TEST(InRect, IncludesItsEdges) {
    EXPECT_EQ(in_rect(10, 10, 10, 10, 20, 20), 1);
    EXPECT_EQ(in_rect(20, 20, 10, 10, 20, 20), 1);
    EXPECT_EQ(in_rect(21, 15, 10, 10, 20, 20), 0);
    EXPECT_EQ(in_rect(15, 9, 10, 10, 20, 20), 0);
}

using Draw = GuiTest;

TEST_F(Draw, BevelLightsTopLeftAndDarkensBottomRight) {
    bgi::setfillstyle(bgi::SOLID_FILL, 3);
    bgi::bar(0, 0, 100, 100);
    // The last three arguments are the light colour, the dark colour and the thickness. Thickness
    // 2 gives two rings, (10,10)-(50,40) and (11,11)-(49,39), so (49,12) is dark just below the
    // inner ring's light top edge.
    draw_bevel(10, 10, 50, 40, 15, 8, 2);
    EXPECT_EQ(px(10, 10), 15);
    EXPECT_EQ(px(11, 11), 15);
    EXPECT_EQ(px(10, 39), 15) << "the left edge stops one above the bottom";
    EXPECT_EQ(px(10, 40), 8);
    EXPECT_EQ(px(50, 10), 15) << "the top edge runs to the right end";
    EXPECT_EQ(px(50, 11), 8);
    EXPECT_EQ(px(49, 12), 8);
    EXPECT_EQ(px(12, 12), 3) << "the inside is left alone";
    EXPECT_EQ(px(9, 9), 3);
}

TEST_F(Draw, BevelOfNoPixelsDrawsNothing) {
    auto before = frame();
    draw_bevel(10, 10, 50, 40, 15, 8, 0);
    EXPECT_EQ(diff(before, frame()).count, 0);
}

TEST_F(Draw, PanelFillsInPanelColourWithItsTwoBevels) {
    // The outer bevel is raised, 11 over 1, and the inner one, three pixels further in, is sunken
    // with 0 at its top left and 11 at its bottom right. Colour 6 at (102,102) shows that panel
    // fill separates them.
    set_panel_colour(6);
    draw_panel(100, 100, 200, 160);
    EXPECT_EQ(px(100, 100), 11);
    EXPECT_EQ(px(200, 160), 1);
    EXPECT_EQ(px(103, 103), 0);
    EXPECT_EQ(px(197, 157), 11);
    EXPECT_EQ(px(102, 102), 6);
    EXPECT_EQ(px(150, 130), 6);
}

TEST_F(Draw, ButtonOutlineLeavesTheCornersAndPressedLabelMovesByOne) {
    // The background is 4 so that the corner pixels the button leaves out can be told from its
    // outline in 0.
    bgi::setfillstyle(bgi::SOLID_FILL, 4);
    bgi::bar(0, 0, 200, 100);
    draw_button_face(20, 20, "X");
    EXPECT_EQ(px(20, 20), 4) << "corner pixel";
    EXPECT_EQ(px(21, 20), 0);
    EXPECT_EQ(px(20, 21), 0);
    EXPECT_EQ(px(41, 41), 4) << "a 1-character button ends at x + 21";
    EXPECT_EQ(px(41, 40), 0);
    auto up = frame();
    draw_button_down(20, 20, "X");
    // Pressing must change something, but only in columns 21 to 40: the outline in columns 20 and
    // 41 stays as it was.
    Diff d = diff(up, frame());
    EXPECT_GT(d.count, 0);
    EXPECT_GE(d.x1, 21);
    EXPECT_LE(d.x2, 40);
}

TEST_F(Draw, ButtonColoursChangeTheFaceUntilReset) {
    // The first colour shows up on the light edge at (101,101) and the third on the face at
    // (104,104). They stay in force between calls, which is why the second button needs the reset
    // first.
    set_button_colours(13, 4, 12, 0);
    draw_button_face(100, 100, " ON LINE ");
    EXPECT_EQ(px(104, 104), 12);
    EXPECT_EQ(px(101, 101), 13);
    reset_button_colours();
    draw_button_face(100, 200, "  LOCAL  ");
    EXPECT_EQ(px(104, 204), 7);
    EXPECT_EQ(px(101, 201), 15);
}

TEST_F(Draw, FocusFrameIsInvisibleWithPatternZero) {
    bgi::setfillstyle(bgi::SOLID_FILL, 4);
    bgi::bar(0, 0, 200, 100);
    set_focus_pattern(0);
    draw_button(20, 20, "OK", 1);
    EXPECT_EQ(px(19, 19), 4);
    set_focus_pattern(0xFFFF);
    draw_button(20, 20, "OK", 1);
    EXPECT_EQ(px(19, 19), 15);
    // The panel colour is made equal to the background here. SetUp left it at 9, and erasing the
    // frame in 9 would leave a visible ring around the button.
    set_panel_colour(4);
    draw_button(20, 20, "OK", 0);
    EXPECT_EQ(px(19, 19), 4) << "drawn unfocused, the frame is erased in panel colour";
}

TEST_F(Draw, PrintAtCutsAt99Characters) {
    std::string long_text(120, 'W');
    bgi::setcolor(15);
    print_at(0, 100, "%s", long_text.c_str());
    EXPECT_NE(px(98 * 8 + 1, 101), 0) << "the 99th character is drawn";
    for (int x = 99 * 8; x < 640; ++x) ASSERT_EQ(px(x, 101), 0) << "x " << x;
}

TEST_F(Draw, BeepSoundsForATenthOfASecond) {
    // The clock is virtual and moves on only when the program waits, so the elapsed time can be
    // compared exactly instead of within a tolerance.
    uint64_t t0 = now_ns();
    beep();
    EXPECT_EQ(now_ns() - t0, 100'000'000u);
}

// --- saved areas -------------------------------------------------------------

void paint_stripes() {
    // The colours run from 1 to 15 and start again at row 15. No row is 0, so an area wiped to
    // black differs from the stripes in each of its pixels until it is restored.
    for (int y = 0; y < 480; ++y) {
        bgi::setcolor(y % 15 + 1);
        bgi::line(0, y, 639, y);
    }
}

TEST_F(Draw, SmallAreaIsKeptInMemoryAndComesBack) {
    paint_stripes();
    auto before = frame();
    // Free memory is read before the save, so the later comparison covers the whole life of the
    // image block, from allocation to release.
    uint32_t free_before = dos::farcoreleft();
    SavedArea a = save_area(10, 10, 109, 59);
    EXPECT_EQ(a.kind, SavedArea::Kind::memory);
    EXPECT_EQ(disk_levels_in_use(), 0);
    bgi::setfillstyle(bgi::SOLID_FILL, 0);
    bgi::bar(10, 10, 109, 59);
    restore_area(10, 10, a);
    EXPECT_EQ(diff(before, frame()).count, 0);
    EXPECT_EQ(dos::farcoreleft(), free_before) << "the image block is freed";
    EXPECT_EQ(a.kind, SavedArea::Kind::nothing);
}

TEST_F(Draw, FullScreenGoesToFourDiskStripsAndBack) {
    paint_stripes();
    auto before = frame();
    // At four bits a pixel the screen takes 640 * 480 / 2 = 153600 bytes, more than one BGI image
    // can hold, so it has to be cut into strips.
    SavedArea a = save_area(0, 0, 639, 479);
    ASSERT_EQ(a.kind, SavedArea::Kind::disk);
    EXPECT_EQ(disk_levels_in_use(), 1);
    // One temporary file of four 120-row strips.
    int files = 0;
    // This ends up as the size of the last file listed, which means something only together with
    // the check that there is exactly one file.
    uintmax_t bytes = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir())) {
        ++files;
        bytes = entry.file_size();
    }
    EXPECT_EQ(files, 1);
    EXPECT_EQ(bytes, 4u * bgi::imagesize(0, 0, 639, 119));
    bgi::cleardevice();
    restore_area(0, 0, a);
    EXPECT_EQ(diff(before, frame()).count, 0);
    EXPECT_EQ(disk_levels_in_use(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir())) << "the file goes with its level";
}

// The stack holds 20 levels at most; the machine's DOS runs out of file
// handles first (20 a process, 5 of them standard), and either limit makes the
// next area unsaved.
TEST_F(Draw, DiskStackRefusesALevelPastItsLimitAndPopsInReverse) {
    // One slot more than the limit, because the refused area is stored too. When the loop breaks,
    // n is both the number of levels held and the index of the refused one.
    SavedArea levels[MAX_DISK_LEVELS + 1];
    int n = 0;
    for (; n <= MAX_DISK_LEVELS; ++n) {
        // A level gets its own colour before it is saved, so the pixel read after a pop tells
        // which level came back: level 0 is 1, level 14 is 15, and level 15 is 1 again.
        bgi::setfillstyle(bgi::SOLID_FILL, n % 15 + 1);
        bgi::bar(0, 0, 639, 479);
        levels[n] = save_area(0, 0, 639, 479);
        if (levels[n].kind != SavedArea::Kind::disk) break;
    }
    EXPECT_GE(n, 10);
    EXPECT_LE(n, MAX_DISK_LEVELS);
    EXPECT_EQ(levels[n].kind, SavedArea::Kind::nothing);
    EXPECT_EQ(disk_levels_in_use(), n);
    bgi::setfillstyle(bgi::SOLID_FILL, 0);
    bgi::bar(0, 0, 639, 479);
    restore_area(0, 0, levels[n]);
    EXPECT_EQ(px(300, 300), 0) << "a refused area leaves the screen as it is";
    // The levels form a stack, so the newest must be restored first.
    for (int i = n - 1; i >= 0; --i) {
        restore_area(0, 0, levels[i]);
        ASSERT_EQ(px(320, 240), i % 15 + 1) << "level " << i;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir()));
}

class LowMemory : public GuiTest {
    uint32_t memory_kib() const override { return 40; }
};

TEST_F(LowMemory, StripsHalveUntilTheyFitTheMemoryLeft) {
    // 40 KiB: a 120-row strip (38 KiB) fits only once nothing else is taken.
    void* hog = dos::farmalloc(dos::farcoreleft() - 20000);
    ASSERT_NE(hog, nullptr);
    paint_stripes();
    auto before = frame();
    SavedArea a = save_area(0, 0, 639, 479);
    ASSERT_EQ(a.kind, SavedArea::Kind::disk);
    bgi::cleardevice();
    restore_area(0, 0, a);
    EXPECT_EQ(diff(before, frame()).count, 0) << "restored from smaller strips";
    // The block is held until after the restore, so reading the strips back has to work in the
    // same shortage as writing them.
    dos::farfree(hog);
}

// This is a plain TEST because the fixture's SetUp would already have opened the graphics. The
// block runs in a child process; if open_graphics returned, the child would end with 3, so status
// 0 can only come from inside the call.
TEST(OpenGraphics, RefusesAnEgaCardAndEndsWithStatusZero) {
    EXPECT_EXIT(
        {
            pc::Settings s;
            s.display = pc::Settings::DisplayKind::headless;
            s.clock = pc::Settings::ClockKind::virtual_clock;
            s.video = pc::Settings::VideoKind::ega;
            pc::Machine m(s);
            open_graphics();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace guitest
