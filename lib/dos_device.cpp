/*
 * Compares a path component, without its extension and in upper case, with a fixed list of device
 * names.
 */
#include "lib/dos_device.h"

namespace {

constexpr const char* kDevices[] = {"CON",  "NUL",  "AUX",  "PRN",  "COM1", "COM2",
                                    "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

int16_t dos_device_name(const char* part, size_t n) {
    size_t base = 0;
    while (base < n && part[base] != '.') ++base;
    // Trailing spaces before the extension are dropped by DOS as well.
    while (base > 0 && part[base - 1] == ' ') --base;
    for (const char* d : kDevices) {
        size_t i = 0;
        while (i < base && d[i] && upper(part[i]) == d[i]) ++i;
        // Both must end together: "con .txt" matches CON, while COM and COM10 match nothing. An
        // empty base name matches nothing either.
        if (i == base && d[i] == 0) return 1;
    }
    return 0;
}
