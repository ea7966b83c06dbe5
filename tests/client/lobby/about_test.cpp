// The about box, the help topics the client ships, and the "Aide" menu that
// opens them from the program directory.
#include "client/lobby/about.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/app/main_menus.h"
#include "client/core/config.h"
#include "lib/le.h"
#include "pc/cp437.h"
#include "tests/client/gui/gui_fixture.h"
#include "tests/support/dirs.h"
#include "tests/support/host_files.h"

namespace guitest {
namespace {

namespace fs = std::filesystem;

// In the order of the "Aide" menu's items: the test of every item pairs kTopics[i] with items[i],
// so both must be reordered together.
const char* const kTopics[] = {"CONNEX", "FENETRES", "MULTIJEU", "ARENE", "DECONNEX", "PROBLEME"};

// Topics are taken from the build's dist directory, so the client has to be built before these
// tests run.
fs::path shipped(const std::string& topic) {
    return fs::path(test_dirs::build_dir()) / "dist" / (topic + ".T");
}

// Reads without checking the length; callers make sure first that at + 4 bytes exist.
uint32_t le32(const std::string& s, size_t at) {
    return le::get32(reinterpret_cast<const uint8_t*>(s.data()) + at);
}

class About : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The program sees a DOS path; dir() / "KORVANE" is the same directory on the host, where
        // install() puts the topics.
        set_program_directory("C:\\KORVANE");
        fs::create_directories(dir() / "KORVANE");
    }
    void TearDown() override {
        // The program directory is global and would otherwise still point to this test's directory
        // in the next one.
        set_program_directory("");
        GuiTest::TearDown();
    }
    void install(const std::string& topic) {
        fs::copy_file(shipped(topic), dir() / "KORVANE" / (topic + ".T"),
                      fs::copy_options::overwrite_existing);
    }
};

TEST_F(About, TheBoxNamesTheProgramAndItsVersion) {
    std::vector<uint8_t> shot;
    bool named = false;
    on_event = [&](const Event&) {
        shot = frame();
        // shows() looks at the current screen, so it has to be asked while the box is open.
        named = shows("KORVANELLE") && shows("Version 1.3") && shows("Jeux en réseau par modem"_cp);
    };
    events({key_event(KEY_ENTER)});
    show_about();
    EXPECT_TRUE(named);
    expect_golden("about_box", shot);
}

TEST_F(About, ShippedTopicsAreWhatTheViewerReads) {
    for (const char* topic : kTopics) {
        SCOPED_TRACE(topic);
        std::string f = host_files::read(shipped(topic));
        ASSERT_GE(f.size(), 4u) << "built with the client";
        uint32_t n = le32(f, 0);
        ASSERT_GT(n, 0u);
        // A topic is a line count, one 32-bit offset per line, then the lines. The size is checked
        // before any offset is read, and size_t{n} widens the product so that a huge count from a
        // bad file does not wrap in 32 bits.
        ASSERT_GE(f.size(), 4 + 4 * size_t{n});
        size_t expected = 4 + 4 * size_t{n};
        for (uint32_t i = 0; i < n; ++i) {
            // Offsets count from the start of the file. The first is 4 + 4 * n, and each next one
            // follows the CR LF of the line before, with no gap.
            ASSERT_EQ(le32(f, 4 + 4 * i), expected) << "line " << i + 1 << " starts after the last";
            size_t end = f.find("\r\n", expected);
            ASSERT_NE(end, std::string::npos) << "line " << i + 1 << " has a DOS line end";
            std::string line = f.substr(expected, end - expected);
            // A title's colour escape takes no column.
            if (line.rfind("\x1B"
                           "E",
                           0) == 0)
                line.erase(0, 3);
            EXPECT_LE(line.size(), 76u) << pc::cp437_to_utf8(line);
            // The cast matters where char is signed: accented CP437 letters are above 7Fh and
            // would compare as negative.
            for (char c : line) EXPECT_GE(static_cast<uint8_t>(c), 0x20) << pc::cp437_to_utf8(line);
            expected = end + 2;
        }
        EXPECT_EQ(expected, f.size()) << "nothing after the last line";
    }
}

