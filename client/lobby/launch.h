// The server's launch order: the game's command lines, run in place of the
// client.
#pragma once

#include <cstdint>

// Words a command line may have; the word table holds one more, its null.
constexpr uint16_t LAUNCH_MAX_WORDS = 63;

// The order as the server sent it: n bytes, followed by a NUL. Returns only
// when the order was refused (the client stays in the lobby).
void launch_game(const uint8_t* order, uint16_t n);

// The path the client was started by (its argv[0]), started again when a
// launch cannot go through.
void set_client_program(const char* path);
