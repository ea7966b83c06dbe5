#include "lib/htoi.h"

int16_t evalhex(char c) {
    if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int16_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int16_t>(c - 'a' + 10);
    return -1;
}

int16_t htoi(const char* s) {
    if (s == nullptr) return 0;
    uint16_t result = 0;
    for (; *s != '\0'; ++s) {
        int16_t digit = evalhex(*s);
        if (digit < 0) return -1;
        result = static_cast<uint16_t>(result * 16u + static_cast<uint16_t>(digit));
    }
    return static_cast<int16_t>(result);
}
