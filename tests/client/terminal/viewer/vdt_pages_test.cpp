// Whole videotex pages drawn by the terminal through the graphics library and
// compared pixel for pixel with pictures checked by eye once. Set
// KORV_UPDATE_GOLDEN=1 to write the pictures again (then look at them).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "tests/support/command.h"
#include "tests/support/dirs.h"
#include "tests/support/golden.h"

namespace {

using test_dirs::build_dir;
using test_dirs::source_dir;
std::string pages_dir() {
    return source_dir() + "/tests/client/vdt";
}
std::string golden_path(const std::string& name) {
    return source_dir() + "/tests/client/golden/vdt_" + name + ".png";
}

// A screen as palette indices, one byte per pixel, row after row from the top left. A pixel sits
// at y * w + x.
struct Picture {
    std::vector<uint8_t> pixels;
    int w = 0;
    int h = 0;
};

// Where two pictures first differ, told as a terminal cell when it is one.
std::string describe_difference(const Picture& got, const Picture& want) {
    // Sizes come first because the loop below uses one index for both pictures. With different
    // sizes it could read past the end of the smaller one.
    if (got.w != want.w || got.h != want.h)
        return "size " + std::to_string(got.w) + "x" + std::to_string(got.h) + " instead of " +
               std::to_string(want.w) + "x" + std::to_string(want.h);
    int count = 0, first = -1;
    for (size_t i = 0; i < got.pixels.size(); ++i) {
        if (got.pixels[i] == want.pixels[i]) continue;
        if (first < 0) first = static_cast<int>(i);
        ++count;
    }
    // An empty text means that the pictures are equal, and the callers test for exactly that.
    if (count == 0) return {};
    int x = first % got.w, y = first / got.w;
    std::string where = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    // These bounds are the text window. (338 - 330) / 8 is column 1 and (625 - 330) / 8 is column
    // 36. Lines above 76 belong to the status row; below that, (76 - 66) / 10 is row 1 and (305 -
    // 66) / 10 is row 23.
    if (x >= 338 && x <= 625 && y >= 57 && y <= 305) {
        int col = (x - 330) / 8;
        int row = y < 76 ? 0 : (y - 66) / 10;
        where += " in row " + std::to_string(row) + ", column " + std::to_string(col);
    }
    return std::to_string(count) + " pixels differ, the first at " + where + ": colour " +
           std::to_string(got.pixels[static_cast<size_t>(first)]) + " instead of " +
           std::to_string(want.pixels[static_cast<size_t>(first)]);
}

void expect_matches_golden(const Picture& got, const std::string& name) {
    const std::string path = golden_path(name);
    golden::Image loaded;
    // A failed assertion leaves this function but not its caller, so the loop over the pages still
    // goes on to the next picture.
    ASSERT_TRUE(golden::load(path, got.pixels, got.w, got.h, &loaded));
    Picture want{loaded.pixels, loaded.w, loaded.h};
    const std::string difference = describe_difference(got, want);
    if (difference.empty()) return;
    std::string error;
    // Written on a mismatch alone, into the build directory, so that it can be compared with the
    // golden picture without replacing it.
    const std::string actual = build_dir() + "/vdt_" + name + ".actual.png";
    pc::write_png_indices(actual, got.pixels, got.w, got.h, error);
    ADD_FAILURE() << name << ": " << difference << " (picture drawn: " << actual << ")";
}

// One machine for the whole binary: the graphics library belongs to the
// program, and a program has one machine.
class VdtPages : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. The machine must exist before the graphics
    // calls, and the driver must be registered before initgraph looks for it.
    static void SetUpTestSuite() {
        pc::Settings s = headless_settings(pages_dir());
        s.mouse = false;
        machine_ = std::make_unique<pc::Machine>(s);
        int driver = bgi::VGA, mode = bgi::VGAHI;
        bgi::registerfarbgidriver(&bgi::egavga_driver);
        bgi::initgraph(&driver, &mode, "");
        ASSERT_EQ(bgi::graphresult(), bgi::grOk);
    }
    // Ends the machine at a known moment, before the static objects of the program are destroyed.
    static void TearDownTestSuite() { machine_.reset(); }

    static Picture show(const std::string& dos_path, uint16_t mode, int16_t* result = nullptr) {
        vdt_open_window();
        // Set once the window is open and before the file is fed, since the mode decides how its
        // line feeds behave on row 23.
        scroll_mode = mode;
        int16_t r = vdt_feed_file(dos_path.c_str());
        // The result is optional. Callers that pass nothing judge by the cells and pixels instead.
        if (result) *result = r;
        Picture p;
        machine_->video().render_indices(p.pixels, p.w, p.h);
        return p;
    }

    static inline std::unique_ptr<pc::Machine> machine_;
};

// One page to draw. The lower case name selects the golden picture and, in capitals, the DOS file;
// the description appears in failure messages.
struct Page {
    const char* name;
    uint16_t scroll_mode;
    const char* shows;
};

// scroll_mode 1 is the client's local mode, 0 its page mode once on line.
const Page kPages[] = {
    {"sizes", 1, "double height, double width and double size text in colours"},
    {"mosaic", 1, "semigraphic mosaics in every colour, on coloured backgrounds, disjoint"},
    {"attributes", 1, "inverse, underlined, coloured backgrounds, a row cleared to its end"},
    {"accents", 1, "French words with the accent sequences, signs, the status row"},
    {"repeat", 1, "rules, blocks and a frame written with repetition counts"},
    {"scroll", 1, "30 lines scrolled up, then one row scrolled down at the top"},
    {"wrap", 0, "30 lines wrapping from row 23 back to row 1 in page mode"},
};

