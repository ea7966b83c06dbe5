#include "tools/install/mkdirs.h"

#include <cstring>

#include "pc/api/dos.h"

namespace {

constexpr size_t kMaxPath = 128;

bool is_directory(const char* path) {
    dos::ffblk f;
    // A root or a path with a trailing backslash is no file name to list;
    // changing into it would move the current directory, so look from above.
    if (dos::findfirst(path, &f, dos::FA_DIREC) != 0) return false;
    return (f.ff_attrib & dos::FA_DIREC) != 0;
}

}  // namespace

int mkdirs(const char* path) {
    char p[kMaxPath];
    const size_t len = std::strlen(path);
    if (len == 0 || len >= sizeof p) return -1;
    std::memcpy(p, path, len + 1);
    // A trailing backslash names the same directory.
    if (len > 1 && p[len - 1] == '\\' && p[len - 2] != ':') p[len - 1] = '\0';

    if (dos::mkdir(p) == 0) return 0;
    char* cut = std::strrchr(p, '\\');
    if (!cut) return is_directory(p) ? 0 : -1;
    if (cut != p && cut[-1] != ':') {
        *cut = '\0';
        const int parent = mkdirs(p);
        *cut = '\\';
        if (parent != 0) return -1;
        if (dos::mkdir(p) == 0) return 0;
    }
    return is_directory(p) ? 0 : -1;
}