TEST(HelpGen, RefusesWhatTheViewerCouldNotShow) {
    // The process number keeps two runs at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("korv_helpgen_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto build = [&](const std::string& source) {
        // The temporary stream is closed at the end of this statement, so the source is complete
        // before the tool reads it.
        std::ofstream(dir / "in.txt", std::ios::binary) << source;
        // Removes the last case's output; otherwise exists() could find it after a run that wrote
        // nothing.
        fs::remove(dir / "OUT.T");
        std::string cmd = test_dirs::build_dir() + "/tools/korv_helpgen " +
                          (dir / "OUT.T").string() + " " + (dir / "in.txt").string() +
                          " 2>/dev/null";
        return std::system(cmd.c_str()) == 0 && fs::exists(dir / "OUT.T");
    };
    struct Case {
        std::string source;
        bool ok;
    };
    // 76 columns is the same limit the shipped topics are held to, so 76 passes and 77 is refused.
    const Case cases[] = {
        {"= Titre\nUne ligne é à ç.\n", true}, {"Un cœur\n", false},  // no CP437 code
        {"\tune tabulation\n", false},         {std::string(76, 'x') + "\n", true},
        {std::string(77, 'x') + "\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(build(c.source), c.ok) << c.source;
    // Trailing empty lines are dropped: one title line, its escape, its CR LF.
    ASSERT_TRUE(build("= Titre\n\n\n"));
    // The length is given because the zero bytes would end the string early: 4 for the count, 4
    // for the offset 8, 3 for the escape, 5 for "Titre" and 2 for CR LF make 18.
    EXPECT_EQ(host_files::read(dir / "OUT.T"), std::string("\x01\0\0\0\x08\0\0\0\x1B"
                                                           "E!Titre\r\n",
                                                           18));
    fs::remove_all(dir);
}

TEST_F(About, LesArenesOpensArenetOfTheProgramDirectory) {
    install("ARENE");
    bgi::setfillstyle(bgi::SOLID_FILL, 7);
    bgi::bar(0, 0, 639, 479);
    install_main_menus();
    std::vector<uint8_t> shot;
    bool titled = false;
    on_event = [&](const Event&) {
        if (!shot.empty()) return;
        shot = frame();
        titled = shows("Les arènes"_cp) && shows("Créer une arène"_cp);
    };
    // Queued before the menu is used: the viewer runs inside menu_event() below and reads this key
    // from there.
    events({key_event('f')});
    for (uint16_t k : {KEY_ALT_A, uint16_t{'a'}}) {
        Event e = key_event(k);
        // Alt+A opens the menu through the bar; the bar has no use for 'a', so it goes on to the
        // open menu, which runs the item.
        if (!menu_bar_event(&e)) menu_event(&e);
    }
    EXPECT_TRUE(titled) << "the viewer showed the topic";
    expect_golden("help_arene", shot);
}

TEST_F(About, EveryAideItemFindsItsTopic) {
    install_main_menus();
    MENU* aide = main_menu(3);
    ASSERT_EQ(aide->count, 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(kTopics[i]);
        install(kTopics[i]);
        bool shown = false;
        on_event = [&](const Event&) { shown = shows("Fin"); };
        events({key_event(KEY_ESCAPE)});
        aide->items[i].action(aide);
        EXPECT_TRUE(shown);
        EXPECT_FALSE(shows("Le fichier d'aide")) << "no complaint about the file";
        // Only one topic is installed at a time, so an item that asked for another topic's file
        // would not find it.
        fs::remove(dir() / "KORVANE" / (std::string(kTopics[i]) + ".T"));
    }
}

TEST_F(About, AMissingTopicIsToldNotShown) {
    bool told = false;
    on_event = [&](const Event&) {
        told = shows("Le fichier d'aide") && shows("C:\\KORVANE\\ARENE.T");
    };
    events({key_event(KEY_ENTER)});
    // Nothing was installed, so the file is absent and the message must give its full DOS path.
    show_help_topic("ARENE");
    EXPECT_TRUE(told);
}

}  // namespace
}  // namespace guitest
