/*
 * Converts text between UTF-8 and CP437 at run time, with the tables and decoder of the header.
 * from_utf8 carries on after a failure, so out covers the whole input even when the result is
 * false.
 */
#include "pc/cp437.h"

namespace pc::cp437 {

namespace {

// Picks the shortest form for the value: 2592h takes three bytes, E2 96 92.
void append_utf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

}  // namespace

bool from_utf8(std::string_view utf8, std::string& out) {
    out.clear();
    bool ok = true;
    for (std::size_t i = 0; i < utf8.size();) {
        Decoded d = decode_utf8(utf8.data(), utf8.size(), i);
        if (d.len == 0) {
            out += '?';
            ok = false;
            // Moves on by a single byte, so a valid character right after a broken one is still
            // found.
            ++i;
            continue;
        }
        int c = from_unicode(d.ch);
        if (c < 0) {
            out += '?';
            ok = false;
        } else {
            out += static_cast<char>(c);
        }
        i += d.len;
    }
    return ok;
}

std::string to_utf8(std::string_view text, bool pictures) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (char ch : text) {
        auto c = static_cast<uint8_t>(ch);
        // Past this test, code 0 is left only when pictures is set.
        if (!pictures && (c < 0x20 || c == 0x7F)) {
            out += ch;
        } else if (c == 0) {
            out += ' ';
        } else {
            append_utf8(out, kGlyphs[c]);
        }
    }
    return out;
}

}  // namespace pc::cp437
