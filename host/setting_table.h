// Settings kept as tables: one row per setting, looked up by name and listed
// by --help from the same rows, so that a new setting is one new row. Each
// program's rows say how its values are read; this is what they share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace setting_table {

// The row named NAME, or nullptr. A row has a `name`.
template <typename Row, std::size_t N>
const Row* find(const Row (&rows)[N], std::string_view name) {
    for (const Row& r : rows)
        if (r.name == name) return &r;
    return nullptr;
}

// One entry of a help list: the label indented by two, the text from COLUMN
// (or two spaces after a longer label), its words wrapped under it before
// WIDTH; a '\n' in the text starts a new line there.
inline std::string help_line(std::string_view label, std::string_view text, std::size_t column = 22,
                             std::size_t width = 80) {
    std::string out = "  ";
    out += label;
    out.append(out.size() + 2 <= column ? column - out.size() : 2, ' ');
    std::size_t line_start = 0;
    bool fresh = true;  // nothing written on this line after the label yet
    while (!text.empty()) {
        if (text.front() == '\n' || text.front() == ' ') {
            if (text.front() == '\n') {
                out += '\n';
                line_start = out.size();
                out.append(column, ' ');
                fresh = true;
            }
            text.remove_prefix(1);
            continue;
        }
        std::size_t n = text.find_first_of(" \n");
        std::string_view word = text.substr(0, n == std::string_view::npos ? text.size() : n);
        text.remove_prefix(word.size());
        if (!fresh && out.size() - line_start + 1 + word.size() >= width) {
            out += '\n';
            line_start = out.size();
            out.append(column, ' ');
            fresh = true;
        }
        if (!fresh) out += ' ';
        out += word;
        fresh = false;
    }
    out += '\n';
    return out;
}

}  // namespace setting_table
