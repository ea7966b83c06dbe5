/*
 * Tests the keyboard from both ends. One half pushes keys into the ring in BIOS memory and reads
 * them back through the interrupt 16h functions, watching the hook that fires when a program asks
 * for a key and none is there. The other half turns key names, text, SDL events and terminal byte
 * sequences into keys and compares their BIOS words, which hold the scan code in the high byte and
 * the character in the low one.
 */
#include "pc/keyboard.h"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/keymap.h"
#include "pc/memory.h"
#include "pc/termkeys.h"

namespace pc {
namespace {

// Linear address of the BIOS data area, segment 0x40. The ring's head pointer is at offset 0x1A,
// its tail at 0x1C and its 16 words start at 0x1E.
constexpr uint32_t kBda = 0x400;

// A keyboard on its own memory. The memory is declared first because the keyboard is built on it.
struct Bios16 {
    Memory mem;
    Keyboard kb{mem};
    int wanted = 0;

    Bios16() {
        // The hook keeps a pointer to this object, so a Bios16 must not be copied or moved.
        kb.set_wanted_hook([this] { ++wanted; });
    }
    // The high byte of ax selects the function. The result carries the key in ax and, for the
    // check functions, the answer in the zero flag.
    Regs call(uint16_t ax) {
        Regs r;
        r.ax = ax;
        kb.service_int16(r);
        return r;
    }
};

// Equal head and tail mean an empty ring, so one of the 16 slots stays unused and 15 keys fit.
TEST(KeyboardRing, KeepsFifteenKeysAndRefusesTheSixteenth) {
    Bios16 b;
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(b.kb.push(0x10, static_cast<uint8_t>('a' + i))) << i;
    EXPECT_TRUE(b.kb.full());
    EXPECT_FALSE(b.kb.push(0x11, 'z'));
    // The refused key must leave no trace: the first 15 come back in order, from 0x1061 to 0x106F.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(b.call(0x0000).ax, 0x1000 | ('a' + i)) << i;
    EXPECT_TRUE(b.kb.empty());
}

TEST(KeyboardRing, LivesInTheBiosDataAreaAndWraps) {
    Bios16 b;
    EXPECT_EQ(b.mem.read16(kBda + 0x1A), 0x1E);
    EXPECT_EQ(b.mem.read16(kBda + 0x1C), 0x1E);
    ASSERT_TRUE(b.kb.push(0x1C, 0x0D));
    // The word lies in the first slot, and the tail moves by its two bytes from 0x1E to 0x20.
    EXPECT_EQ(b.mem.read16(kBda + 0x1E), 0x1C0D);
    EXPECT_EQ(b.mem.read16(kBda + 0x1C), 0x20);
    // Takes the Enter key out again so that the rounds start with an empty ring.
    b.call(0x0000);
    // Many rounds of three keys carry head and tail across the end of the ring.
    uint16_t n = 0;
    // Sixty keys through 16 slots pass the end of the ring more than three times.
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(b.kb.push(0x02, static_cast<uint8_t>(n + i)));
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(b.call(0x0000).ax, 0x0200 | static_cast<uint8_t>(n + i));
            uint16_t head = b.mem.read16(kBda + 0x1A);
            ASSERT_GE(head, 0x1E);
            // The last slot is at 0x3C; after it the head must go back to 0x1E and never show
            // 0x3E.
            ASSERT_LE(head, 0x3C);
        }
        n = static_cast<uint16_t>(n + 3);
    }
}

TEST(KeyboardInt16, CheckLeavesTheKeyAndSetsZeroOnlyWhenEmpty) {
    Bios16 b;
    Regs r = b.call(0x0100);
    EXPECT_TRUE(r.zero());
    // The hook fires only on an empty ring. The checks and the read that find F9 leave the count
    // at 1, and the enhanced check on the emptied ring raises it to 2.
    EXPECT_EQ(b.wanted, 1);  // the script hears that the program asks
    b.kb.push(0x43, 0x00);
    r = b.call(0x0100);
    EXPECT_FALSE(r.zero());
    EXPECT_EQ(r.ax, 0x4300);
    EXPECT_EQ(b.call(0x0100).ax, 0x4300);
    EXPECT_EQ(b.call(0x0000).ax, 0x4300);
    EXPECT_TRUE(b.call(0x1100).zero());
    EXPECT_EQ(b.wanted, 2);
}

TEST(KeyboardInt16, ReadWaitsUntilTheScriptGivesAKey) {
    Bios16 b;
    // Replaces the counting hook of the fixture. The key is pushed from inside the read call,
    // which then returns it.
    b.kb.set_wanted_hook([&] {
        ++b.wanted;
        b.kb.push(0x01, 0x1B);
    });
    EXPECT_EQ(b.call(0x0000).ax, 0x011B);
    EXPECT_EQ(b.wanted, 1);
}

