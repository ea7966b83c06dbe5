// The IPX dispatcher of ipxquake: a table of sockets, each with its listening
// ECBs; frames collected whole, and on station 0 (the Quake server) delivered
// only when the game yields.
#pragma once

#include <cstdint>

#include "drivers/common/instipx.h"

constexpr uint16_t QUAKE_SOCKETS = 10;
constexpr uint16_t QUAKE_SERVER_SOCKET = 0x9065;  // port 26000 in network order
constexpr uint16_t BUFRX_SIZE = 4096;

// Empties the socket table and the station-0 ring; puts the receiver in its first state.
void reset_ipxquake();
void set_ipx_station(uint8_t station);
const uint8_t* local_inet_adr();
// Slot 0..9 of socket s, or -1; 0 finds a free slot.
int16_t idx_socket(uint16_t s);
// Bytes waiting in the station-0 ring.
uint16_t rx_count();
// One byte of a frame; 1 when it delivered one into a listening ECB.
int16_t put_in_ECB(uint8_t b);

// Waits for the server station (see the driver): 1 when it has spoken or this
// is station 0, 0 when the player pressed Escape.
int16_t Setup_ipxdriver();
