// Link frames between the client and the server.
#pragma once

#include <cstdint>

#include "pc/api/memory.h"

// Feeds one received byte to the frame parser: above 0, a complete frame of
// that type whose payload (or null) is stored in *payload; 0, the byte belongs
// to a frame in progress; below 0, the byte is not part of a frame.
int16_t frame_receive_byte(uint8_t b, dos::FarPtr* payload);

// Offers a byte that is not part of a frame to the in-band message reader;
// 1 when it took the byte.
int16_t inband_feed(uint8_t b);
// The fixed block sent when the client starts again with the call still up.
void send_startup_notice();

// Sends text, its terminating NUL included, in one text frame; 0 without a link.
int16_t send_text_command(const char* text);
// Removes the page buttons that in-band messages added to the button bar.
void page_buttons_clear();
