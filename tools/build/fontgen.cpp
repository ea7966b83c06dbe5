// Build-time tool: makes the video card's 256-glyph CP437 font from Linux
// console fonts (PSF1/PSF2, gzip) by their Unicode tables, trying each font in
// turn, then the project's own glyphs for what none of them has. The line
// drawing characters are drawn here: the console fonts give most double and
// mixed forms the single form's glyph.
//
//   fontgen OUT.inc HEIGHT OWN_GLYPHS.txt FONT.psf.gz...
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc/cp437.h"

namespace {

struct Font {
    std::string name;
    int height = 0;
    int width = 0;
    int row_bytes = 0;
    std::vector<std::vector<uint8_t>> glyphs;
    std::map<char32_t, int> by_unicode;
};

bool read_gz(const std::string& path, std::vector<uint8_t>& out) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[16384];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    gzclose(f);
    return n == 0;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t{d[at + 3]} << 24);
}

bool parse_psf(const std::string& path, Font& font) {
    std::vector<uint8_t> d;
    if (!read_gz(path, d) || d.size() < 4) return false;
    font.name = path;
    size_t count = 0, charsize = 0, table_at = 0;
    bool has_table = false, psf2 = false;
    if (d[0] == 0x36 && d[1] == 0x04) {
        count = (d[2] & 0x01) ? 512 : 256;
        has_table = (d[2] & 0x06) != 0;
        charsize = d[3];
        font.height = d[3];
        font.width = 8;
        table_at = 4 + count * charsize;
    } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572) {
        psf2 = true;
        size_t header = le32(d, 8);
        has_table = le32(d, 12) & 1;
        count = le32(d, 16);
        charsize = le32(d, 20);
        font.height = static_cast<int>(le32(d, 24));
        font.width = static_cast<int>(le32(d, 28));
        table_at = header + count * charsize;
        d.erase(d.begin(), d.begin() + static_cast<long>(header));
        table_at -= header;
        d.insert(d.begin(), 4, 0);  // keep glyph offsets as for PSF1
        table_at += 4;
    } else {
        return false;
    }
    font.row_bytes = (font.width + 7) / 8;
    if (table_at > d.size()) return false;
    for (size_t g = 0; g < count; ++g) {
        auto* p = d.data() + 4 + g * charsize;
        font.glyphs.emplace_back(p, p + charsize);
    }
    if (!has_table) return true;
    size_t i = table_at;
    for (size_t g = 0; g < count && i < d.size(); ++g) {
        bool in_sequence = false;
        while (i < d.size()) {
            char32_t u;
            if (!psf2) {
                if (i + 1 >= d.size()) return false;
                u = d[i] | (d[i + 1] << 8);
                i += 2;
                if (u == 0xFFFF) break;
                if (u == 0xFFFE) {
                    in_sequence = true;
                    continue;
                }
            } else {
                if (d[i] == 0xFF) {
                    ++i;
                    break;
                }
                if (d[i] == 0xFE) {
                    ++i;
                    in_sequence = true;
                    continue;
                }
                auto dec =
                    pc::cp437::decode_utf8(reinterpret_cast<const char*>(d.data()), d.size(), i);
                if (dec.len == 0) return false;
                u = dec.ch;
                i += dec.len;
            }
            if (!in_sequence) font.by_unicode.emplace(u, static_cast<int>(g));
        }
    }
    return true;
}

// Own glyphs: a line "XX" (hex code), then 8 lines of 8 '#' or '.'.
bool parse_own(const std::string& path, std::map<int, std::vector<uint8_t>>& own) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';') continue;
        int code = static_cast<int>(std::strtol(line.substr(0, 2).c_str(), nullptr, 16));
        std::vector<uint8_t> rows;
        for (int r = 0; r < 8; ++r) {
            if (!std::getline(in, line) || line.size() < 8) return false;
            uint8_t bits = 0;
            for (int b = 0; b < 8; ++b) {
                if (line[b] == '#') bits |= static_cast<uint8_t>(0x80 >> b);
            }
            rows.push_back(bits);
        }
        own[code] = rows;
    }
    return true;
}

