// Shows pages of videotex bytes in the terminal without a server: the frame
// of the lobby's terminal window, then the bytes of a file through the
// interpreter.
#pragma once

#include <cstddef>
#include <cstdint>

// The terminal window as the lobby frames it (grey screen, black page area,
// dark grey title band), with the terminal connected to the graphics library
// and cleared. Graphics must be open.
void vdt_open_window();

// Feeds the bytes to the terminal, in order.
void vdt_feed(const uint8_t* bytes, size_t count);

// Feeds a whole file (a DOS path) to the terminal. 1 on success, 0 when the
// file cannot be opened or read; what was read before an error stays shown.
int16_t vdt_feed_file(const char* path);
