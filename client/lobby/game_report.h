// The game report C1h: which games the player owns, and the server's mark of
// every catalogue row.
#pragma once

#include <cstdint>

// The payload into out (room bytes); its length, 0 when it does not fit.
uint16_t game_report_build(uint8_t* out, uint16_t room);
void send_game_report();
