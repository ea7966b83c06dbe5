// Which Warcraft II is installed: the retail 1.2 takes whole packets, the
// others get them with their trailing zeros trimmed.
#pragma once

#include <cstdint>

// 2 when WAR2.EXE in the current directory is the retail 1.2, else 0.
uint16_t version_optWAN();
// The same test on the 50 bytes read from the game's file.
uint16_t war2_version_of(const uint8_t* bytes, uint16_t n);
