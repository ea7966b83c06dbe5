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

}  // namespace server
