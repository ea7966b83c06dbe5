// Code page 437, the character set of the PC's screen and of every text the
// system keeps. Sources stay UTF-8; "..."_cp turns a literal into CP437 bytes
// at compile time, and the host side converts with the functions below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc::cp437 {

// The Unicode character that each code shows on the screen. Codes 00h-1Fh and
// 7Fh are given as their pictures (the glyphs the video card draws for them).
inline constexpr std::array<char32_t, 256> kGlyphs = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The code of a Unicode character, or -1 when CP437 has none. ASCII maps to
// itself (control characters stay control characters); the pictures of the
// control codes map to their codes.
constexpr int from_unicode(char32_t u) {
    if (u < 0x80) return static_cast<int>(u);
    for (int c = 0x80; c < 0x100; ++c) {
        if (kGlyphs[c] == u) return c;
    }
    for (int c = 1; c < 0x20; ++c) {
        if (kGlyphs[c] == u) return c;
    }
    if (u == kGlyphs[0x7F]) return 0x7F;
    // Look-alikes that editors and keyboards produce for the same letters.
    if (u == 0x03B2) return 0xE1;  // beta for sharp s
    if (u == 0x03BC) return 0xE6;  // mu for micro sign
    return -1;
}

// One UTF-8 sequence at s[i] (n bytes in all): the character and its length,
// or length 0 when the bytes are not well-formed UTF-8.
struct Decoded {
    char32_t ch = 0;
    std::size_t len = 0;
};

constexpr Decoded decode_utf8(const char* s, std::size_t n, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b0 = byte(i);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len = 0;
    char32_t ch = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        ch = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        ch = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        ch = b0 & 0x07;
    } else {
        return {};
    }
    if (i + len > n) return {};
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {};
        ch = (ch << 6) | (byte(i + k) & 0x3F);
    }
    constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (ch < kMin[len] || ch > 0x10FFFF) return {};
    return {ch, len};
}

// Number of CP437 bytes that the UTF-8 text gives, or -1 when a character has
// no code or the text is not UTF-8.
constexpr long encoded_length(const char* s, std::size_t n) {
    long count = 0;
    for (std::size_t i = 0; i < n;) {
        Decoded d = decode_utf8(s, n, i);
        if (d.len == 0 || from_unicode(d.ch) < 0) return -1;
        i += d.len;
        ++count;
    }
    return count;
}

// A string literal as a template argument.
template <std::size_t N>
struct Utf8Literal {
    char bytes[N]{};
    constexpr Utf8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
    }
    static constexpr std::size_t size = N - 1;  // without the closing NUL
};

template <Utf8Literal S>
struct Encoded {
    static constexpr long kLength = encoded_length(S.bytes, S.size);
    static_assert(kLength >= 0,
                  "text has a character with no code page 437 code (or is not UTF-8)");

    static constexpr auto make() {
        std::array<char, static_cast<std::size_t>(kLength < 0 ? 0 : kLength) + 1> out{};
        std::size_t o = 0;
        for (std::size_t i = 0; i < S.size;) {
            Decoded d = decode_utf8(S.bytes, S.size, i);
            out[o++] = static_cast<char>(from_unicode(d.ch));
            i += d.len;
        }
        out[o] = '\0';
        return out;
    }
    static constexpr auto kBytes = make();
};

// Host side. Converts UTF-8 to CP437; characters without a code (and broken
// UTF-8) become '?' and make the result false.
bool from_utf8(std::string_view utf8, std::string& out);
// CP437 to UTF-8. Control codes stay control codes unless pictures is set, in
// which case every code is shown as its glyph (00h as a space).
std::string to_utf8(std::string_view text, bool pictures = false);

}  // namespace pc::cp437

// "Mémoire insuffisante"_cp: the CP437 bytes of a UTF-8 literal, NUL-terminated,
// made at compile time. A character with no CP437 code does not compile.
template <pc::cp437::Utf8Literal S>
constexpr const char* operator""_cp() {
    return pc::cp437::Encoded<S>::kBytes.data();
}

namespace pc {
// The names the rest of the machine uses.
inline std::string cp437_to_utf8(std::string_view text, bool pictures = false) {
    return cp437::to_utf8(text, pictures);
}
inline bool utf8_to_cp437(std::string_view utf8, std::string& out) {
    return cp437::from_utf8(utf8, out);
}
}  // namespace pc
