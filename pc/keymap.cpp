/*
 * Turns characters, key names and SDL key events into the scan code and character pairs that a
 * BIOS keyboard would deliver. Characters take their scan code from the AZERTY tables, while Ctrl
 * and Alt combinations use the standard layout. Names and SDL events meet in one table of named
 * keys, which holds a word for each modifier state. Nothing is kept between calls, and an empty
 * result means that the input has no keystroke here.
 */
#include "pc/keymap.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <array>
#include <cctype>

#include "pc/cp437.h"

namespace pc::keymap {

namespace {

// Marks a combination that gives no keystroke. Zero could not serve, since Ctrl+Break really does
// put the word 0000h in the buffer.
constexpr uint16_t kNone = 0xFFFF;

// One modifier at a time: combinations such as Ctrl+Shift have no value of their own.
enum class Mod { none, shift, ctrl, alt };

// Each word has the scan code in its high byte and the character in its low byte: Enter is 1C0Dh,
// scan code 1Ch with character 0Dh.
struct Named {
    std::string_view name;
    uint16_t normal, shift, ctrl, alt;
};

// Keys without a character of their own, as the BIOS of a 101-key keyboard
// gives them. Cursor keys come as the keypad's (character 00h, not E0h), which
// every BIOS function understands.
constexpr std::array<Named, 28> kNamed = {{
    {"Escape", 0x011B, 0x011B, 0x011B, 0x0100},
    {"Enter", 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {"Tab", 0x0F09, 0x0F00, 0x9400, 0xA500},
    {"Backspace", 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {"Space", 0x3920, 0x3920, 0x3920, 0x3920},
    {"Up", 0x4800, 0x4800, 0x8D00, 0x9800},
    {"Down", 0x5000, 0x5000, 0x9100, 0xA000},
    {"Left", 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {"Right", 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {"Home", 0x4700, 0x4700, 0x7700, 0x9700},
    {"End", 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {"PgUp", 0x4900, 0x4900, 0x8400, 0x9900},
    {"PgDn", 0x5100, 0x5100, 0x7600, 0xA100},
    {"Insert", 0x5200, 0x5200, 0x9200, 0xA200},
    {"Delete", 0x5300, 0x5300, 0x9300, 0xA300},
    // Ctrl+Break leaves an empty word in the buffer.
    {"Break", kNone, kNone, 0x0000, kNone},
    {"F1", 0x3B00, 0x5400, 0x5E00, 0x6800},
    {"F2", 0x3C00, 0x5500, 0x5F00, 0x6900},
    {"F3", 0x3D00, 0x5600, 0x6000, 0x6A00},
    {"F4", 0x3E00, 0x5700, 0x6100, 0x6B00},
    {"F5", 0x3F00, 0x5800, 0x6200, 0x6C00},
    {"F6", 0x4000, 0x5900, 0x6300, 0x6D00},
    {"F7", 0x4100, 0x5A00, 0x6400, 0x6E00},
    {"F8", 0x4200, 0x5B00, 0x6500, 0x6F00},
    {"F9", 0x4300, 0x5C00, 0x6600, 0x7000},
    {"F10", 0x4400, 0x5D00, 0x6700, 0x7100},
    {"F11", 0x8500, 0x8700, 0x8900, 0x8B00},
    {"F12", 0x8600, 0x8800, 0x8A00, 0x8C00},
}};

// Scan codes of the letters on the standard keyboard layout: what programs
// compare Alt+letter and Ctrl+letter against, whatever the national layout.
constexpr std::array<uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// Characters on the same key share a scan code, as & and 1 do with 02h; the character byte is
// worked out separately by from_char.
struct Placed {
    char32_t ch;
    uint8_t scan;
};

// Where each character sits on the French AZERTY keyboard (with Shift or
// AltGr as needed). Letters and accented letters are handled apart.
constexpr Placed kAzerty[] = {
    {U'&', 0x02},  {U'1', 0x02},  {U'é', 0x03},  {U'2', 0x03},    {U'~', 0x03},  {U'"', 0x04},
    {U'3', 0x04},  {U'#', 0x04},  {U'\'', 0x05}, {U'4', 0x05},    {U'{', 0x05},  {U'(', 0x06},
    {U'5', 0x06},  {U'[', 0x06},  {U'-', 0x07},  {U'6', 0x07},    {U'|', 0x07},  {U'è', 0x08},
    {U'7', 0x08},  {U'`', 0x08},  {U'_', 0x09},  {U'8', 0x09},    {U'\\', 0x09}, {U'ç', 0x0A},
    {U'9', 0x0A},  {U'à', 0x0B},  {U'0', 0x0B},  {U'@', 0x0B},    {U')', 0x0C},  {U'°', 0x0C},
    {U']', 0x0C},  {U'=', 0x0D},  {U'+', 0x0D},  {U'}', 0x0D},    {U'^', 0x1A},  {U'$', 0x1B},
    {U'£', 0x1B},  {U'ù', 0x28},  {U'%', 0x28},  {U'²', 0x29},    {U'*', 0x2B},  {U'µ', 0x2B},
    {U'<', 0x56},  {U'>', 0x56},  {U',', 0x32},  {U'?', 0x32},    {U';', 0x33},  {U'.', 0x33},
    {U':', 0x34},  {U'/', 0x34},  {U'!', 0x35},  {U'§', 0x35},    {U' ', 0x39},  {U'\r', 0x1C},
    {U'\n', 0x1C}, {U'\t', 0x0F}, {U'\b', 0x0E}, {U'\x1B', 0x01},
};

// The letter keys of AZERTY, a..z.
constexpr std::array<uint8_t, 26> kAzertyLetter = {
    0x10, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x27,
    0x31, 0x18, 0x19, 0x1E, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x2C, 0x2D, 0x15, 0x11,
};

// Accented letters typed with a dead key: the key of the plain letter.
struct Base {
    // Lists only forms without a key of their own. Lower-case é, è, ç, à and ù are in kAzerty,
    // which is searched first.
    std::u32string_view forms;
    char letter;
};
constexpr Base kAccented[] = {
    {U"áâäåÀÁÂÄÅ", 'a'}, {U"Ç", 'c'},        {U"ÉÈÊËêë", 'e'},  {U"ìíîïÌÍÎÏ", 'i'},
    {U"ñÑ", 'n'},        {U"òóôöÒÓÔÖ", 'o'}, {U"úûüÙÚÛÜ", 'u'}, {U"ÿ", 'y'},
};

// Compares without regard to ASCII case. The casts matter because std::tolower is undefined for
// negative values, which bytes of UTF-8 text can be where char is signed.
bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Splits a table word into its two bytes. 0000h passes through as a real key; only kNone gives an
// empty result.
std::optional<Key> word_key(uint16_t w) {
    if (w == kNone) return std::nullopt;
    return Key{static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w & 0xFF)};
}

// Gives nothing both for an unknown name and for a known key without a word for this modifier,
// such as Break without Ctrl.
std::optional<Key> named(std::string_view name, Mod mod) {
    for (const Named& n : kNamed) {
        if (!ieq(n.name, name)) continue;
        switch (mod) {
            case Mod::none:
                return word_key(n.normal);
            case Mod::shift:
                return word_key(n.shift);
            case Mod::ctrl:
                return word_key(n.ctrl);
            case Mod::alt:
                return word_key(n.alt);
        }
    }
    return std::nullopt;
}

// Both cases give the same index, 0 to 25, into the letter tables. Accented letters give -1, so
// callers must check before indexing.
int letter_index(char32_t c) {
    if (c >= U'a' && c <= U'z') return static_cast<int>(c - U'a');
    if (c >= U'A' && c <= U'Z') return static_cast<int>(c - U'A');
    return -1;
}

// Ctrl+C has letter index 2, so it gives scan code 2Eh and character 03h; Alt+C gives 2Eh with
// character 00h. Ctrl with anything but a letter gives nothing.
std::optional<Key> alt_or_ctrl(char32_t c, Mod mod) {
    int letter = letter_index(c);
    if (mod == Mod::ctrl) {
        if (letter < 0) return std::nullopt;
        return Key{kLetterScan[letter], static_cast<uint8_t>(letter + 1)};
    }
    if (letter >= 0) return Key{kLetterScan[letter], 0};
    // Alt with the top row: 1..9 are 78h..80h, 0 is 81h, then - and =.
    if (c >= U'1' && c <= U'9') return Key{static_cast<uint8_t>(0x78 + (c - U'1')), 0};
    if (c == U'0') return Key{0x81, 0};
    if (c == U'-') return Key{0x82, 0};
    if (c == U'=') return Key{0x83, 0};
    return std::nullopt;
}

}  // namespace

// Characters outside code page 437 are refused first, since a BIOS key has just one byte for its
// character. The tables then supply only the scan code: a and A both get 10h, with 61h and 41h as
// characters.
std::optional<Key> from_char(char32_t ch) {
    int code = cp437::from_unicode(ch);
    if (code < 0 || code > 0xFF) return std::nullopt;
    const uint8_t c = static_cast<uint8_t>(code);
    // A line feed is typed as Enter, so the program receives 0Dh and not 0Ah.
    if (ch == U'\n') return Key{0x1C, 0x0D};
    if (int letter = letter_index(ch); letter >= 0) return Key{kAzertyLetter[letter], c};
    for (const Placed& p : kAzerty)
        if (p.ch == ch) return Key{p.scan, c};
    // For ê the row's letter is e, index 4, so the scan code is 12h; the character byte remains
    // that of ê itself.
    for (const Base& b : kAccented)
        if (b.forms.find(ch) != std::u32string_view::npos)
            return Key{kAzertyLetter[b.letter - 'a'], c};
    // A character of the code page without a key gets scan code 0, as one entered with Alt and the
    // keypad does.
    return Key{0, c};
}

// Appends to out as it goes, so after a false return the keys before the bad character are still
// there.
bool from_text(std::string_view utf8, std::vector<Key>& out) {
    for (size_t i = 0; i < utf8.size();) {
        cp437::Decoded d = cp437::decode_utf8(utf8.data(), utf8.size(), i);
        // A zero length would also leave i where it is and the loop without end.
        if (d.len == 0) return false;
        std::optional<Key> k = from_char(d.ch);
        if (!k) return false;
        out.push_back(*k);
        i += d.len;
    }
    return true;
}

// Strips at most one prefix, in any case. Ctrl+Shift+A leaves Shift+A, which matches no named key
// and so gives nothing.
std::optional<Key> from_name(std::string_view name) {
    Mod mod = Mod::none;
    constexpr std::pair<std::string_view, Mod> kPrefixes[] = {
        {"Shift+", Mod::shift}, {"Ctrl+", Mod::ctrl}, {"Alt+", Mod::alt}};
    for (const auto& [prefix, m] : kPrefixes) {
        // The strict comparison ensures that something is left after the prefix, so a bare Shift+
        // is not stripped.
        if (name.size() > prefix.size() && ieq(name.substr(0, prefix.size()), prefix)) {
            mod = m;
            name.remove_prefix(prefix.size());
            break;
        }
    }
    if (name.empty()) return std::nullopt;
    cp437::Decoded d = cp437::decode_utf8(name.data(), name.size(), 0);
    if (d.len == 0) return std::nullopt;
    // When the first character does not fill the whole string, the text must be a key name. The
    // test uses byte lengths, so é, two bytes long, still counts as one character.
    if (d.len < name.size()) return named(name, mod);
    // A single character.
    switch (mod) {
        case Mod::none:
            return from_char(d.ch);
        // Only unaccented letters can be shifted here: Shift+a becomes A, but Shift+1 gives
        // nothing.
        case Mod::shift: {
            if (d.ch >= U'a' && d.ch <= U'z') return from_char(d.ch - U'a' + U'A');
            if (d.ch >= U'A' && d.ch <= U'Z') return from_char(d.ch);
            return std::nullopt;
        }
        case Mod::ctrl:
        case Mod::alt:
            return alt_or_ctrl(d.ch, mod);
    }
    return std::nullopt;
}

// When several modifiers are held, left Alt wins over Ctrl, and Ctrl over Shift. Keys that type
// plain or shifted characters give an empty result.
std::optional<Key> from_sdl(int32_t keycode, int scancode, uint16_t mod) {
    Mod m = Mod::none;
    // Right Alt is AltGr on the French layout: it types characters.
    if (mod & KMOD_LALT)
        m = Mod::alt;
    else if (mod & KMOD_CTRL)
        m = Mod::ctrl;
    else if (mod & KMOD_SHIFT)
        m = Mod::shift;

    // Maps keycodes to names in kNamed, so the BIOS words are held in one place. A name missing
    // from that table would silently give no key.
    struct SdlName {
        int32_t keycode;
        std::string_view name;
    };
    static constexpr SdlName kKeys[] = {
        {SDLK_ESCAPE, "Escape"},
        {SDLK_RETURN, "Enter"},
        {SDLK_KP_ENTER, "Enter"},
        {SDLK_TAB, "Tab"},
        {SDLK_BACKSPACE, "Backspace"},
        {SDLK_UP, "Up"},
        {SDLK_DOWN, "Down"},
        {SDLK_LEFT, "Left"},
        {SDLK_RIGHT, "Right"},
        {SDLK_HOME, "Home"},
        {SDLK_END, "End"},
        {SDLK_PAGEUP, "PgUp"},
        {SDLK_PAGEDOWN, "PgDn"},
        {SDLK_INSERT, "Insert"},
        {SDLK_DELETE, "Delete"},
        {SDLK_PAUSE, "Break"},
        {SDLK_F1, "F1"},
        {SDLK_F2, "F2"},
        {SDLK_F3, "F3"},
        {SDLK_F4, "F4"},
        {SDLK_F5, "F5"},
        {SDLK_F6, "F6"},
        {SDLK_F7, "F7"},
        {SDLK_F8, "F8"},
        {SDLK_F9, "F9"},
        {SDLK_F10, "F10"},
        {SDLK_F11, "F11"},
        {SDLK_F12, "F12"},
    };
    // A listed key ends the search even if it has no word for the modifier: Pause alone gives
    // nothing, with Ctrl it gives 0000h.
    for (const SdlName& k : kKeys)
        if (k.keycode == keycode) return named(k.name, m);
    if (m != Mod::alt && m != Mod::ctrl) return std::nullopt;
    // Letters go by keycode, which follows the active layout, so Ctrl with the key that types a
    // gives character 01h wherever that key sits.
    if (keycode >= SDLK_a && keycode <= SDLK_z)
        return alt_or_ctrl(static_cast<char32_t>(U'a' + (keycode - SDLK_a)), m);
    if (m == Mod::alt) {
        // The top row by position: on AZERTY its unshifted keys are not digits.
        if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
            return alt_or_ctrl(static_cast<char32_t>(U'1' + (scancode - SDL_SCANCODE_1)), m);
        // SDL numbers the 0 key after 9, not before 1, so it falls outside the range above. The
        // third key of the row goes through that range as 3 and gives 7Ah.
        if (scancode == SDL_SCANCODE_0) return alt_or_ctrl(U'0', m);
        if (scancode == SDL_SCANCODE_MINUS) return alt_or_ctrl(U'-', m);
        if (scancode == SDL_SCANCODE_EQUALS) return alt_or_ctrl(U'=', m);
    }
    return std::nullopt;
}

}  // namespace pc::keymap
