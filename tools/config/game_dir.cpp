#include "tools/config/game_dir.h"

#include <cctype>
#include <cstring>

#include "pc/api/dos.h"

namespace {

constexpr int kPathMax = 260;

bool separator(char c) {
    return c == '\\' || c == '/';
}

// A path as its components, each one a part of a text that outlives it.
struct Components {
    static constexpr int kMax = kPathMax / 2;
    const char* start[kMax];
    size_t length[kMax];
    int count = 0;

    bool push(const char* s, size_t n) {
        if (count == kMax) return false;
        start[count] = s;
        length[count++] = n;
        return true;
    }
    // Adds the parts of s: empty and "." parts go, ".." takes the one before
    // it away and stays at the root, as the DOS resolves it.
    bool walk(const char* s) {
        while (*s) {
            size_t n = 0;
            while (s[n] && !separator(s[n])) ++n;
            const bool dot = n == 1 && s[0] == '.';
            const bool dot_dot = n == 2 && s[0] == '.' && s[1] == '.';
            if (dot_dot) {
                if (count > 0) --count;
            } else if (n != 0 && !dot && !push(s, n)) {
                return false;
            }
            s += n;
            if (*s) ++s;
        }
        return true;
    }
};

bool same_name(const char* a, size_t na, const char* b, size_t nb) {
    if (na != nb) return false;
    for (size_t i = 0; i < na; ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

bool inside_game_dir(const char* path) {
    if (!path || !*path) return false;
    char cwd[kPathMax];
    if (!dos::getcwd(cwd, sizeof cwd) || std::strlen(cwd) < 2 || cwd[1] != ':') return false;
    const char* rest = path;
    if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        // The game directory is on the current drive; another drive is outside it.
        if (std::toupper(static_cast<unsigned char>(path[0])) !=
            std::toupper(static_cast<unsigned char>(cwd[0])))
            return false;
        rest = path + 2;
    }
    // A device ("COM1:") or any other colon names no file of the directory.
    if (std::strchr(rest, ':')) return false;

    Components game;
    if (!game.walk(cwd + 2)) return false;
    Components file;
    if (!separator(rest[0]) && !file.walk(cwd + 2)) return false;
    if (!file.walk(rest) || file.count <= game.count) return false;
    for (int i = 0; i < game.count; ++i) {
        if (!same_name(game.start[i], game.length[i], file.start[i], file.length[i])) return false;
    }
    return true;
}
