// The server's launch order: the game's command lines, run in place of the
// client.
#pragma once

#include <cstdint>

// The order as the server sent it: n bytes, followed by a NUL.
void launch_game(const uint8_t* order, uint16_t n);
