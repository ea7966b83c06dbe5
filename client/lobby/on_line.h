// The check the lobby's actions make before they talk to the server.
#pragma once

#include <cstdint>

// 1 with the carrier; otherwise the player is told to connect first.
int16_t require_on_line();
