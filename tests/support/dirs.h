// The source and build trees a test reads from, as the build names them;
// KORV_SOURCE_DIR and KORV_BUILD_DIR put others in their place.
#pragma once

#include <cstdlib>
#include <string>

namespace test_dirs {

inline std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}
inline std::string source_dir() {
    return env_or("KORV_SOURCE_DIR", KORV_SOURCE_DIR_DEFAULT);
}
inline std::string build_dir() {
    return env_or("KORV_BUILD_DIR", KORV_BUILD_DIR_DEFAULT);
}

}  // namespace test_dirs
