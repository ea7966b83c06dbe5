// The IPX dispatcher of ipxlink and ipxwar2: one socket, the game's listening
// ECBs in the order it handed them over, frames written straight into them by
// the serial interrupt.
#pragma once

#include <cstdint>

#include "drivers/common/instipx.h"

enum class IPXVARIANT : uint8_t { link, war2 };

// Empties the listening list and puts the receiver on it. war2_v1_2 is 2 for
// the retail Warcraft II 1.2, which takes whole first fragments.
void reset_jeuipx(IPXVARIANT variant, uint16_t war2_v1_2 = 0);
// The station number: the last node byte of local_inet_adr, and (low 4 bits)
// the source of every frame sent.
void set_ipx_station(uint8_t station);
const uint8_t* local_inet_adr();
uint16_t nb_ecb();

// The ipxwar2 send length of a first fragment: trailing zeros trimmed but one.
uint16_t war2_trimmed_length(const uint8_t* frag, uint16_t size);
