/*
 * Shifts in four bits per digit, so "12345" gives 2345h; a null pointer gives 0, and "FFFF" equals
 * the error value.
 */
#include "lib/htoi.h"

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
