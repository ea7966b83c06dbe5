// Builds a help topic file from its UTF-8 source: the line count, the table of
// line offsets, then the lines in code page 437 with DOS line ends.
//
//   korv_helpgen OUT.T SOURCE.txt
//
// A source line starting with "= " is a title, shown in colour. Every line
// must fit the viewer's 76 columns and have a CP437 code for each character;
// anything else stops the build with the line's number.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pc/cp437.h"

namespace {

constexpr size_t kColumns = 76;
// The viewer reads at most 99 bytes of a line, its line feed included.
constexpr size_t kMaxBytes = 98;
constexpr size_t kMaxLines = 16383;
// ESC 'E' and colour 1 + 32: titles in blue.
const std::string kTitle =
    "\x1B"
    "E!";

bool encode(const std::string& utf8, std::string& out) {
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        pc::cp437::Decoded d = pc::cp437::decode_utf8(utf8.data(), utf8.size(), i);
        int code = d.len ? pc::cp437::from_unicode(d.ch) : -1;
        // Control characters would be taken for the viewer's escapes.
        if (code < 0x20 && code != -1) code = -1;
        if (code < 0) return false;
        out += static_cast<char>(code);
        i += d.len;
    }
    return true;
}

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: korv_helpgen OUT.T SOURCE.txt\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[2]);
        return 1;
    }
    std::vector<std::string> lines;
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool title = line.rfind("= ", 0) == 0;
        std::string text;
        if (!encode(title ? line.substr(2) : line, text)) {
            std::fprintf(stderr, "%s:%zu: a character has no code page 437 code\n", argv[2],
                         number);
            return 1;
        }
        if (text.size() > kColumns) {
            std::fprintf(stderr, "%s:%zu: %zu columns, the viewer shows %zu\n", argv[2], number,
                         text.size(), kColumns);
            return 1;
        }
        if (title) text = kTitle + text;
        if (text.size() > kMaxBytes) {
            std::fprintf(stderr, "%s:%zu: longer than a line the viewer reads\n", argv[2], number);
            return 1;
        }
        lines.push_back(text);
    }
    // Empty lines at the end only lengthen the last page.
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() > kMaxLines) {
        std::fprintf(stderr, "%s: %zu lines, at most %zu\n", argv[2], lines.size(), kMaxLines);
        return 1;
    }

    std::string out;
    put32(out, static_cast<uint32_t>(lines.size()));
    uint32_t offset = static_cast<uint32_t>(4 + 4 * lines.size());
    std::string text;
    for (const std::string& l : lines) {
        put32(out, offset + static_cast<uint32_t>(text.size()));
        text += l + "\r\n";
    }
    out += text;
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
