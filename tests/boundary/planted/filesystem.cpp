// A system unit that looks at the host's directories.
#include <filesystem>

bool planted_exists(const char* path) {
    return std::filesystem::exists(path);
}