TEST(KeyboardInt16, ShiftFlagsAndStore) {
    Bios16 b;
    b.kb.set_shift_flags(Keyboard::kLeftShift | Keyboard::kCtrl);
    // Left Shift is 0x02 and Ctrl 0x04, together 0x06. The old and the enhanced function agree
    // here.
    EXPECT_EQ(b.call(0x0200).al(), 0x06);
    EXPECT_EQ(b.call(0x1200).al(), 0x06);
    Regs r;
    r.ax = 0x0500;
    // Function 05h takes the scan code in ch and the character in cl, and answers 0 in al when the
    // key was stored.
    r.cx = 0x2E03;
    b.kb.service_int16(r);
    EXPECT_EQ(r.al(), 0);
    EXPECT_EQ(b.call(0x0000).ax, 0x2E03);
}

// The old functions only know the keys of an 84-key keyboard: F11 disappears
// there, while the enhanced read returns it.
TEST(KeyboardInt16, OldFunctionsDropEnhancedOnlyKeys) {
    Bios16 b;
    b.kb.push(0x85, 0x00);
    b.kb.push(0x44, 0x00);
    // The check already skips F11, so it announces the same key that the next read returns.
    EXPECT_EQ(b.call(0x0100).ax, 0x4400);
    EXPECT_EQ(b.call(0x0000).ax, 0x4400);
    b.kb.push(0x85, 0x00);
    EXPECT_EQ(b.call(0x1000).ax, 0x8500);
}

struct NameCase {
    const char* name;
    uint16_t word;
};

TEST(Keymap, NamesGiveTheBiosWords) {
    // Plain letters carry the scan codes of a French keyboard, so "a" gives 0x1061, while Alt
    // letters carry those of a US one, so "Alt+A" gives 0x1E00. Accented letters have their code
    // page 437 value: "é" is 0x82. A character without a key, such as "░", has scan code 0.
    const NameCase cases[] = {
        {"F9", 0x4300},     {"F10", 0x4400},     {"Shift+F9", 0x5C00},  {"Alt+F5", 0x6C00},
        {"Alt+F6", 0x6D00}, {"Alt+F7", 0x6E00},  {"Ctrl+F1", 0x5E00},   {"F12", 0x8600},
        {"f12", 0x8600},    {"Up", 0x4800},      {"Down", 0x5000},      {"Left", 0x4B00},
        {"Right", 0x4D00},  {"Home", 0x4700},    {"End", 0x4F00},       {"PgUp", 0x4900},
        {"PgDn", 0x5100},   {"Insert", 0x5200},  {"Delete", 0x5300},    {"Enter", 0x1C0D},
        {"Escape", 0x011B}, {"Tab", 0x0F09},     {"Shift+Tab", 0x0F00}, {"Backspace", 0x0E08},
        {"Space", 0x3920},  {"Ctrl+C", 0x2E03},  {"Ctrl+c", 0x2E03},    {"Ctrl+Break", 0x0000},
        {"Alt+S", 0x1F00},  {"Alt+J", 0x2400},   {"Alt+C", 0x2E00},     {"Alt+A", 0x1E00},
        {"Alt+q", 0x1000},  {"Alt+1", 0x7800},   {"Alt+0", 0x8100},     {"a", 0x1061},
        {"A", 0x1041},      {"Shift+a", 0x1041}, {"q", 0x1E71},         {"m", 0x276D},
        {"é", 0x0382},      {"è", 0x088A},       {"ç", 0x0A87},         {"à", 0x0B85},
        {"ù", 0x2897},      {"ê", 0x1288},       {"1", 0x0231},         {"+", 0x0D2B},
        {"#", 0x0423},      {"ñ", 0x31A4},       {"░", 0x00B0},
    };
    for (const NameCase& c : cases) {
        auto k = keymap::from_name(c.name);
        // Success is judged by the presence of a value and not by the word, since Ctrl+Break is a
        // valid key with word 0.
        ASSERT_TRUE(k.has_value()) << c.name;
        EXPECT_EQ(k->word(), c.word) << c.name;
    }
}

TEST(Keymap, RefusesWhatNoKeyGives) {
    // The list mixes unknown keys, modifiers with nothing after them, combinations that have no
    // word, a character outside code page 437 and a name with a trailing space.
    for (const char* name : {"F13", "Foo", "Shift+", "Alt+", "Ctrl+1", "Shift+é", "Alt+é", "€",
                             "Shift+Ctrl+A", "Break", "Escape "}) {
        EXPECT_FALSE(keymap::from_name(name).has_value()) << name;
    }
}

