// netdoom2: the Doom-net driver for Doom-engine games (Doom's block layout,
// a 512-byte data area).
#pragma once

#include <cstdint>

#include "drivers/doomnet/netdrv.h"

namespace netdoom2 {

// Offsets in the block.
constexpr uint16_t IDENT = 0;  // 32-bit
constexpr uint16_t INTNUM = 4;
constexpr uint16_t COMMAND = 6;
constexpr uint16_t REMOTE = 8;
constexpr uint16_t DATALEN = 10;
constexpr uint16_t NUMNODES = 12;
constexpr uint16_t TICDUP = 14;
constexpr uint16_t EXTRATICS = 16;
constexpr uint16_t DEATHMATCH = 18;
constexpr uint16_t SAVEGAME = 20;
constexpr uint16_t EPISODE = 22;
constexpr uint16_t MAP = 24;
constexpr uint16_t SKILL = 26;
constexpr uint16_t CONSOLEPLAYER = 28;
constexpr uint16_t NUMPLAYERS = 30;
constexpr uint16_t ANGLEOFFSET = 32;
constexpr uint16_t DRONE = 34;
constexpr uint16_t DATA = 36;
constexpr uint16_t DATA_SIZE = 512;
constexpr uint16_t BLOCK_SIZE = DATA + DATA_SIZE;
constexpr uint32_t IDENTIFIER = 0x12345678;

constexpr int16_t CMD_SEND = 1;
constexpr int16_t CMD_GET = 2;

void net_handler(dos::Regs& r);
extern const NETDRIVER driver;

}  // namespace netdoom2
