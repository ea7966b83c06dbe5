// A system unit that opens a host file behind the machine's back.
#include <fstream>
#include <string>

int planted_first_line_length(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return static_cast<int>(line.size());
}
