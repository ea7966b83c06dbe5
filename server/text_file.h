// The operator's text files (pages, games): read whole, mistakes named with
// the file's path.
#pragma once

#include <string>
#include <string_view>

namespace server {

// The whole file, bytes untouched; false when it cannot be read.
bool read_text_file(const std::string& path, std::string& out);

// Reads the file and hands its text to parse; what names the file in the
// error when it cannot be read.
template <typename Parse>
bool load_text_file(const std::string& path, const char* what, Parse&& parse, std::string& error) {
    std::string text;
    if (!read_text_file(path, text)) {
        error = std::string("cannot read ") + what + " file " + path;
        return false;
    }
    if (!parse(std::string_view(text), error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Calls check(line) for each line of an operator's table that is neither
// empty nor a '#' comment (CR LF or LF endings); check returns why the line
// is wrong, or an empty text. The first mistake, with its line number, goes
// to error.
template <typename Check>
bool for_each_table_line(std::string_view text, Check&& check, std::string& error) {
    size_t number_of_line = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number_of_line;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const std::string why = check(line);
        if (!why.empty()) {
            error = "line " + std::to_string(number_of_line) + ": " + why;
            return false;
        }
    }
    return true;
}

}  // namespace server
