// The two OPX messages the client itself sends to the server's station.
#pragma once

#include <cstdint>

constexpr uint16_t STARTUP_NOTICE_SIZE = 28;

// The block the server expects when the client starts again with the call
// still up: NOTICE.DAT of the program directory, read on first use, or the
// built-in copy when that file is missing or not 28 bytes long.
const uint8_t* startup_notice_block();
// Forgets the block read, so that the next use reads NOTICE.DAT again.
void opx_messages_reset();
// Sends the block, as the start-up does with the carrier present.
void send_startup_notice();
// "ACKEXEC", at the start of a game launch.
void send_ackexec();
