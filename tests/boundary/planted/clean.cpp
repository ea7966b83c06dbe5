// A system unit that keeps to itself: the check must let it through.
#include <algorithm>
#include <cstring>
#include <string>

int planted_sorted_length(const char* text) {
    std::string s(text);
    std::sort(s.begin(), s.end());
    return static_cast<int>(std::strlen(s.c_str()));
}
