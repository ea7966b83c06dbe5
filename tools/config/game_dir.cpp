/*
 * Judges a path by its text alone, part by part, without asking the disk.
 */
#include "tools/config/game_dir.h"

#include <cstring>

namespace {

bool separator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

bool inside_game_dir(const char* path) {
    if (!path || !*path || separator(path[0]) || std::strchr(path, ':')) return false;
    for (const char* part = path; *part;) {
        size_t n = 0;
        while (part[n] && !separator(part[n])) ++n;
        // Only a part of exactly two dots is refused: "A..B" passes, "A\..\B" does not.
        if (n == 2 && part[0] == '.' && part[1] == '.') return false;
        part += n;
        if (*part) ++part;
    }
    return true;
}
