// The client program from its first instruction to its exit.
#pragma once

#include <cstdint>

int korvane_main(int argc, char* argv[]);

// The Windows indicator found at start-up (0 = not under Windows).
uint16_t windows_indicator();
