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
// (or two spaces after a longer label); a '\n' in the text goes on under it.
inline std::string help_line(std::string_view label, std::string_view text,
                             std::size_t column = 22) {
    std::string line = "  ";
    line += label;
    line.append(line.size() + 2 <= column ? column - line.size() : 2, ' ');
    for (char c : text) {
        line += c;
        if (c == '\n') line.append(column, ' ');
    }
    line += '\n';
    return line;
}

}  // namespace setting_table
