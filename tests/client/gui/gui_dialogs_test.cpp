// Pick lists, fields, forms, the text editor and the help viewer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "client/gui/form.h"
#include "client/gui/help.h"
#include "client/gui/pick_list.h"
#include "pc/api/bgi.h"
#include "pc/api/dos.h"
#include "pc/cp437.h"
#include "tests/client/gui/gui_fixture.h"

namespace guitest {
namespace {

// Keys without a character are 256 plus the scan code: 329 for page up, 337 for page down.
constexpr uint16_t KEY_PGUP = 256 + 0x49, KEY_PGDN = 256 + 0x51;

void background() {
    bgi::setfillstyle(bgi::SOLID_FILL, 6);
    bgi::bar(0, 0, 639, 479);
}

int16_t g_total = 0;
void numbered(char* buffer, int16_t n) {
    if (n > g_total) {
        buffer[0] = '\0';
        return;
    }
    std::snprintf(buffer, 100, "Ligne %d du texte", n);
}

// --- pick lists ---------------------------------------------------------------

using PickList = GuiTest;

TEST_F(PickList, ScrolledToItsMiddleWithItsScrollButtons) {
    background();
    g_total = 60;
    std::vector<uint8_t> shot;
    int n = 0;
    on_event = [&](const Event&) {
        if (++n == 2) shot = frame();
    };
    events({key_event(KEY_PGDN), key_event(KEY_ENTER)});
    EXPECT_EQ(pick_list(270, 200, 21, 40, 1, 60, numbered), 22);
    expect_golden("gui_pick_list_middle", shot);
    auto at = [&](int x, int y) { return shot[static_cast<size_t>(y * 640 + x)]; };
    EXPECT_EQ(at(596, 229), 0) << "the up button's outline at (595, 229)";
    EXPECT_EQ(at(596, 419), 0) << "the down button's outline at (595, 419)";
    EXPECT_EQ(at(500, 444), 0) << "\"Page suivante\" at (499, 444)";
    EXPECT_EQ(at(484, 204), 0) << "\"Page précédente\" at (483, 204)";
}

TEST_F(PickList, KeyboardMovesTheSelectionAndEnterChoosesIt) {
    g_total = 30;
    keys({kDown, kDown, kUp, kDown, kDown, kEnter});
    EXPECT_EQ(pick_list(270, 200, 21, 40, 1, 30, numbered), 4);
    keys({kPageDown, kPageDown, kPageUp, kEnter});
    EXPECT_EQ(pick_list(270, 200, 21, 40, 1, 30, numbered), 9) << "clamped at 30, then back 21";
    keys({ch('f')});
    EXPECT_EQ(pick_list(270, 200, 21, 40, 5, 30, numbered), 0);
}

// Rows are 10 pixels high from y 230, so y 252 lies in the third.
TEST_F(PickList, ClickOnALineChoosesIt) {
    g_total = 30;
    // Line 3 is at y 230 + 20.
    events({mouse(EV_LEFT_PRESS, 300, 252), mouse(EV_LEFT_RELEASE, 300, 252)});
    EXPECT_EQ(pick_list(270, 200, 21, 40, 1, 30, numbered), 3);
}

// A first line of 0 turns the list into a viewer. Ten lines fit in its 21 rows, so page down, down
// and up have nowhere to go and beep.
TEST_F(PickList, ViewerBeepsAtItsEndsAndNeverChooses) {
    g_total = 10;
    uint64_t t0 = now_ns();
    keys({kPageDown, kDown, kUp, kEnter, ch('F')});
    EXPECT_EQ(pick_list(270, 200, 21, 40, 0, 10, numbered), 0);
    EXPECT_EQ(beeps_since(t0), 3);
}

// The down button held at (600, 425) from line 21: one event a poll, as many
// polls as the machine manages, but steps at the pace of a held key.
TEST_F(PickList, HoldingTheDownButtonRepeatsAtTheKeyboardsPace) {
    struct Case {
        const char* what;
        int polls_per_tick;  // held events between two timer ticks
        int ticks;           // how long it is held
        int16_t moves;
    };
    // The press itself makes the first move. The first repeat comes at the ninth tick, and nine
    // more ticks bring five others: 1 + 1 + 5 = 7 at tick 18. Polling three times a tick or once
    // gives the same count, since the pace follows the clock.
    const Case cases[] = {
        {"a quick click on a fast machine", 500, 0, 1},
        {"held just under the delay", 3, 8, 1},
        {"held for the delay", 3, 9, 2},
        {"held a second", 3, 18, 7},
        {"held a second, polled once a tick", 1, 18, 7},
    };
    g_total = 60;
    for (const Case& c : cases) {
        events({mouse(EV_LEFT_PRESS, 600, 425)});
        for (int t = 0; t < c.ticks; ++t) {
            for (int i = 0; i < c.polls_per_tick; ++i) events({mouse(EV_LEFT_HELD, 600, 425)});
        }
        if (c.ticks == 0) {
            for (int i = 0; i < c.polls_per_tick; ++i) events({mouse(EV_LEFT_HELD, 600, 425)});
        }
        events({mouse(EV_LEFT_RELEASE, 600, 425), key_event(KEY_ENTER)});
        int n = 0;
        on_event = [&](const Event& e) {
            // Time stands still in the zero-tick case; otherwise one tick passes after
            // polls_per_tick held events, so 3 polls and 8 ticks make 24 events.
            if (e.type != EV_LEFT_HELD || c.ticks == 0) return;
            if (++n % c.polls_per_tick == 0) {
                machine().virtual_clock()->advance_ns(pc::Timer::kTickNs);
                machine().safe_point();
            }
        };
        EXPECT_EQ(pick_list(270, 200, 21, 40, 21, 60, numbered), 21 + c.moves) << c.what;
    }
    // The hook refers to variables of a finished loop turn, so it is removed before anything can
    // call it again.
    on_event = nullptr;
}

// --- fields -------------------------------------------------------------------

struct TypeCase {
    int16_t kind;
    const char* before;
    int16_t cursor, insert;
    uint16_t key;
    const char* after;
    bool beeps;
};

class TypeKey : public GuiTest, public ::testing::WithParamInterface<TypeCase> {};

// type_key() returns 1 whether the key was stored or refused, since the field stays active; the
// beep tells the two apart. The field holds 4 characters, within the 8 bytes of text.
TEST_P(TypeKey, StoresOrRefusesWithABeep) {
    const TypeCase& c = GetParam();
    char text[8] = {};
    std::strcpy(text, c.before);
    int16_t cursor = c.cursor;
    uint64_t t0 = now_ns();
    EXPECT_EQ(type_key(c.key, text, &cursor, c.insert, 4, c.kind, 1, 4), 1);
    EXPECT_STREQ(text, c.after);
    EXPECT_EQ(beeps_since(t0), c.beeps ? 1 : 0);
}

// Kinds 1 and 3 store capitals: 'q' becomes "Q" and 'b' after "A" gives "AB". In a field full at
// 4, insert mode refuses even in the middle, while overwrite replaces the character under the
// cursor: "abcd" at 3 gives "abcx". Overwrite at the end of a shorter text appends.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TypeKey,
    ::testing::Values(TypeCase{2, "", 0, 1, 'a', "", true}, TypeCase{2, "", 0, 1, '3', "3", false},
                      TypeCase{1, "", 0, 1, 'q', "Q", false}, TypeCase{1, "", 0, 1, '1', "", true},
                      TypeCase{3, "A", 1, 1, 'b', "AB", false},
                      TypeCase{3, "", 0, 1, '-', "", true}, TypeCase{4, "", 0, 1, ' ', "", true},
                      TypeCase{4, "", 0, 1, '*', "", true}, TypeCase{4, "", 0, 1, '?', "", true},
                      TypeCase{4, "", 0, 1, '<', "", true}, TypeCase{4, "", 0, 1, '>', "", true},
                      TypeCase{4, "", 0, 1, '.', ".", false},
                      TypeCase{5, "", 0, 1, 'f', "f", false}, TypeCase{5, "", 0, 1, 'g', "", true},
                      TypeCase{6, "", 0, 1, 0x1F, "", true},
                      TypeCase{6, "", 0, 1, 0x82, "\x82", false},
                      TypeCase{0, "", 0, 1, 327, "", true},           // Home is no character
                      TypeCase{0, "abcd", 1, 1, 'x', "abcd", true},   // full, insert
                      TypeCase{0, "abcd", 3, 0, 'x', "abcx", false},  // full, overwrite
                      TypeCase{0, "abc", 1, 1, 'x', "axbc", false},
                      TypeCase{0, "abc", 3, 0, 'x', "abcx", false}));

// Return 0 means Enter was accepted; 1 keeps the field active. 5 is outside 1 to 4 and 3F8h
// exceeds FFh, while 200 fits 0 to 255 and 3F8h fits 100h to 3FFh.
TEST_F(GuiTest, EnterChecksTheRangeOfNumbers) {
    char text[8] = "5";
    int16_t cursor = 1;
    uint64_t t0 = now_ns();
    EXPECT_EQ(type_key(KEY_ENTER, text, &cursor, 1, 3, FIELD_DECIMAL, 1, 4), 1);
    EXPECT_EQ(beeps_since(t0), 1);
    std::strcpy(text, "200");
    EXPECT_EQ(type_key(KEY_ENTER, text, &cursor, 1, 3, FIELD_DECIMAL, 0, 255), 0);
    std::strcpy(text, "3F8");
    EXPECT_EQ(type_key(13, text, &cursor, 1, 3, FIELD_HEXADECIMAL, 0x100, 0x3FF), 0);
    EXPECT_EQ(type_key(10, text, &cursor, 1, 3, FIELD_HEXADECIMAL, 0, 0xFF), 1);
}

// The limit is 8, so in a text of 8 characters End and Ctrl+Right stop at 7, on the last
// character, but in "abc" End goes to 3, after it.
TEST(EditKey, MovesAndDeletes) {
    struct Case {
        const char* before;
        int16_t cursor;
        uint16_t key;
        const char* after;
        int16_t cursor_after;
    };
    // Code 8 is backspace; the others are 256 plus a scan code: 327 Home, 331 Left, 333 Right, 335
    // End, 339 Delete, 371 Ctrl+Left, 372 Ctrl+Right. Keys with nothing to do still return 1.
    // Ctrl+Left from the start of "cd" skips both spaces and goes to the start of "ab".
    const Case cases[] = {
        {"abc", 2, 8, "ac", 1},        {"abc", 0, 8, "abc", 0},
        {"abc", 1, 339, "ac", 1},      {"abc", 2, 327, "abc", 0},
        {"abc", 0, 335, "abc", 3},     {"abcdefgh", 0, 335, "abcdefgh", 7},
        {"abc", 3, 333, "abc", 3},     {"abc", 0, 331, "abc", 0},
        {"ab cd", 5, 371, "ab cd", 3}, {"ab  cd", 4, 371, "ab  cd", 0},
        {"ab cd", 0, 372, "ab cd", 3}, {"abcdefgh", 0, 372, "abcdefgh", 7},
    };
    for (const Case& c : cases) {
        char text[16];
        std::strcpy(text, c.before);
        int16_t cursor = c.cursor, insert = 1;
        EXPECT_EQ(edit_key(c.key, text, &cursor, &insert, 8), 1) << c.before << " key " << c.key;
        EXPECT_STREQ(text, c.after) << c.before << " key " << c.key;
        EXPECT_EQ(cursor, c.cursor_after) << c.before << " key " << c.key;
    }
    char text[8] = "x";
    int16_t cursor = 0, insert = 1;
    // Insert (256 + 52h) flips the mode and counts as an edit key; a letter returns 0, as it is
    // not one.
    EXPECT_EQ(edit_key(338, text, &cursor, &insert, 8), 1);
    EXPECT_EQ(insert, 0);
    EXPECT_EQ(edit_key('a', text, &cursor, &insert, 8), 0);
}

// --- forms --------------------------------------------------------------------

using Form = GuiTest;

// The hook starts the beep count at the third event, the 'a', and takes the picture at the fifth,
// Escape, when '3' is already drawn. Escape gives 0, yet the '3' stays in t[2], because the form
// edits the caller's text directly.
TEST_F(Form, EveryFieldKindWithOneRefusingACharacter) {
    background();
    char t[7][16] = {"Joueur", "DUPONT", "2", "COM2", "C:\\JEUX", "3F8", "Salut !"};
    FIELD f[7] = {
        {"Texte", 12, t[0], 0, 1, FIELD_ANY, 0, 0},
        {"Lettres", 8, t[1], 0, 1, FIELD_LETTERS, 0, 0},
        {"Port", 1, t[2], 0, 0, FIELD_DECIMAL, 1, 4},
        {"Code", 6, t[3], 0, 1, FIELD_ALPHANUMERIC, 0, 0},
        {"Fichier", 12, t[4], 0, 1, FIELD_FILE_NAME, 0, 0},
        {"Adresse", 4, t[5], 0, 1, FIELD_HEXADECIMAL, 0, 0xFFFF},
        {"Message", 12, t[6], 0, 1, FIELD_PRINTABLE, 0, 0},
    };
    std::vector<uint8_t> shot;
    uint64_t t0 = 0;
    int n = 0;
    on_event = [&](const Event&) {
        ++n;
        if (n == 3) t0 = now_ns();
        if (n == 5) shot = frame();
    };
    // To the port field, then 'a' (refused) and '3' (over the 2).
    events({key_event(KEY_DOWN), key_event(KEY_DOWN), key_event('a'), key_event('3'),
            key_event(KEY_ESCAPE)});
    EXPECT_EQ(form_dialog(7, f), 0);
    EXPECT_EQ(beeps_since(t0), 1) << "one beep, for the 'a'";
    EXPECT_STREQ(t[2], "3");
    expect_golden("gui_form", shot);
}

// 5 is outside 1 to 4, so the first Enter beeps and leaves the form open; '3' then goes over it.
// With a single field a valid Enter ends the form without a stop at the OK button.
TEST_F(Form, OneFieldEndsAsOkOnAValidEnter) {
    char text[4] = "5";
    FIELD f{"Port", 1, text, 0, 0, FIELD_DECIMAL, 1, 4};
    uint64_t t0 = now_ns();
    keys({kEnter, ch('3'), kEnter});
    EXPECT_EQ(form_dialog(1, &f), 1);
    EXPECT_EQ(beeps_since(t0), 1) << "the 5 was refused";
    EXPECT_STREQ(text, "3");
}

// End puts the cursor after "AB", and the letters field turns 'c' into 'C'. Two Tabs lead from
// field 1 through field 2 to OK, where Enter confirms.
TEST_F(Form, TabReachesTheButtonsAndEnterConfirms) {
    char a[8] = "AB", b[8] = "200";
    FIELD f[2] = {{"Nom", 6, a, 0, 1, FIELD_LETTERS, 0, 0},
                  {"Vitesse", 3, b, 0, 1, FIELD_DECIMAL, 0, 255}};
    keys({kEnd, ch('c'), kTab, kTab, kEnter});
    EXPECT_EQ(form_dialog(2, f), 1);
    EXPECT_STREQ(a, "ABC");
    keys({kTab, kTab, kTab, kEnter});
    EXPECT_EQ(form_dialog(2, f), 0) << "the third Tab moved to \" Annuler\"";
}

// Leaving field 1 by Tab lets the 9 stand; the range is checked on OK. After the refusal '2'
// replaces the 9, and the same two Tabs and Enter succeed.
TEST_F(Form, OkWithANumberOutOfRangeKeepsTheFormOpen) {
    char a[8] = "9", b[8] = "x";
    FIELD f[2] = {{"Port", 1, a, 0, 0, FIELD_DECIMAL, 1, 4}, {"Nom", 4, b, 0, 1, FIELD_ANY, 0, 0}};
    uint64_t t0 = now_ns();
    // Tab, Tab to the buttons; Enter on OK is refused and field 1 is active again.
    keys({kTab, kTab, kEnter, ch('2'), kTab, kTab, kEnter});
    EXPECT_EQ(form_dialog(2, f), 1);
    EXPECT_EQ(beeps_since(t0), 1);
    EXPECT_STREQ(a, "2");
}

TEST_F(Form, ServerCloseEndsItWithZero) {
    char a[8] = "";
    FIELD f{"Nom", 4, a, 0, 1, FIELD_ANY, 0, 0};
    events({key_event('z'), server(0xE9)});
    EXPECT_EQ(form_dialog(1, &f), 0);
    EXPECT_STREQ(a, "z") << "edited in place either way";
}

// --- the text editor ------------------------------------------------------------

using Editor = GuiTest;

constexpr int kOkX = 400, kOkY = 445;  // the OK button of an editor 36 wide

TEST_F(Editor, VisitingCardComesBackWithALineFeedPerLine) {
    char buffer[8 * 37 + 1] = "Bonjour\nde Paris";
    std::vector<uint8_t> shot;
    int n = 0;
    on_event = [&](const Event&) {
        if (++n == 4) shot = frame();
    };
    events({key_event(KEY_DOWN), key_event(KEY_DOWN), key_event('!'),
            mouse(EV_LEFT_PRESS, kOkX, kOkY), mouse(EV_LEFT_RELEASE, kOkX, kOkY)});
    EXPECT_EQ(text_editor("Votre carte de visite", 8, 36, buffer), 1);
    EXPECT_STREQ(buffer, "Bonjour\nde Paris\n!\n\n\n\n\n\n");
    expect_golden("gui_text_editor", shot);
}

TEST_F(Editor, TheThirtySixthCharacterMovesToTheNextLine) {
    char buffer[8 * 37 + 1] = "";
    for (int i = 0; i < 36; ++i) events({key_event('a')});
    events({key_event('b'), mouse(EV_LEFT_RELEASE, kOkX, kOkY)});
    EXPECT_EQ(text_editor("Carte", 8, 36, buffer), 1);
    EXPECT_EQ(std::string(buffer), std::string(36, 'a') + "\nb\n\n\n\n\n\n\n");
}

TEST_F(Editor, EscapeCancelsAndLeavesTheBufferAlone) {
    char buffer[8 * 37 + 1] = "abc";
    keys({ch('x'), kEscape});
    EXPECT_EQ(text_editor("Carte", 8, 36, buffer), 0);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(Editor, LongTextContinuesOnTheNextLine) {
    std::string text(40, 'x');
    char buffer[3 * 37 + 1];
    std::strcpy(buffer, text.c_str());
    std::string more(35, 'y');
    events({key_event(KEY_DOWN), key_event(KEY_DOWN)});
    for (char c : more) events({key_event(static_cast<uint16_t>(c))});
    events({key_event('z'), key_event('w'), mouse(EV_LEFT_RELEASE, kOkX, kOkY)});
    EXPECT_EQ(text_editor("Carte", 3, 36, buffer), 1);
    std::string expected = std::string(36, 'x') + "\nxxxx\n" + more + "z\n";
    EXPECT_EQ(std::string(buffer), expected) << "the 'w' found no next line and was refused";
}

// A machine given 0 KiB, so that the editor can't get its memory.
class TinyHeap : public GuiTest {
    uint32_t memory_kib() const override { return 0; }
};

TEST_F(TinyHeap, EditorWithoutMemoryOpensNothing) {
    char buffer[8 * 37 + 1] = "abc";
    auto before = frame();
    EXPECT_EQ(text_editor("Carte", 8, 36, buffer), 0);
    EXPECT_EQ(diff(before, frame()).count, 0);
}

// --- help ---------------------------------------------------------------------

using Help = GuiTest;

// Builds a topic file: a 32-bit line count, a table of 32-bit offsets from the start of the file,
// then the lines with CR LF. For "un" and "deux" the head is 4 + 4 * 2 = 12 bytes and the offsets
// are 12 and 16. count_override writes a false count; a given table_entries limits the table and
// leaves out the text.
void write_topic(const std::filesystem::path& file, const std::vector<std::string>& lines,
                 int32_t count_override = -1, size_t table_entries = SIZE_MAX) {
    std::string text;
    std::vector<uint32_t> offsets;
    uint32_t n = static_cast<uint32_t>(lines.size());
    uint32_t head = 4 + 4 * n;
    for (const std::string& l : lines) {
        offsets.push_back(head + static_cast<uint32_t>(text.size()));
        text += l + "\r\n";
    }
    std::ofstream out(file, std::ios::binary);
    auto put32 = [&](uint32_t v) {
        char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        out.write(b, 4);
    };
    put32(count_override >= 0 ? static_cast<uint32_t>(count_override) : n);
    for (size_t i = 0; i < offsets.size() && i < table_entries; ++i) put32(offsets[i]);
    if (table_entries == SIZE_MAX) out << text;
}

TEST_F(Help, TwoPageTopic) {
    std::vector<std::string> lines;
    // The literal is split because \x takes as many hexadecimal digits as follow, and the E would
    // be one of them.
    lines.push_back(
        "\x1B"
        "E,"
        "Se connecter au service");
    for (int i = 2; i <= 50; ++i)
        lines.push_back("Ligne " + std::to_string(i) + " de l'aide en ligne.");
    write_topic(dir() / "CONNEX.T", lines);
    std::vector<uint8_t> first, second;
    int n = 0;
    // The hook sees page 1 at the first page down, before it acts, and page 2 at the second.
    on_event = [&](const Event&) {
        ++n;
        if (n == 1) first = frame();
        if (n == 2) second = frame();
    };
    events({key_event(KEY_PGDN), key_event(KEY_PGDN), key_event('f')});
    uint64_t t0 = now_ns();
    EXPECT_EQ(show_help(0, 24, 35, 76, "C:\\CONNEX"), 1);
    EXPECT_EQ(beeps_since(t0), 1) << "the second PgDn is past the end";
    expect_golden("gui_help_page1", first);
    expect_golden("gui_help_page2", second);
}

TEST_F(Help, MissingOrDamagedTopicShowsAMessageBox) {
    std::vector<std::string> lines{"un", "deux", "trois"};
    write_topic(dir() / "COURT.T", lines, 5, 2);    // table cut short
    write_topic(dir() / "ENORME.T", lines, 70000);  // more lines than a table can hold
    { std::ofstream(dir() / "VIDE.T", std::ios::binary) << "ab"; }  // header cut short
    // ABSENT was never written; VIDE.T has 2 bytes where the count needs 4, and COURT.T two
    // offsets where its count promises 5. Enter closes the message box, which the hook looks for
    // while it is open.
    for (const char* path : {"C:\\ABSENT", "C:\\COURT", "C:\\ENORME", "C:\\VIDE"}) {
        bool shown = false;
        on_event = [&](const Event&) { shown = shows("Le fichier d'aide"); };
        events({key_event(KEY_ENTER)});
        EXPECT_EQ(show_help(0, 24, 35, 76, path), 0) << path;
        EXPECT_TRUE(shown) << path;
    }
}

TEST_F(Help, EmptyTopicOpensAnEmptyViewerThatFinCloses) {
    write_topic(dir() / "RIEN.T", {});
    events({mouse(EV_LEFT_PRESS, 10, 30), mouse(EV_LEFT_RELEASE, 10, 30)});
    EXPECT_EQ(show_help(0, 24, 35, 76, "C:\\RIEN"), 1);
}

TEST_F(Help, AnOffsetPastTheEndGivesAnEmptyLine) {
    write_topic(dir() / "T.T", {"un", "deux"});
    // Point line 2 far beyond the end of the file.
    {
        std::fstream f(dir() / "T.T", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8);
        const char far_away[4] = {0, 0, 0, 0x10};
        f.write(far_away, 4);
    }
    char line[100];
    int16_t opened = -1;
    on_event = [&](const Event&) {
        help_line(line, 2);
        opened = line[0] == '\0';
        help_line(line, 1);
    };
    events({key_event(KEY_ESCAPE)});
    EXPECT_EQ(show_help(0, 24, 35, 76, "C:\\T"), 1);
    EXPECT_EQ(opened, 1);
    EXPECT_STREQ(line, "un\n");
}

// The shipped topics end their lines with CR LF; the line the viewer gets has
// none of the CR, whatever default the program set for its files (KORVANE's
// is binary).
TEST_F(Help, LinesComeWithoutTheirCarriageReturnInEveryFileMode) {
    // The 120-character line is cut to 99 and the NUL to fit the 100-byte buffer, and so loses its
    // line feed.
    write_topic(dir() / "CRLF.T", {"un", "deux", std::string(120, 'x')});
    const uint16_t modes[] = {dos::of::binary, dos::of::text};
    for (uint16_t mode : modes) {
        SCOPED_TRACE(mode);
        dos::set_fmode(mode);
        std::vector<std::string> got;
        on_event = [&](const Event&) {
            char line[100];
            for (int16_t n = 1; n <= 3; ++n) {
                help_line(line, n);
                got.emplace_back(line);
            }
        };
        events({key_event(KEY_ESCAPE)});
        EXPECT_EQ(show_help(0, 24, 35, 76, "C:\\CRLF"), 1);
        EXPECT_EQ(got, (std::vector<std::string>{"un\n", "deux\n", std::string(99, 'x')}));
    }
    dos::set_fmode(dos::of::text);
}

}  // namespace
}  // namespace guitest
