// The installer's dialogue: the menu, the destination entry, the checks of
// the destination and the Windows test.
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "tests/tools/install_fixture.h"
#include "tools/install/install.h"

namespace {

using namespace insttest;

std::string pad(std::string s, size_t width) {
    return s + std::string(width - s.size(), ' ');
}

// Menu line 1 as the screen shows it.
std::string line1(const std::string& dest) {
    return pad(std::string("Disque et répertoire destination: "_cp) + dest, 65);
}

constexpr const char* kHelp1 = "Appuyez sur ENTREE pour indiquer";

TEST_F(InstallTest, OpeningScreenAndCancel) {
    std::string line_1, line_2, help;
    uint8_t selected = 0, other = 0, background = 0;
    on_wait_ = [&] {
        if (!help.empty()) return;
        line_1 = cells(7, 8, 65);
        line_2 = cells(9, 8, 65);
        help = cells(16, 8, 65) + "|" + cells(17, 8, 65) + "|" + cells(18, 8, 65);
        selected = attr(9, 20);
        other = attr(7, 20);
        background = attr(2, 2);
    };
    type({kEscape});
    EXPECT_EQ(run(), kCancelled);
    EXPECT_EQ(line_1, line1("C:\\KORVANE"));
    EXPECT_EQ(line_2, std::string(21, ' ') + "Démarrer l'installation"_cp + std::string(21, ' '));
    EXPECT_EQ(selected, 0x5F);
    EXPECT_EQ(other, 0x70);
    EXPECT_EQ(background, 0x1E);
    EXPECT_EQ(help,
              pad("Appuyez sur ENTREE pour installer KORVANELLE, ou utilisez les", 65) + "|" +
                  pad("flèches haut et bas pour modifier les lecteurs et répertoires"_cp, 65) +
                  "|" + pad("d'installation ci-dessus.", 65));
    // Cancelled: a plain, cleared screen, and nothing on the disks.
    EXPECT_EQ(row(7), std::string(80, ' '));
    EXPECT_EQ(attr(7, 8), 0x07);
    EXPECT_TRUE(fs::is_empty(host("c")));
    EXPECT_TRUE(fs::is_empty(host("d")));
}

TEST_F(InstallTest, KeysMoveTheSelection) {
    struct Case {
        std::vector<Key> keys;
        int selected;  // screen row of the highlighted line
    } const cases[] = {
        {{}, 9},
        {{kTab}, 7},
        {{kTab, kTab}, 9},
        {{kDown}, 7},
        {{kUp}, 7},
        {{kUp, kUp}, 9},
        {{kDown, kUp}, 9},
        // The letters H and P have the codes of Up and Down.
        {{*pc::keymap::from_char('H')}, 7},
        {{*pc::keymap::from_char('P'), *pc::keymap::from_char('P')}, 9},
        // Other keys change nothing.
        {{*pc::keymap::from_char('a'), *pc::keymap::from_char('h'), kLeft, named("Space")}, 9},
    };
    for (const Case& c : cases) {
        machine_.reset();
        boot();
        for (Key k : c.keys) type({k});
        type({kEscape});
        size_t left = c.keys.size() + 1;
        int highlighted = 0;
        on_wait_ = [&] {
            // Just before the Escape is read.
            if (--left != 0) return;
            for (int r : {7, 9})
                if (attr(r, 20) == 0x5F) highlighted = r;
        };
        EXPECT_EQ(run(), kCancelled);
        EXPECT_EQ(highlighted, c.selected) << "case of " << c.keys.size() << " keys";
    }
}

TEST_F(InstallTest, TheHelpFollowsTheSelection) {
    std::string help;
    type({kTab});
    type_after(kHelp1, kEscape);
    on_wait_ = [&] { help = cells(16, 8, 65) + "|" + cells(17, 8, 65) + "|" + cells(18, 8, 65); };
    EXPECT_EQ(run(), kCancelled);
    EXPECT_EQ(help, pad("Appuyez sur ENTREE pour indiquer un autre disque dur ou un", 65) + "|" +
                        pad("autre répertoire dans lequel KORVANELLE sera installé."_cp, 65) + "|" +
                        std::string(65, ' '));
}

TEST_F(InstallTest, TheEntryFieldSetsDriveAndDirectory) {
    struct Case {
        std::string typed;  // then Enter
        std::string dest;
    } const cases[] = {
        {"d:/jeux//korvane/", "D:\\JEUX\\KORVANE\\"},
        {"jeux\\korv", "C:\\JEUX\\KORV"},  // the drive stays, a backslash goes in front
        {"\\ici", "C:\\ICI"},
        {"e:", "E:\\"},
        {"c:..\\a\\.\\b", "C:\\A\\B"},
        {"1:\\x", "C:\\1:\\X"},  // no drive letter: all of it is the path
        {"", "C:\\KORVANE"},     // empty: no change
        {"abcdefghijklmnopqrstuvwxyz01", "C:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ01"},
        // 29 characters end the entry by themselves; what does not fit in the
        // destination's 29 is cut (here the backslash in front takes the place
        // of the last character, or the closing one has no room).
        {"\\abcdefghijklmnopqrstuvwxyz01", "C:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ01"},
        {"abcdefghijklmnopqrstuvwxyz012", "C:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ01"},
        {"abcdefghijklmnopqrstuvwxyz01\\", "C:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ01"},
    };
    for (const Case& c : cases) {
        machine_.reset();
        boot();
        std::string shown;
        type({kTab, kEnter});
        type_text(c.typed);
        if (c.typed.size() < 29) type({kEnter});
        type_after(kHelp1, kEscape);
        on_wait_ = [&] { shown = cells(7, 8, 65); };
        EXPECT_EQ(run(), kCancelled) << c.typed;
        EXPECT_EQ(std::string(1, hd_drive()) + ":" + rep_dest(), c.dest) << c.typed;
        EXPECT_EQ(shown, line1(c.dest)) << c.typed;
    }
}

TEST_F(InstallTest, TheEntryShowsDotsEchoesAndErases) {
    std::vector<std::string> seen;
    std::vector<uint16_t> cursor;
    on_wait_ = [&] {
        seen.push_back(cells(7, 42, 29));
        cursor.push_back(machine_->video().cursor_shape());
    };
    type({kTab, kEnter});
    type_text("d:/jeu");
    // Backspace erases, a key without a character stores nothing.
    type({kBackspace, kLeft});
    type_text("x");
    type({kEnter});
    type_after(kHelp1, kEscape);
    EXPECT_EQ(run(), kCancelled);
    ASSERT_GE(seen.size(), 12u);
    EXPECT_EQ(seen[2], std::string(29, '.'));          // the field, before the first key
    EXPECT_EQ(seen[5], "d:/" + std::string(26, '.'));  // typed text is echoed as typed
    EXPECT_EQ(seen[9], "d:/je " + std::string(23, '.'));
    EXPECT_EQ(seen[11], "d:/jex" + std::string(23, '.'));
    EXPECT_EQ(hd_drive(), 'D');
    EXPECT_STREQ(rep_dest(), "\\JEX");
    // The cursor shows only while the entry field reads.
    EXPECT_EQ(cursor[0], 0x2022);
    EXPECT_EQ(cursor[2], 0x010C);
    EXPECT_EQ(cursor[11], 0x010C);
    EXPECT_EQ(cursor.back(), 0x2022);
}

TEST_F(InstallTest, EscapeInTheEntryKeepsTheDestination) {
    type({kTab, kEnter});
    type_text("d:\\ailleurs");
    type({kEscape});
    type_after(kHelp1, kEscape);
    EXPECT_EQ(run(), kCancelled);
    EXPECT_EQ(hd_drive(), 'C');
    EXPECT_STREQ(rep_dest(), "\\KORVANE");
    EXPECT_FALSE(there("d/AILLEURS"));
}

TEST_F(InstallTest, BadDestinationsAreRefusedAndTheDialogueGoesOn) {
    struct Case {
        std::string typed;
        std::string message;
    } const cases[] = {
        {"q:\\korvane", "Le lecteur destination Q: est indisponible"},
        {"\\fichier", "Répertoire \\FICHIER invalide"_cp},  // a file is in the way
        {"\\fichier\\sous", "Répertoire \\FICHIER\\SOUS invalide"_cp},
        {"\\korvanelle", "Répertoire \\KORVANELLE invalide"_cp},
        {"\\a%path%", "Répertoire \\A%PATH% invalide"_cp},
        {"\\jeux korv", "Répertoire \\JEUX KORV invalide"_cp},
        {"\\a;c:\\dos", "Répertoire \\A;C:\\DOS invalide"_cp},
        {"a:\\korvane", "Le lecteur destination A: n'est pas un disque dur"},
        {"b:", "Le lecteur destination B: n'est pas un disque dur"},
    };
    for (const Case& c : cases) {
        machine_.reset();
        fs::remove_all(host("c"));
        put("c/FICHIER", "rien");
        put("c/AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
        boot();
        std::string error, cleared;
        uint8_t error_attr = 0, cleared_attr = 0;
        type({kTab, kEnter});
        type_text(c.typed);
        type({kEnter, kTab, kEnter});
        // The next key clears the message line.
        type_after(" ERREUR ", kTab);
        type({kEscape});
        on_wait_ = [&] {
            if (error.empty() && shows(" ERREUR ")) {
                error = cells(22, 14, 54);
                error_attr = attr(22, 14);
            } else if (!error.empty() && cleared.empty() && !shows(" ERREUR ")) {
                cleared = row(22);
                cleared_attr = attr(22, 40);
            }
        };
        EXPECT_EQ(run(), kCancelled) << c.typed;
        EXPECT_EQ(error, pad(c.message, 54)) << c.typed;
        EXPECT_EQ(error_attr, 0x4F);
        EXPECT_EQ(cleared.substr(10, 60), std::string(60, ' ')) << c.typed;
        EXPECT_EQ(cleared_attr, 0x11);
        EXPECT_EQ(slurp("c/FICHIER"), "rien");
        EXPECT_EQ(slurp("c/AUTOEXEC.BAT"), "PATH C:\\DOS\r\n");
        EXPECT_FALSE(there("c/KORVANE"));
        EXPECT_FALSE(there("c/KORVANELLE"));
        EXPECT_FALSE(there("c/A%PATH%"));
        EXPECT_FALSE(there("c/JEUX KORV"));
        EXPECT_FALSE(there("c/A;C:"));
    }
}

// The field reads keys until its 29 characters are in: it closes by itself,
// and an Enter typed after the last one reaches the menu, where it opens the
// field again.
TEST_F(InstallTest, AFullFieldClosesByItself) {
    boot();
    int fields = 0;
    bool was_open = false;
    on_wait_ = [&] {
        const bool open = machine_->video().cursor_shape() == 0x010C;
        if (open && !was_open) ++fields;
        was_open = open;
    };
    type({kTab, kEnter});
    type_text("abcdefghijklmnopqrstuvwxyz012");
    type({kEnter});
    type_text("x");
    type({kEnter});
    type_after(kHelp1, kEscape);
    EXPECT_EQ(run(), kCancelled);
    EXPECT_EQ(fields, 2);
    EXPECT_EQ(hd_drive(), 'C');
    EXPECT_STREQ(rep_dest(), "\\X");
}

TEST_F(InstallTest, UnderWindowsTheInstallerStopsUnlessToldW) {
    settings_.windows = pc::Settings::WindowsKind::enhanced;
    boot();
    std::string shown;
    on_wait_ = [&] { shown = row(1) + "|" + row(2) + "|" + row(3) + "|" + row(4); };
    type_after("Tapez une touche pour continuer", named("a"));
    EXPECT_EQ(run(), kUnderWindows);
    EXPECT_EQ(shown, pad("Vous devez quitter Windows pour installer et utiliser KORVANE", 80) +
                         "|" + pad("Sous Windows 95, cliquez sur \"Arrêter\", puis sur"_cp, 80) +
                         "|" + pad("\"Redémarrer l'ordinateur en mode MS-DOS\""_cp, 80) + "|" +
                         pad("Tapez une touche pour continuer", 80));
    EXPECT_TRUE(fs::is_empty(host("c")));

    // With W (or w) the test is skipped: the dialogue opens.
    for (const char* arg : {"W", "w95"}) {
        on_wait_ = nullptr;
        type_after(" INSTALLATION DE KORVANELLE ", kEscape);
        EXPECT_EQ(run({arg}), kCancelled) << arg;
    }
    // Standard mode answers the second question only.
    machine_.reset();
    settings_.windows = pc::Settings::WindowsKind::standard;
    boot();
    type_after("Tapez une touche pour continuer", kEnter);
    EXPECT_EQ(run({"x"}), kUnderWindows);
}

}  // namespace
