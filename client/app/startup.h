// The client program from its first instruction to its exit.
#pragma once

#include <cstdint>

int korvane_main(int argc, char* argv[]);