TEST(Keymap, TextBecomesCp437Keys) {
    std::vector<keymap::Key> keys;
    ASSERT_TRUE(keymap::from_text("Zé!\n", keys));
    // Five UTF-8 bytes give four keys: "é" takes two bytes, and the newline becomes Enter with
    // 0x0D.
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].word(), 0x115A);
    EXPECT_EQ(keys[1].word(), 0x0382);
    EXPECT_EQ(keys[2].word(), 0x3521);
    EXPECT_EQ(keys[3].word(), 0x1C0D);
    keys.clear();
    EXPECT_FALSE(keymap::from_text("prix en €", keys));
    // The first byte of a two-byte UTF-8 character with nothing after it is refused.
    EXPECT_FALSE(keymap::from_text("\xC3", keys));
}

struct SdlCase {
    int32_t keycode;
    // Matters where the key's own character is no digit: the key that types "&" on a French
    // keyboard still counts as 1 with Alt, giving 0x7800.
    int scancode;
    uint16_t mod;
    int word;  // -1: the key comes as text instead
};

TEST(Keymap, SdlKeysWithoutText) {
    const SdlCase cases[] = {
        {SDLK_F9, 0, KMOD_NONE, 0x4300},
        {SDLK_F9, 0, KMOD_LSHIFT, 0x5C00},
        {SDLK_F6, 0, KMOD_LALT, 0x6D00},
        {SDLK_ESCAPE, 0, KMOD_NONE, 0x011B},
        {SDLK_KP_ENTER, 0, KMOD_NONE, 0x1C0D},
        {SDLK_UP, 0, KMOD_NONE, 0x4800},
        {SDLK_PAUSE, 0, KMOD_LCTRL, 0x0000},
        {SDLK_a, 0, KMOD_LALT, 0x1E00},
        {SDLK_c, 0, KMOD_RCTRL, 0x2E03},
        {SDLK_AMPERSAND, SDL_SCANCODE_1, KMOD_LALT, 0x7800},
        {SDLK_a, 0, KMOD_NONE, -1},
        {SDLK_a, 0, KMOD_LSHIFT, -1},
        {SDLK_a, 0, KMOD_RALT, -1},  // AltGr types characters
        {SDLK_AMPERSAND, SDL_SCANCODE_1, KMOD_NONE, -1},
    };
    for (const SdlCase& c : cases) {
        auto k = keymap::from_sdl(c.keycode, c.scancode, c.mod);
        // A negative word marks the keys that must be left to text input; 0 could not serve, being
        // the word of Ctrl+Break.
        if (c.word < 0) {
            EXPECT_FALSE(k.has_value()) << c.keycode;
        } else {
            ASSERT_TRUE(k.has_value()) << c.keycode;
            EXPECT_EQ(k->word(), c.word) << c.keycode;
        }
    }
}

struct TermCase {
    std::string bytes;
    std::vector<uint16_t> words;
};

TEST(TerminalInput, SequencesGiveKeys) {
    // In the sequences the number after the semicolon is the modifier: 2 is Shift, 3 Alt, 5 Ctrl.
    // So "20;2~" is Shift+F9. An escape before a letter means Alt, a lone one is the Escape key,
    // and an unknown sequence is swallowed whole without a key.
    const TermCase cases[] = {
        {"\x1b[20~", {0x4300}},   {"\x1b[21~", {0x4400}},
        {"\x1b[20;2~", {0x5C00}}, {"\x1b[17;3~", {0x6D00}},
        {"\x1bOP", {0x3B00}},     {"\x1b[1;2P", {0x5400}},
        {"\x1b[[A", {0x3B00}},    {"\x1b[A\x1b[B", {0x4800, 0x5000}},
        {"\x1b[1;5A", {0x8D00}},  {"\x1b[3~", {0x5300}},
        {"\x1b", {0x011B}},       {"\x1b\x1b[A", {0x011B, 0x4800}},
        {"\x1bs", {0x1F00}},      {"\r", {0x1C0D}},
        {"\t", {0x0F09}},         {"\x7f", {0x0E08}},
        {"\x03", {0x2E03}},       {"é", {0x0382}},
        {"ab", {0x1061, 0x3062}}, {"\x1b[99~", {}},
    };
    for (const TermCase& c : cases) {
        std::vector<keymap::Key> keys;
        parse_terminal_input(c.bytes, keys);
        std::vector<uint16_t> got;
        for (auto k : keys) got.push_back(k.word());
        // PrintToString makes the control bytes readable in a failure message.
        EXPECT_EQ(got, c.words) << testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace pc
