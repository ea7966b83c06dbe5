/*
 * Turns one read of terminal bytes into keys appended to the caller's vector. parse_terminal_input
 * walks the buffer and picks a branch by the byte at hand; sequence() takes over after ESC [ or
 * ESC O and reports how far to advance. Special keys are built as names and looked up in the
 * keymap, while plain text is decoded from UTF-8 and looked up by character. No state survives a
 * call, so a sequence split over two reads is not joined.
 */
#include "pc/termkeys.h"

#include <string>

#include "pc/cp437.h"

namespace pc {

namespace {

constexpr char kEsc = '\x1B';

// A name the keymap does not know is dropped silently, so callers may build names freely.
void add(std::vector<keymap::Key>& out, const std::string& name) {
    if (auto k = keymap::from_name(name)) out.push_back(*k);
}

// xterm's modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
std::string prefix(int param) {
    // Only one modifier survives, Ctrl before Alt before Shift: 6 gives bits 5 (Ctrl and Shift)
    // and so "Ctrl+". An absent parameter (0) counts as unmodified.
    int bits = param > 1 ? param - 1 : 0;
    if (bits & 4) return "Ctrl+";
    if (bits & 2) return "Alt+";
    if (bits & 1) return "Shift+";
    return "";
}

std::string_view tilde_key(int n) {
    switch (n) {
        case 1:
        case 7:
            return "Home";
        case 2:
            return "Insert";
        case 3:
            return "Delete";
        case 4:
        case 8:
            return "End";
        case 5:
            return "PgUp";
        case 6:
            return "PgDn";
        case 11:
            return "F1";
        case 12:
            return "F2";
        case 13:
            return "F3";
        case 14:
            return "F4";
        case 15:
            return "F5";
        case 17:
            return "F6";
        case 18:
            return "F7";
        case 19:
            return "F8";
        case 20:
            return "F9";
        case 21:
            return "F10";
        case 23:
            return "F11";
        case 24:
            return "F12";
        default:
            return "";
    }
}

std::string_view letter_key(char final) {
    switch (final) {
        case 'A':
            return "Up";
        case 'B':
            return "Down";
        case 'C':
            return "Right";
        case 'D':
            return "Left";
        case 'H':
            return "Home";
        case 'F':
            return "End";
        case 'P':
            return "F1";
        case 'Q':
            return "F2";
        case 'R':
            return "F3";
        case 'S':
            return "F4";
        default:
            return "";
    }
}

// A sequence after ESC [ or ESC O; returns the bytes it used.
size_t sequence(std::string_view s, size_t i, bool csi, std::vector<keymap::Key>& out) {
    // The two introducer bytes are already behind i and are not in the returned count.
    size_t start = i;
    // Linux console: ESC [ [ A..E are F1..F5.
    if (csi && i + 1 < s.size() && s[i] == '[' && s[i + 1] >= 'A' && s[i + 1] <= 'E') {
        add(out, "F" + std::to_string(s[i + 1] - 'A' + 1));
        return 2;
    }
    int params[2] = {0, 0};
    int count = 0;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) {
        if (s[i] == ';') {
            // Stopping at 1 keeps the index inside params however many semicolons come.
            if (count < 1) ++count;
        } else {
            params[count] = params[count] * 10 + (s[i] - '0');
        }
        ++i;
    }
    // The input ended before the final byte: what there was is used up and gives no key.
    if (i >= s.size()) return i - start;
    char final = s[i++];
    std::string_view name = final == '~' ? tilde_key(params[0]) : letter_key(final);
    // Before ~ the first number is the key, so 3;5~ is Ctrl+Delete. Before a letter a lone number
    // is the modifier: both 1;5A and 5A give Ctrl+Up.
    int mod = final == '~' ? params[1] : (count ? params[1] : params[0]);
    if (!name.empty()) add(out, prefix(mod) + std::string(name));
    return i - start;
}

}  // namespace

void parse_terminal_input(std::string_view s, std::vector<keymap::Key>& out) {
    for (size_t i = 0; i < s.size();) {
        // Unsigned, or UTF-8 bytes from 0x80 up could compare as below 0x20.
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b == kEsc) {
            if (i + 1 >= s.size() || s[i + 1] == kEsc) {
                add(out, "Escape");
                // Only one byte is taken, so a second ESC can open its own sequence: ESC ESC [ A
                // is Escape, then Up.
                i += 1;
            } else if (s[i + 1] == '[' || s[i + 1] == 'O') {
                i += 2 + sequence(s, i + 2, s[i + 1] == '[', out);
            } else {
                // Meta sends ESC before the key.
                cp437::Decoded d = cp437::decode_utf8(s.data(), s.size(), i + 1);
                if (d.len == 0) {
                    i += 2;
                    continue;
                }
                add(out, "Alt+" + std::string(s.substr(i + 1, d.len)));
                i += 1 + d.len;
            }
            continue;
        }
        // Backspace, Enter and Tab must be tested before the Ctrl range, which includes their
        // codes.
        if (b == 0x7F || b == 0x08) {
            add(out, "Backspace");
        } else if (b == '\r' || b == '\n') {
            add(out, "Enter");
        } else if (b == '\t') {
            add(out, "Tab");
        } else if (b >= 0x01 && b <= 0x1A) {
            // 0x03 becomes Ctrl+c.
            add(out, std::string("Ctrl+") + static_cast<char>('a' + b - 1));
        } else if (b < 0x20) {
            // Ctrl with a symbol: no key of the script stands for it.
        } else {
            cp437::Decoded d = cp437::decode_utf8(s.data(), s.size(), i);
            if (d.len == 0) {
                // Skipping one undecodable byte keeps the loop moving.
                ++i;
                continue;
            }
            if (auto k = keymap::from_char(d.ch)) out.push_back(*k);
            i += d.len;
            continue;
        }
        ++i;
    }
}

}  // namespace pc
