#include "client/lobby/launch.h"

// Its body comes with the game launch.
void launch_game(const uint8_t*, uint16_t) {}
