/*
 * Reads whole files as raw bytes; an empty file fails only ss, so it reads true.
 */
#include "server/text_file.h"

#include <fstream>
#include <sstream>

namespace server {

bool read_text_file(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::stringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return !f.bad();
}

}  // namespace server
