// Keystrokes as a PC BIOS delivers them (scan code, character code), from the
// input script's key names, from characters typed on the host, and from SDL
// key events that carry no text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::keymap {

struct Key {
    uint8_t scan = 0;
    uint8_t ch = 0;
    constexpr uint16_t word() const { return static_cast<uint16_t>(scan << 8 | ch); }
    friend constexpr bool operator==(Key, Key) = default;
};

// "F9", "Shift+Tab", "Alt+F6", "Ctrl+C", "é", "Enter"... nullopt for a name the
// script does not know. Names of several letters ignore case.
std::optional<Key> from_name(std::string_view utf8_name);

// A character typed on the French keyboard: its CP437 code with the scan code
// of its key. Characters no key gives (Alt+keypad entry) have scan 0.
// nullopt when CP437 has no code for it.
std::optional<Key> from_char(char32_t ch);

// Every character of a UTF-8 text; false (and out partly filled) when a
// character has no code or the text is not UTF-8.
bool from_text(std::string_view utf8, std::vector<Key>& out);

// An SDL key press with no text of its own: function and cursor keys, Escape,
// Enter, Tab, Backspace, and letters or digits with Ctrl or Alt. mod is SDL's
// modifier mask; scancode the physical key (used for Alt+digit).
std::optional<Key> from_sdl(int32_t keycode, int scancode, uint16_t mod);

}  // namespace pc::keymap