// The arms of each line drawing character from B3h to DAh: up, down, left,
// right, each 0 (none), 1 (single) or 2 (double).
struct Arms {
    uint8_t code, up, down, left, right;
};
constexpr Arms kBoxes[] = {
    {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0},
    {0xB7, 0, 2, 1, 0}, {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0},
    {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0}, {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0},
    {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1}, {0xC2, 0, 1, 1, 1},
    {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
    {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2},
    {0xCB, 0, 2, 2, 2}, {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2},
    {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1}, {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1},
    {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2}, {0xD6, 0, 2, 0, 1},
    {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
};

// Draws a line drawing character in an 8-pixel-wide cell. A single line is
// columns 3-4 upright and one row across; a double line is two such tracks,
// columns 1-2 and 5-6, or the rows either side of the single row.
std::vector<uint8_t> draw_box(const Arms& a, int height) {
    const int mid = height <= 8 ? height / 2 : height / 2 - 1;  // where the console fonts put it
    std::vector<uint8_t> rows(static_cast<size_t>(height), 0);
    auto lit = [&](int x, int y) {
        rows[static_cast<size_t>(y)] |= static_cast<uint8_t>(0x80 >> x);
    };
    auto across = [&](int y, int x0, int x1) {
        for (int x = x0; x <= x1; ++x) lit(x, y);
    };
    auto upright = [&](int x, int y0, int y1) {
        for (int y = y0; y <= y1; ++y) {
            lit(x, y);
            lit(x + 1, y);
        }
    };
    const int vertical = std::max(a.up, a.down);
    const int horizontal = std::max(a.left, a.right);
    if (vertical != 1 && horizontal != 1) {
        // Only double lines: each arm is a band from its edge over the centre,
        // and the lines are the band's outline, so corners and joints close.
        auto in_band = [&](int x, int y) {
            const bool centre_rows = y >= mid - 1 && y <= mid + 1;
            const bool centre_cols = x >= 1 && x <= 6;
            return (a.up && centre_cols && y <= mid + 1) ||
                   (a.down && centre_cols && y >= mid - 1) || (a.left && centre_rows && x <= 6) ||
                   (a.right && centre_rows && x >= 1);
        };
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < 8; ++x) {
                if (!in_band(x, y)) continue;
                bool edge = false;
                for (int dy = -1; dy <= 1 && !edge; ++dy) {
                    for (int dx = -2; dx <= 2 && !edge; ++dx) {
                        // Past the cell the band goes on as it leaves it.
                        edge =
                            !in_band(std::clamp(x + dx, 0, 7), std::clamp(y + dy, 0, height - 1));
                    }
                }
                if (edge) lit(x, y);
            }
        }
        return rows;
    }
    // A single line meets the other axis's line at the centre; where that one is
    // double it reaches over to the far track, or only to the near one when the
    // double line runs straight through (unless both run through and cross).
    const bool v_through = a.up && a.down;
    const bool h_through = a.left && a.right;
    const bool crossing = v_through && h_through;
    if (vertical == 1) {
        int up_to = mid, down_from = mid;
        if (horizontal == 2 && !crossing) {
            up_to = h_through ? mid - 1 : mid + 1;
            down_from = h_through ? mid + 1 : mid - 1;
        }
        if (a.up) upright(3, 0, up_to);
        if (a.down) upright(3, down_from, height - 1);
    } else {
        // Double upright tracks, from their edge to the single row.
        if (a.up) {
            upright(1, 0, mid);
            upright(5, 0, mid);
        }
        if (a.down) {
            upright(1, mid, height - 1);
            upright(5, mid, height - 1);
        }
    }
    if (horizontal == 1) {
        const bool reach = vertical == 2 && !crossing;
        if (a.left) across(mid, 0, reach ? (v_through ? 2 : 6) : 4);
        if (a.right) across(mid, reach ? (v_through ? 5 : 1) : 3, 7);
    } else {
        // Double rows, from their edge to the single upright line.
        for (int y : {mid - 1, mid + 1}) {
            if (a.left) across(y, 0, 4);
            if (a.right) across(y, 3, 7);
        }
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: fontgen OUT HEIGHT OWN_GLYPHS FONT...\n");
        return 2;
    }
    std::string out_path = argv[1];
    int height = std::atoi(argv[2]);
    std::map<int, std::vector<uint8_t>> own;
    if (!parse_own(argv[3], own)) {
        std::fprintf(stderr, "fontgen: cannot read %s\n", argv[3]);
        return 1;
    }
    std::vector<Font> fonts;
    for (int a = 4; a < argc; ++a) {
        Font f;
        // A font left out would change glyphs without a word.
        if (!parse_psf(argv[a], f)) {
            std::fprintf(stderr, "fontgen: cannot read %s\n", argv[a]);
            return 1;
        }
        if (f.height != height || f.width != 8) {
            std::fprintf(stderr, "fontgen: %s is not 8x%d\n", argv[a], height);
            return 1;
        }
        fonts.push_back(std::move(f));
    }
    std::ostringstream out;
    out << "// Generated by fontgen; do not edit.\n";
    bool missing = false;
    for (int c = 0; c < 256; ++c) {
        std::vector<uint8_t> rows(static_cast<size_t>(height), 0);
        char32_t u = pc::cp437::kGlyphs[static_cast<size_t>(c)];
        std::string from = "blank";
        const Arms* box = nullptr;
        for (const Arms& a : kBoxes) {
            if (a.code == c) box = &a;
        }
        if (box) {
            rows = draw_box(*box, height);
            from = "drawn";
        } else if (c != 0 && c != 0x20 && c != 0xFF) {
            bool found = false;
            for (const Font& f : fonts) {
                auto it = f.by_unicode.find(u);
                if (it == f.by_unicode.end()) continue;
                const auto& g = f.glyphs[static_cast<size_t>(it->second)];
                for (int r = 0; r < height; ++r)
                    rows[static_cast<size_t>(r)] = g[static_cast<size_t>(r)];
                from = f.name.substr(f.name.find_last_of('/') + 1);
                found = true;
                break;
            }
            if (!found && own.count(c)) {
                // Taller cells repeat the rows of the 8-row drawing.
                for (int r = 0; r < height; ++r) {
                    rows[static_cast<size_t>(r)] = own[c][static_cast<size_t>(r * 8 / height)];
                }
                from = "own";
                found = true;
            }
            if (!found) {
                std::fprintf(stderr, "fontgen: no glyph for %02X (U+%04X)\n", c,
                             static_cast<unsigned>(u));
                missing = true;
            }
        }
        out << "{";
        for (int r = 0; r < height; ++r) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", rows[static_cast<size_t>(r)]);
            out << hex << (r + 1 < height ? "," : "");
        }
        char note[48];
        std::snprintf(note, sizeof note, "},  // %02X U+%04X ", c, static_cast<unsigned>(u));
        out << note << from << "\n";
    }
    if (missing) return 1;
    std::ofstream o(out_path);
    o << out.str();
    return o ? 0 : 1;
}
