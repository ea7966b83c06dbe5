// netdoom: the Doom-net driver for games whose block has a 16-byte head and a
// 2048-byte data area.
#pragma once

#include <cstdint>

#include "drivers/doomnet/netdrv.h"

namespace netdoom {

// Offsets in the block.
constexpr uint16_t INTNUM = 0;
constexpr uint16_t COMMAND = 2;
constexpr uint16_t REMOTE = 4;
constexpr uint16_t DATALEN = 6;
constexpr uint16_t OWN = 8;
constexpr uint16_t COUNT = 10;
constexpr uint16_t KIND = 12;
constexpr uint16_t DATA = 16;
constexpr uint16_t DATA_SIZE = 2048;
constexpr uint16_t BLOCK_SIZE = DATA + DATA_SIZE;
constexpr int16_t NET_KIND = 3;

constexpr int16_t CMD_SEND = 1;
constexpr int16_t CMD_GET = 2;

// The game's interrupt.
void net_handler(dos::Regs& r);
extern const NETDRIVER driver;

}  // namespace netdoom
