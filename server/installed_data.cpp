/*
 * Finds a data file relative to the running executable rather than the working directory, and
 * reports failure as an empty string.
 */
#include "server/installed_data.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace server {

std::string installed_data_file(std::string_view name) {
    char exe[4096];
    // readlink adds no terminating NUL, so the path is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    std::string path(exe, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    path.resize(slash + 1);
    path += KORV_SERVER_DATA_FROM_BIN;
    path += '/';
    path += name;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    path = real;
    std::free(real);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : std::string();
}

}  // namespace server