TEST_F(VdtPages, EveryPageLooksAsItsPicture) {
    for (const Page& page : kPages) {
        SCOPED_TRACE(std::string(page.name) + ": " + page.shows);
        int16_t result = 0;
        std::string name = page.name;
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        Picture got = show("C:\\" + name + ".VDT", page.scroll_mode, &result);
        // A page that cannot be read stops the whole loop here, while a picture that differs is
        // reported and the loop continues.
        ASSERT_EQ(result, 1);
        expect_matches_golden(got, page.name);
    }
}

// The same lines in the two modes must end on different screens: at the
// bottom the scroll mode moves the page, the page mode starts again at the top.
TEST_F(VdtPages, TheModeDecidesWhatTheBottomRowDoes) {
    Picture scrolled = show("C:\\WRAP.VDT", 1);
    EXPECT_EQ(term_cell(1, 7).character, '0');
    EXPECT_EQ(term_cell(1, 8).character, '8') << "line 8 at the top after 7 scrolls";
    Picture wrapped = show("C:\\WRAP.VDT", 0);
    EXPECT_EQ(term_cell(1, 7).character, '2');
    EXPECT_EQ(term_cell(1, 8).character, '4') << "line 24 written over line 1";
    EXPECT_EQ(term_cell(8, 8).character, '8') << "line 8 untouched";
    EXPECT_NE(scrolled.pixels, wrapped.pixels);
}

TEST_F(VdtPages, AFileThatCannotBeOpenedShowsAnEmptyPage) {
    // Starts at 1 so that the 0 expected below must have been stored by the call.
    int16_t result = 1;
    Picture got = show("C:\\ABSENT.VDT", 1, &result);
    EXPECT_EQ(result, 0);
    for (int y = 76; y <= 305; ++y)
        for (int x = 338; x <= 625; ++x)
            ASSERT_EQ(got.pixels[static_cast<size_t>(y * got.w + x)], 0) << x << ", " << y;
}

#if defined(KORV_PC_BIN) && defined(KORV_DIST_DIR)

// The program itself, run by the machine the way a person runs it: with a
// headless display it is switched off (status 100) when it asks for a key,
// and the screenshot is the page.
using PcRun = test_command::Run;

PcRun run_pc(const std::string& environment, const std::string& command_line) {
    // The environment goes in unquoted so that it can hold several assignments or none, and
    // callers quote the values themselves. Single quotes keep the shell from eating the
    // backslashes of the DOS paths. Error output is merged in, so the tests can search one text.
    return test_command::run("env " + environment + " PC_SETTINGS=/dev/null PC_DISPLAY=headless" +
                             " PC_CLOCK=virtual PC_DRIVE_C='" + std::string(KORV_DIST_DIR) +
                             "' PC_DRIVE_D='" + pages_dir() + "' '" + KORV_PC_BIN + "' '" +
                             command_line + "' 2>&1");
}

TEST(VdtView, TheProgramShowsAPageWithoutAServer) {
    struct Case {
        const char* args;
        const char* golden;
    };
    // Without a switch and with /s the page scrolls, with /P it wraps. The golden pictures are
    // those of the library tests, so the program must draw the same pixels as a direct call.
    const Case cases[] = {
        {"D:\\ACCENTS.VDT", "accents"},
        {"/P D:\\WRAP.VDT", "wrap"},
        {"/s D:\\SCROLL.VDT", "scroll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string shot = build_dir() + "/vdtview_" + c.golden + ".png";
        // A picture left by an earlier run would otherwise pass for the result of a program that
        // drew nothing.
        std::filesystem::remove(shot);
        PcRun run =
            run_pc("PC_SCREENSHOT='" + shot + "'", std::string("C:\\VDTVIEW.EXE ") + c.args);
        // Status 100 is the expected end: the page is up and the program is waiting for a key.
        ASSERT_EQ(run.status, 100) << run.output;
        Picture got;
        std::string error;
        ASSERT_TRUE(pc::load_png_indices(shot, got.pixels, got.w, got.h, error)) << error;
        golden::Image loaded;
        ASSERT_TRUE(golden::load(golden_path(c.golden), got.pixels, got.w, got.h, &loaded));
        EXPECT_EQ(describe_difference(got, Picture{loaded.pixels, loaded.w, loaded.h}), "");
    }
}

TEST(VdtView, WrongArgumentsAreToldAndEndWithStatusOne) {
    struct Case {
        const char* line;
        const char* told;
    };
    // No file, an unknown switch and two files bring the usage line. A well formed call with an
    // absent file names that file instead. The texts are searched for as parts of the output, so a
    // shortened usage line is enough.
    const Case cases[] = {
        {"C:\\VDTVIEW.EXE", "Usage : VDTVIEW [/P | /S] FICHIER"},
        {"C:\\VDTVIEW.EXE /X D:\\WRAP.VDT", "Usage : VDTVIEW"},
        {"C:\\VDTVIEW.EXE D:\\WRAP.VDT D:\\SCROLL.VDT", "Usage : VDTVIEW"},
        {"C:\\VDTVIEW.EXE D:\\ABSENT.VDT", "Fichier illisible : D:\\ABSENT.VDT"},
    };
    for (const Case& c : cases) {
        PcRun run = run_pc("", c.line);
        EXPECT_EQ(run.status, 1) << c.line << "\n" << run.output;
        EXPECT_NE(run.output.find(c.told), std::string::npos) << c.line << "\n" << run.output;
    }
}

#endif

}  // namespace
