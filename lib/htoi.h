// Hexadecimal text to a 16-bit number, as the drivers and the configuration
// writers read port bases and markers from their command lines.
#pragma once

#include <cstdint>

// 0..15 for a hexadecimal digit (either case), -1 for anything else.
int16_t evalhex(char c);
// The number the text spells, in 16-bit arithmetic (longer texts keep their
// low 16 bits); -1 (FFFFh) as soon as a character is not a digit; 0 for "".
int16_t htoi(const char* s);
