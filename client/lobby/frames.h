// Link frames between the client and the server.
#pragma once

#include <cstdint>

#include "pc/api/memory.h"

// Feeds one received byte to the frame parser: above 0, a complete frame of
// that type whose payload (or null) is stored in *payload; 0, the byte belongs
// to a frame in progress; below 0, the byte is not part of a frame.
int16_t frame_receive_byte(uint8_t b, dos::FarPtr* payload);
