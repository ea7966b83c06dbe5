#include "tools/install/fln_fix.h"

#include <cstring>

namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Where the text ends without its last component and the backslash before
// it: what ".." does to the components already written.
size_t drop_last_component(const char* text, size_t end, size_t floor) {
    while (end > floor && text[end - 1] != '\\') --end;
    if (end > floor) --end;
    return end;
}

}  // namespace

char* unix2dos(char* path) {
    for (char* p = path; *p; ++p)
        if (*p == '/') *p = '\\';
    return path;
}

char* fln_fix(char* path) {
    for (char* p = path; *p; ++p) *p = upper(*p);
    char* colon = std::strrchr(path, ':');
    char* rest = colon ? colon + 1 : path;
    unix2dos(rest);
    const size_t len = std::strlen(rest);
    if (len == 0) return path;
    const bool trailing = rest[len - 1] == '\\';

    // The result is never longer than the text, so it is written over it:
    // out only ever trails the component being read.
    const size_t floor = rest[0] == '\\' ? 1 : 0;
    size_t out = floor;
    for (size_t in = 0; in < len;) {
        while (in < len && rest[in] == '\\') ++in;
        const size_t start = in;
        while (in < len && rest[in] != '\\') ++in;
        const size_t n = in - start;
        if (n == 0 || (n == 1 && rest[start] == '.')) continue;
        if (n == 2 && rest[start] == '.' && rest[start + 1] == '.') {
            out = drop_last_component(rest, out, floor);
            continue;
        }
        if (out > floor) rest[out++] = '\\';
        std::memmove(rest + out, rest + start, n);
        out += n;
    }
    if (trailing && out > floor) rest[out++] = '\\';
    rest[out] = '\0';
    return path;
}
